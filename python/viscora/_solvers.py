"""The solvers: one set of inputs for every coefficient, single states and sweeps.

Each solver takes the masses (kg), the diameters (m: [d1, d2] of the species,
or the 2 x 2 matrix of collision diameters), the mole fractions, the
temperature (K), the pressure (Pa) and the Sonine order (an int, or
"converged" with `rtol` and `max_order`), and by keyword the precision and the
most threads the call may use. The mole fractions may be an array of shape
(..., 2) and the temperature and pressure arrays: they broadcast together as
numpy arrays do, and the results are arrays of the broadcast shape, each
element equal bit for bit to the call for that state. A result is a Python
float only when the mole fractions are a list or tuple of two numbers and the
temperature and pressure are numbers; any array among them (numpy, pandas,
nested lists) gives numpy arrays, of shape () for a single state.
"""

from typing import Any, Dict, List, Literal, NamedTuple, Optional, Sequence, Tuple, Union, overload

import numpy as np
import numpy.typing as npt

import Viscora

from . import _inputs, _native
from ._warn import ConvergenceWarning, PrecisionWarning, warn

Precision = Literal["accurate", "design"]
Order = Union[int, Literal["converged"]]
FloatArray = npt.NDArray[np.float64]
IntArray = npt.NDArray[np.int64]
# What the inputs take: sequences of numbers or numpy arrays (pandas objects by position).
Masses = Union[Sequence[float], npt.NDArray[Any]]
# The diameters, per species or per pair, or one of the native module's models.
Diameters = Union[Sequence[float], Sequence[Sequence[float]], npt.NDArray[Any], "Viscora.RigidSpheres", "Viscora.VHS",
                  "Viscora.VSS", "Viscora.InversePower", "Viscora.LennardJones", "Viscora.TabulatedPotential"]
Fractions = Union[Sequence[float], Sequence[Sequence[float]], npt.NDArray[Any]]
Values = Union[float, Sequence[float], npt.NDArray[Any]]

FIELDS = _native.FIELDS
# The design precision states a bound on an entry's loss; above this it warns.
DESIGN_WARNING_ABOVE = 1e-8


class TransportCoefficients(NamedTuple):
    """The transport coefficients of one state of a binary mixture (SI units)."""

    order: int  # the Sonine order N; for order="converged" the highest order used
    D12: float  # binary diffusion coefficient, m^2/s
    D_T: float  # thermal diffusion coefficient, m^2/s
    k_T: float  # thermal diffusion ratio (grad x1 = -k_T grad ln T at no flux)
    alpha_T: float  # thermal diffusion factor k_T / (x1 x2)
    thermal_conductivity: float  # at zero diffusion flux, W/(m K)
    viscosity: Optional[float]  # shear viscosity, Pa s; None in the design precision
    # order="converged": each field's estimated relative error; fixed orders of potential pairs: their entries' part
    errors: Optional[Dict[str, float]]


class TransportSweep(NamedTuple):
    """The transport coefficients of an array of states: every field an array of the states' broadcast shape."""

    order: IntArray
    D12: FloatArray
    D_T: FloatArray
    k_T: FloatArray
    alpha_T: FloatArray
    thermal_conductivity: FloatArray
    viscosity: Optional[FloatArray]  # None in the design precision
    errors: Optional[Dict[str, FloatArray]]


def _run(what: str, fields: Sequence[str], lowest: int, masses: Any, diameters: Any, mole_fractions: Any,
         temperature: Any, pressure: Any, order: Any, precision: Any, rtol: Any, max_order: Any,
         threads: Any) -> Tuple[List[_native.Result], _inputs.States]:
    mode = _inputs.precision(precision)
    if mode == "design" and tuple(fields) == ("viscosity",):
        raise ValueError("precision: 'design' defines no viscosity system; use precision='accurate'")
    request = _inputs.order(order, rtol, max_order, mode, lowest, what)
    m = _inputs.masses(masses)
    d = _inputs.diameters(diameters)
    states = _inputs.states(mole_fractions, temperature, pressure)
    team = _inputs.threads(threads)
    if mode == "design":
        fields = [f for f in fields if f != "viscosity"]
    if request.converged:
        rows = _native.solve(m, d, states.mole_fractions, states.temperature, states.pressure, "converged", mode,
                             request.rtol, request.max_order, fields, team)
    else:
        rows = _native.solve(m, d, states.mole_fractions, states.temperature, states.pressure, request.order, mode,
                             None, None, fields, team)
    warn_about(what, rows, request, mode)
    return rows, states


