"""Argument handling of the solvers: every check names the argument and what it takes.

The native module checks values again; these checks exist so that a wrong
type, count or value is a TypeError or ValueError in the user's words, and so
that arrays of states (sweeps) and pandas objects (by position) arrive as
numpy arrays.
"""

import math
import numbers
from typing import Any, List, NamedTuple, Optional, Tuple

import numpy as np

import Viscora

from . import units
from ._warn import UnitWarning, warn

PRECISIONS = ("accurate", "design")
LARGEST_ORDER = {"design": 82, "accurate": 400}
DEFAULT_RTOL = 1e-10
MAX_THREADS = 1024

# The masses and diameters of molecules: an electron is 9.1e-31 kg, a large
# protein about 1e-21 kg; atoms and molecules are 1e-11 to 1e-8 m across.
MASS_RANGE = (1e-31, 1e-20)
DIAMETER_RANGE = (1e-12, 1e-7)


def _shown(value: Any) -> str:
    text = repr(value)
    return text if len(text) <= 80 else text[:77] + "..."


def is_number(value: Any) -> bool:
    return isinstance(value, numbers.Real) and not isinstance(value, bool)


def _has_non_real(value: Any) -> bool:
    """A bool, complex number, string, date or masked element among the values, which a conversion to float64
    would take silently (True as 1, the real part, "300" parsed, days since 1970, the masked value)."""
    if isinstance(value, (bool, np.bool_, complex, np.complexfloating, str, bytes, np.datetime64, np.timedelta64)):
        return True
    if isinstance(value, np.ndarray):
        if isinstance(value, np.ma.MaskedArray) and bool(np.asarray(value.mask).any()):
            return True
        return value.dtype.kind in "bcUSVmM" or (value.dtype.kind == "O" and any(_has_non_real(v) for v in value.flat))
    if isinstance(value, (list, tuple)):
        return any(_has_non_real(v) for v in value)
    to_numpy = getattr(value, "to_numpy", None)  # pandas objects
    return callable(to_numpy) and _has_non_real(np.asarray(to_numpy()))


def _floats(value: Any, name: str, what: str) -> "np.ndarray[Any, np.dtype[np.float64]]":
    # numpy would read True as 1, drop an imaginary part and parse "300": each is a mistake, not a value.
    if value is None or _has_non_real(value):
        raise TypeError(f"{name}: expected {what}, got {_shown(value)}")
    try:
        out = np.asarray(value, dtype=np.float64)
    except (TypeError, ValueError):
        raise TypeError(f"{name}: expected {what}, got {_shown(value)}") from None
    return out


def _check_positive(values: "np.ndarray[Any, Any]", name: str, unit: str) -> None:
    bad = ~(np.isfinite(values) & (values > 0))
    if bad.any():
        raise ValueError(f"{name}: must be positive and finite ({unit}), got {float(values[bad].flat[0])!r}")


def _magnitude(values: "np.ndarray[Any, Any]", name: str, bounds: Tuple[float, float], unit: str,
               hints: List[Tuple[str, float]]) -> None:
    low, high = bounds
    outside = values[(values < low) | (values > high)]
    if outside.size == 0:
        return
    value = float(outside.flat[0])
    for label, factor in hints:
        if low <= value * factor <= high:
            hint = f"; were they in {label}? Multiply by viscora.{label} ({factor:g} {unit})"
            break
    else:
        hint = f"; the solvers take SI units ({unit})"
    warn(f"{name}: {value:g} {unit} is far from any molecule's ({low:g} to {high:g} {unit}){hint}", UnitWarning)


def masses(value: Any) -> List[float]:
    m = _floats(value, "masses", "two masses in kg")
    if m.shape != (2,):
        raise ValueError(f"masses: expected two masses in kg, got shape {m.shape}")
    _check_positive(m, "masses", "kg")
    _magnitude(m, "masses", MASS_RANGE, "kg", [("amu", units.amu)])
    return [float(v) for v in m]


# The native module's molecular models, which the solvers take in place of the diameters.
MODELS = tuple(getattr(Viscora, name) for name in ("RigidSpheres", "VHS", "VSS", "InversePower", "LennardJones",
                                                  "TabulatedPotential")
               if hasattr(Viscora, name))


def diameters(value: Any) -> Any:
    """The 2 x 2 matrix of collision diameters as lists, or a model object as it is."""
    if isinstance(value, MODELS):
        sizes = getattr(value, "diameters", None)
        if sizes is not None:
            _magnitude(np.asarray(sizes, dtype=np.float64), "diameters", DIAMETER_RANGE, "m",
                       [("angstrom", units.angstrom), ("nm", units.nm)])
        return value
    d = _floats(value, "diameters", "[d1, d2], the 2 x 2 matrix of collision diameters in m, or a model")
    if d.shape == (2,):
        # Rigid spheres are additive: the unlike pair collides at the mean diameter.
        d12 = (float(d[0]) + float(d[1])) / 2
        d = np.array([[d[0], d12], [d12, d[1]]])
    elif d.shape != (2, 2):
        raise ValueError(f"diameters: expected [d1, d2], the 2 x 2 matrix of collision diameters in m, or a model, "
                         f"got shape {d.shape}")
    _check_positive(d, "diameters", "m")
    if d[0, 1] != d[1, 0]:
        raise ValueError(f"diameters: the matrix must be symmetric, got d12 = {float(d[0, 1])!r} and "
                         f"d21 = {float(d[1, 0])!r}")
    _magnitude(d, "diameters", DIAMETER_RANGE, "m", [("angstrom", units.angstrom), ("nm", units.nm)])
    return [[float(v) for v in row] for row in d]


