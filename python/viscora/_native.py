"""The one place where the package calls the native module's solvers.

Every solve goes through `solve` (the coefficients of a batch of states) or
`system` (the diffusion system of one state). Each state's result is a dict
{"order", "values": {field: float}, "errors": {field: float} or None, "met",
"reached", "design_bound"}; nothing here warns, the package does that at the
user's line. Where the native module has its private one-state solver
`_solve`, which assembles only the systems the fields need and warns of
nothing, it is used (and `_sweep` for many states, which share their
tables); otherwise the public solvers are called and their
warnings are caught and turned into the same dicts.
"""

import re
import threading
import warnings
from typing import Any, Dict, List, Optional, Sequence, Tuple, Union

import Viscora

from . import _threads

FIELDS = ("D12", "D_T", "k_T", "alpha_T", "thermal_conductivity", "viscosity")
Result = Dict[str, Any]

_HAS_SOLVE = hasattr(Viscora, "_solve")
_HAS_SWEEP = hasattr(Viscora, "_sweep")

# The legacy path catches the public solvers' warnings, which needs the
# process-wide warning filters for the duration of a call.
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
        if _HAS_SOLVE:
            native_solve = getattr(Viscora, "_solve")
            return [native_solve(masses, diameters, [float(x[k, 0]), float(x[k, 1])], float(T[k]), float(p[k]),
                                   order, precision, rtol, max_order, list(fields), team)
                    for k in range(count)]
        return _legacy(masses, diameters, x, T, p, order, precision, rtol, max_order, fields)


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


def _legacy(masses: List[float], diameters: Any, x: Any, T: Any, p: Any, order: Union[int, str],
            precision: str, rtol: Optional[float], max_order: Optional[int], fields: Sequence[str]) -> List[Result]:
    count = int(T.shape[0])
    converged = order == "converged"
    single = None
    if not converged and tuple(fields) == ("D12",):
        single = Viscora.diffusion_coefficient
    elif not converged and tuple(fields) == ("viscosity",):
        single = Viscora.viscosity
    with _catching, warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        if single is not None:
            assert isinstance(order, int)
            singles = [single(masses, diameters, [float(x[k, 0]), float(x[k, 1])], float(T[k]), float(p[k]), order,
                              precision=precision) for k in range(count)]
            rows: List[Result] = [{"order": order, "values": {fields[0]: v}, "errors": None} for v in singles]
        else:
            options: Dict[str, Any] = {"precision": precision}
            if converged:
                options.update(rtol=rtol, max_order=max_order)
            if count == 1:  # one state as numbers: the native call then names itself, not a sweep
                t: Any = Viscora.transport_coefficients(masses, diameters, [float(x[0, 0]), float(x[0, 1])],
                                                        float(T[0]), float(p[0]), order, **options)
                t = t._replace(order=[t.order], errors=None if t.errors is None else
                               {f: [e] for f, e in t.errors.items()},
                               **{f: (None if getattr(t, f) is None else [getattr(t, f)]) for f in FIELDS})
            else:
                t = Viscora.transport_coefficients(masses, diameters, x, T, p, order, **options)
            rows = []
            for k in range(count):
                values = {f: (None if getattr(t, f) is None else float(getattr(t, f)[k])) for f in FIELDS}
                errors = None if t.errors is None else {f: float(t.errors[f][k]) for f in FIELDS}
                rows.append({"order": int(t.order[k]), "values": values, "errors": errors})
    bound = _design_bound([w for w in caught if not issubclass(w.category, Viscora.ConvergenceWarning)])
    for row in rows:
        errors = row["errors"]
        row["reached"] = 0.0 if errors is None else max(errors.values())
        row["met"] = errors is None or row["reached"] <= (rtol if rtol is not None else 1e-10)
        row["design_bound"] = bound
    return rows