def warn_about(what: str, rows: Sequence[_native.Result], request: "_inputs.Order", precision: str) -> None:
    """The warnings of a call's states, once per call, at the user's line."""
    missed = [row for row in rows if row["met"] is False]  # None: a fixed order, nothing to meet
    if missed:
        of = f" for {len(missed)} of {len(rows)} states" if len(rows) > 1 else ""
        reached = max(row["reached"] for row in missed)
        highest = max(row["order"] for row in missed)
        # A run that ended below max_order ended because more orders would not lower its error.
        why = (f": orders above {highest} would not lower the error, which rounding or the entries' own errors keep "
               "above it" if highest < request.max_order else f" with orders up to {request.max_order}")
        warn(f"{what}: rtol = {request.rtol:g} not met{why}{of}; the estimate returned has a relative error of up to "
             f"{reached:.2g}", ConvergenceWarning)
    bound = max((row["design_bound"] or 0.0 for row in rows), default=0.0)
    if bound > DESIGN_WARNING_ABOVE:
        order = max(row["order"] for row in rows)
        warn(f"precision={precision!r}: an entry of the system of order {order} may be off by up to {bound:.2g} of "
             "its value (the double sums of its coefficients alternate); precision='accurate' rounds every entry "
             "once from its exact value", PrecisionWarning)


# Each solver has two overloads: numbers for one state give floats, anything
# else arrays. A list of numbers also fits the second, whose result differs:
# the checkers take the first that fits, which is what the call does, so the
# overlap is deliberate.


def _field(rows: Sequence[_native.Result], states: _inputs.States, field: str) -> Any:
    if not states.sweep:
        return float(rows[0]["values"][field])
    return np.array([row["values"][field] for row in rows], dtype=np.float64).reshape(states.shape)


@overload
def diffusion_coefficient(  # type: ignore[overload-overlap]
        masses: Masses, diameters: Diameters, mole_fractions: Sequence[float], temperature: float,
                          pressure: float, order: Order, *, precision: Precision = ..., rtol: Optional[float] = ...,
                          max_order: Optional[int] = ..., threads: Optional[int] = ...) -> float: ...
@overload
def diffusion_coefficient(masses: Masses, diameters: Diameters, mole_fractions: Fractions, temperature: Values,
                          pressure: Values, order: Order, *, precision: Precision = ..., rtol: Optional[float] = ...,
                          max_order: Optional[int] = ..., threads: Optional[int] = ...) -> FloatArray: ...
def diffusion_coefficient(masses: Any, diameters: Any, mole_fractions: Any, temperature: Any, pressure: Any,
                          order: Any, *, precision: Any = "accurate", rtol: Any = None, max_order: Any = None,
                          threads: Any = None) -> Any:
    """The binary diffusion coefficient D12 in m^2/s of Sonine order N >= 0, or converged.

    N = 0 is the first approximation. order="converged" raises the order until
    the estimated relative error is below rtol (default 1e-10), using orders up
    to max_order (default 400); otherwise it warns with ConvergenceWarning.
    """
    rows, states = _run("diffusion_coefficient", ("D12",), 0, masses, diameters, mole_fractions, temperature,
                        pressure, order, precision, rtol, max_order, threads)
    return _field(rows, states, "D12")


@overload
def thermal_diffusion_ratio(  # type: ignore[overload-overlap]
        masses: Masses, diameters: Diameters, mole_fractions: Sequence[float],
                            temperature: float, pressure: float, order: Order, *, precision: Precision = ...,
                            rtol: Optional[float] = ..., max_order: Optional[int] = ...,
                            threads: Optional[int] = ...) -> float: ...
@overload
def thermal_diffusion_ratio(masses: Masses, diameters: Diameters, mole_fractions: Fractions, temperature: Values,
                            pressure: Values, order: Order, *, precision: Precision = ..., rtol: Optional[float] = ...,
                            max_order: Optional[int] = ..., threads: Optional[int] = ...) -> FloatArray: ...