def precision(value: Any) -> str:
    if not isinstance(value, str):
        raise TypeError(f"precision: expected 'accurate' or 'design', got {_shown(value)}")
    if value not in PRECISIONS:
        raise ValueError(f"precision: expected 'accurate' or 'design', got {value!r}")
    return value


class Order(NamedTuple):
    """A fixed order, or order='converged' with its tolerance and largest order."""

    converged: bool
    order: int  # the fixed order; 0 when converged
    rtol: float
    max_order: int


def order(value: Any, rtol: Any, max_order: Any, precision: str, lowest: int, what: str) -> Order:
    """`lowest` is the smallest order the solver's coefficients have (0 for D12, 1 for the others)."""
    largest = LARGEST_ORDER[precision]
    if isinstance(value, str):
        if value != "converged":
            raise ValueError(f"order: expected an int or 'converged', got {value!r}")
        if precision == "design":
            raise ValueError("order: 'converged' needs precision='accurate': the design precision loses its digits "
                             "long before the coefficients converge")
        tol = DEFAULT_RTOL if rtol is None else _rtol(rtol)
        top = largest if max_order is None else _max_order(max_order, largest)
        return Order(True, 0, tol, top)
    if not isinstance(value, numbers.Integral) or isinstance(value, bool):
        raise TypeError(f"order: expected an int or 'converged', got {_shown(value)}")
    n = int(value)
    if not lowest <= n <= largest:
        raise ValueError(f"order: {what} takes an order from {lowest} to {largest} in precision={precision!r}, "
                         f"got {n}")
    if rtol is not None:
        raise ValueError(f"rtol: applies to order='converged' only, got rtol={_shown(rtol)} with order={n}")
    if max_order is not None:
        raise ValueError(f"max_order: applies to order='converged' only, got max_order={_shown(max_order)} with "
                         f"order={n}")
    return Order(False, n, DEFAULT_RTOL, largest)


def _rtol(value: Any) -> float:
    if not is_number(value):
        raise TypeError(f"rtol: expected a positive number, got {_shown(value)}")
    tol = float(value)
    if not (math.isfinite(tol) and tol > 0):
        raise ValueError(f"rtol: must be positive and finite, got {tol!r}")
    return tol


def _max_order(value: Any, largest: int) -> int:
    if not isinstance(value, numbers.Integral) or isinstance(value, bool):
        raise TypeError(f"max_order: expected an int, got {_shown(value)}")
    n = int(value)
    if not 1 <= n <= largest:
        raise ValueError(f"max_order: must lie between 1 and {largest}, got {n}")
    return n


def threads(value: Any) -> Optional[int]:
    if value is None:
        return None
    if not isinstance(value, numbers.Integral) or isinstance(value, bool):
        raise TypeError(f"threads: expected None (automatic) or a positive int, got {_shown(value)}")
    n = int(value)
    if n < 1:
        raise ValueError(f"threads: expected None (automatic) or a positive int, got {n}")
    # The most a call may use: the native solvers' largest team.
    return min(n, MAX_THREADS)


class States(NamedTuple):
    """The states of a call, flattened: x (K, 2), temperature (K,), pressure (K,), and the shape they came in."""

    mole_fractions: "np.ndarray[Any, np.dtype[np.float64]]"
    temperature: "np.ndarray[Any, np.dtype[np.float64]]"
    pressure: "np.ndarray[Any, np.dtype[np.float64]]"
    shape: Tuple[int, ...]
    sweep: bool  # False: one state given as numbers; results are then Python floats

    @property
    def number(self) -> int:
        return int(self.temperature.shape[0])


def _one_state(value: Any) -> bool:
    return isinstance(value, (list, tuple)) and all(is_number(v) for v in value)


def states(mole_fractions: Any, temperature: Any, pressure: Any) -> States:
    sweep = not (_one_state(mole_fractions) and is_number(temperature) and is_number(pressure))
    x = _floats(mole_fractions, "mole_fractions", "two mole fractions (x1, x2), or an array of them of shape (..., 2)")
    if x.ndim < 1 or x.shape[-1] != 2:
        raise ValueError(f"mole_fractions: expected two mole fractions (x1, x2), or an array of them of shape "
                         f"(..., 2), got shape {x.shape}")
    T = _floats(temperature, "temperature", "a temperature in K, or an array of them")
    p = _floats(pressure, "pressure", "a pressure in Pa, or an array of them")
    _check_positive(T, "temperature", "K")
    _check_positive(p, "pressure", "Pa")
    try:
        shape = np.broadcast_shapes(x.shape[:-1], T.shape, p.shape)
    except ValueError:
        raise ValueError(f"mole_fractions, temperature, pressure: shapes {x.shape}, {T.shape} and {p.shape} do not "
                         f"broadcast together (mole_fractions has its pairs on the last axis)") from None
    count = int(np.prod(shape, dtype=np.int64))
    return States(np.broadcast_to(x, shape + (2,)).reshape(count, 2), np.broadcast_to(T, shape).reshape(count),
                  np.broadcast_to(p, shape).reshape(count), tuple(shape), sweep)

