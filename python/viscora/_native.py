"""The one place where the package calls the native module's solvers.

Every solve goes through `solve` (the coefficients of a batch of states) or
`system` (the diffusion system of one state). Each state's result is a dict
{"order", "values": {field: float}, "errors": {field: float} or None, "met",
"reached", "design_bound"}; nothing here warns, the package does that at the
user's line. The native module's private `_solve` serves one state and
`_sweep` many, whose states share their tables; both assemble only the
systems the fields need and warn of nothing.
"""

import re
import threading
import warnings
from typing import Any, Dict, List, Optional, Sequence, Tuple, Union

import Viscora

from . import _threads

FIELDS = ("D12", "D_T", "k_T", "alpha_T", "thermal_conductivity", "viscosity")
Result = Dict[str, Any]

_HAS_SWEEP = True  # many states in one native sweep (tests route them one by one)

# Catching the design system's warning needs the process-wide warning
# filters for the duration of a call.
_catching = threading.Lock()
_BOUND = re.compile(r"may be off by up to ([0-9.eE+-]+)")


def _large(order: Union[int, str], precision: str, states: int) -> bool:
    """Work for which a team of threads may pay: the native one-thread limit lies below these orders."""
    if order == "converged" or states > 1:
        return True
    assert isinstance(order, int)
    return order >= (17 if precision == "accurate" else 7)


def solve(masses: List[float], diameters: Any, x: Any, T: Any, p: Any, order: Union[int, str],
          precision: str, rtol: Optional[float], max_order: Optional[int], fields: Sequence[str],
          threads: Optional[int]) -> List[Result]:
    """The fields of each state (x (K, 2), T (K,), p (K,)) at `order`, an int or "converged"."""
    count = int(T.shape[0])
    with _threads.limited(threads, _large(order, precision, count)) as team:
        if count > 1 and _HAS_SWEEP:
            # One native sweep: the states share their bracket tables.
            return list(getattr(Viscora, "_sweep")(masses, diameters, x, T, p, order, precision, rtol, max_order,
                                                   list(fields), team))
        native_solve = getattr(Viscora, "_solve")
        return [native_solve(masses, diameters, [float(x[k, 0]), float(x[k, 1])], float(T[k]), float(p[k]),
                             order, precision, rtol, max_order, list(fields), team)
                for k in range(count)]


def system(masses: List[float], diameters: Any, x: List[float], T: float, p: float, order: int,
           precision: str, threads: Optional[int]) -> Tuple[Any, Any, float]:
    """(A, delta, design_bound) of one state."""
    with _threads.limited(threads, _large(order, precision, 1)):
        with _catching, warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always")
            A, delta = Viscora.diffusion_system(masses, diameters, x, T, p, order, precision=precision)
    return A, delta, _design_bound(caught)


def _design_bound(caught: List[warnings.WarningMessage]) -> float:
    bound = 0.0
    for w in caught:
        if issubclass(w.category, Viscora.PrecisionWarning):
            found = _BOUND.search(str(w.message))
            if found:
                bound = max(bound, float(found.group(1)))
        else:
            warnings.warn_explicit(w.message, w.category, w.filename, w.lineno)
    return bound