def thermal_diffusion_ratio(masses: Any, diameters: Any, mole_fractions: Any, temperature: Any, pressure: Any,
                            order: Any, *, precision: Any = "accurate", rtol: Any = None, max_order: Any = None,
                            threads: Any = None) -> Any:
    """The thermal diffusion ratio k_T (dimensionless) of Sonine order N >= 1, or converged.

    With no diffusion flux, grad x1 = -k_T grad ln T: k_T > 0 sends species 1
    to the cold side.
    """
    rows, states = _run("thermal_diffusion_ratio", ("k_T",), 1, masses, diameters, mole_fractions, temperature,
                        pressure, order, precision, rtol, max_order, threads)
    return _field(rows, states, "k_T")


@overload
def thermal_conductivity(  # type: ignore[overload-overlap]
        masses: Masses, diameters: Diameters, mole_fractions: Sequence[float], temperature: float,
                         pressure: float, order: Order, *, precision: Precision = ..., rtol: Optional[float] = ...,
                         max_order: Optional[int] = ..., threads: Optional[int] = ...) -> float: ...
@overload
def thermal_conductivity(masses: Masses, diameters: Diameters, mole_fractions: Fractions, temperature: Values,
                         pressure: Values, order: Order, *, precision: Precision = ..., rtol: Optional[float] = ...,
                         max_order: Optional[int] = ..., threads: Optional[int] = ...) -> FloatArray: ...
def thermal_conductivity(masses: Any, diameters: Any, mole_fractions: Any, temperature: Any, pressure: Any,
                         order: Any, *, precision: Any = "accurate", rtol: Any = None, max_order: Any = None,
                         threads: Any = None) -> Any:
    """The thermal conductivity lambda in W/(m K) at zero diffusion flux, of Sonine order N >= 1, or converged."""
    rows, states = _run("thermal_conductivity", ("thermal_conductivity",), 1, masses, diameters, mole_fractions,
                        temperature, pressure, order, precision, rtol, max_order, threads)
    return _field(rows, states, "thermal_conductivity")


@overload
def viscosity(  # type: ignore[overload-overlap]
        masses: Masses, diameters: Diameters, mole_fractions: Sequence[float], temperature: float,
              pressure: float, order: Order, *, precision: Literal["accurate"] = ..., rtol: Optional[float] = ...,
              max_order: Optional[int] = ..., threads: Optional[int] = ...) -> float: ...
@overload
def viscosity(masses: Masses, diameters: Diameters, mole_fractions: Fractions, temperature: Values,
              pressure: Values, order: Order, *, precision: Literal["accurate"] = ..., rtol: Optional[float] = ...,
              max_order: Optional[int] = ..., threads: Optional[int] = ...) -> FloatArray: ...
def viscosity(masses: Any, diameters: Any, mole_fractions: Any, temperature: Any, pressure: Any, order: Any, *,
              precision: Any = "accurate", rtol: Any = None, max_order: Any = None, threads: Any = None) -> Any:
    """The shear viscosity eta in Pa s of Sonine order N >= 1, or converged (accurate precision only)."""
    rows, states = _run("viscosity", ("viscosity",), 1, masses, diameters, mole_fractions, temperature, pressure,
                        order, precision, rtol, max_order, threads)
    return _field(rows, states, "viscosity")


@overload
def transport_coefficients(  # type: ignore[overload-overlap]
        masses: Masses, diameters: Diameters, mole_fractions: Sequence[float],
                           temperature: float, pressure: float, order: Order, *, precision: Precision = ...,
                           rtol: Optional[float] = ..., max_order: Optional[int] = ...,
                           threads: Optional[int] = ...) -> TransportCoefficients: ...
@overload
def transport_coefficients(masses: Masses, diameters: Diameters, mole_fractions: Fractions, temperature: Values,
                           pressure: Values, order: Order, *, precision: Precision = ..., rtol: Optional[float] = ...,
                           max_order: Optional[int] = ..., threads: Optional[int] = ...) -> TransportSweep: ...
def transport_coefficients(masses: Any, diameters: Any, mole_fractions: Any, temperature: Any, pressure: Any,
                           order: Any, *, precision: Any = "accurate", rtol: Any = None, max_order: Any = None,
                           threads: Any = None) -> Any:
    """Every transport coefficient of Sonine order N >= 1, or converged, from one assembly of each system.

    A TransportCoefficients for one state given as numbers, a TransportSweep
    of arrays otherwise. With order="converged", errors maps each field to its
    estimated relative error and order is the highest order used.
    """
    rows, states = _run("transport_coefficients", FIELDS, 1, masses, diameters, mole_fractions, temperature,
                        pressure, order, precision, rtol, max_order, threads)
    # An empty sweep has no row to read these from: its arrays are empty.
    converged = rows[0]["errors"] is not None if rows else order == "converged"
    design = rows[0]["values"].get("viscosity") is None if rows else precision == "design"
    if not states.sweep:
        row = rows[0]
        values = row["values"]
        eta = values.get("viscosity")
        errors = None if not converged else {f: float(row["errors"][f]) for f in FIELDS if f in row["errors"]}
        return TransportCoefficients(int(row["order"]), float(values["D12"]), float(values["D_T"]),
                                     float(values["k_T"]), float(values["alpha_T"]),
                                     float(values["thermal_conductivity"]), None if eta is None else float(eta),
                                     errors)
    shaped = {f: _field(rows, states, f) for f in FIELDS if not (design and f == "viscosity")}
    sweep_errors = None
    if converged:
        named = rows[0]["errors"] if rows else [f for f in FIELDS if not (design and f == "viscosity")]
        sweep_errors = {f: np.array([row["errors"][f] for row in rows], dtype=np.float64).reshape(states.shape)
                        for f in named}
    orders = np.array([row["order"] for row in rows], dtype=np.int64).reshape(states.shape)
    return TransportSweep(orders, shaped["D12"], shaped["D_T"], shaped["k_T"], shaped["alpha_T"],
                          shaped["thermal_conductivity"], shaped.get("viscosity"), sweep_errors)


@overload
def diffusion_system(masses: Masses, diameters: Diameters, mole_fractions: Sequence[float], temperature: float,
                     pressure: float, order: int, *, precision: Precision = ...,
                     threads: Optional[int] = ...) -> Tuple[FloatArray, FloatArray]: ...
@overload
def diffusion_system(masses: Masses, diameters: Diameters, mole_fractions: Fractions, temperature: Values,
                     pressure: Values, order: int, *, precision: Precision = ...,
                     threads: Optional[int] = ...) -> Tuple[FloatArray, FloatArray]: ...
def diffusion_system(masses: Any, diameters: Any, mole_fractions: Any, temperature: Any, pressure: Any, order: Any,
                     *, precision: Any = "accurate", threads: Any = None) -> Tuple[FloatArray, FloatArray]:
    """The diffusion system (A, delta) of Sonine order N, shapes (2N+1, 2N+1) and (2N+1,).

    For an array of states, A has shape (..., 2N+1, 2N+1) and delta (..., 2N+1).
    """
    mode = _inputs.precision(precision)
    if isinstance(order, str) and order == "converged":
        raise ValueError("order: diffusion_system assembles one fixed order, got 'converged'")
    request = _inputs.order(order, None, None, mode, 0, "diffusion_system")
    m = _inputs.masses(masses)
    d = _inputs.diameters(diameters)
    states = _inputs.states(mole_fractions, temperature, pressure)
    team = _inputs.threads(threads)
    systems = [_native.system(m, d, [float(v) for v in states.mole_fractions[k]], float(states.temperature[k]),
                              float(states.pressure[k]), request.order, mode, team) for k in range(states.number)]
    bound = max((b for _, _, b in systems), default=0.0)
    warn_about("diffusion_system", [{"met": True, "design_bound": bound, "order": request.order}], request, mode)
    size = 2 * request.order + 1
    if not states.sweep:
        return systems[0][0], systems[0][1]
    A = np.array([a for a, _, _ in systems], dtype=np.float64).reshape(states.shape + (size, size))
    delta = np.array([v for _, v, _ in systems], dtype=np.float64).reshape(states.shape + (size,))
    return A, delta
