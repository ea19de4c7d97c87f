"""Grids of states: every combination of compositions, temperatures and pressures, on any executor.

A state is one task: `_state` is a plain module-level function of plain data,
so that it pickles by reference to a process pool or a Dask cluster. With a
file, every finished state is appended as one CSV line as soon as it is
back, and a rerun computes only the states that the file lacks; floats are
written with repr, so what is read back is bit for bit what was computed.
"""

import itertools
import json
import os
import queue
from typing import TYPE_CHECKING, Any, Dict, List, Sequence, Tuple, Union

import numpy as np

from . import _inputs, _native
from ._solvers import FIELDS, warn_about

if TYPE_CHECKING:  # pragma: no cover
    import pandas  # type: ignore[import-untyped]

UNITS = {"D12": "m^2/s", "D_T": "m^2/s", "k_T": "", "alpha_T": "", "thermal_conductivity": "W/(m K)",
         "viscosity": "Pa s"}
STATE_COLUMNS = ["x1", "x2", "temperature [K]", "pressure [Pa]"]
_MARK = "# viscora grid "


def _label(field: str) -> str:
    return f"{field} [{UNITS[field]}]" if UNITS[field] else field


def _state(task: Dict[str, Any]) -> Dict[str, Any]:
    """One state's coefficients: the work that goes to an executor."""
    x = np.array([task["x"]], dtype=np.float64)
    T = np.array([task["temperature"]], dtype=np.float64)
    p = np.array([task["pressure"]], dtype=np.float64)
    (row,) = _native.solve(task["masses"], task["diameters"], x, T, p, task["order"], task["precision"],
                           task["rtol"], task["max_order"], task["fields"], task["threads"])
    return row


def _compositions(value: Any) -> List[Tuple[float, float]]:
    x = np.asarray(_inputs.states(value, 300.0, 1e5).mole_fractions)
    return [(float(a), float(b)) for a, b in x]


def _values(value: Any, name: str, unit: str) -> List[float]:
    if _inputs.is_number(value):
        value = [value]
    v = _inputs.states([0.5, 0.5], value, 1e5).temperature if name == "temperature" else \
        _inputs.states([0.5, 0.5], 300.0, value).pressure
    if np.ndim(value) > 1:
        raise ValueError(f"{name}: expected a number or a one-dimensional array of them ({unit}), got shape "
                         f"{np.shape(value)}")
    return [float(t) for t in v]


def _columns(fields: Sequence[str], converged: bool) -> List[str]:
    columns = STATE_COLUMNS + ["order"] + [_label(f) for f in fields]
    if converged:
        columns += [f"{f} error" for f in fields] + ["met"]
    return columns


def _line(state: Tuple[float, float, float, float], row: Dict[str, Any], fields: Sequence[str],
          converged: bool) -> str:
    cells = [repr(v) for v in state] + [str(int(row["order"]))]
    cells += [repr(float(row["values"][f])) for f in fields]
    if converged:
        cells += [repr(float(row["errors"][f])) for f in fields] + [str(bool(row["met"]))]
    return ",".join(cells) + "\n"


def _read(path: str, header: str, columns: List[str]) -> Dict[Tuple[float, ...], List[str]]:
    """The finished states of the file; a line cut short by a killed run is dropped."""
    done: Dict[Tuple[float, ...], List[str]] = {}
    with open(path, "r+", encoding="utf-8") as f:
        try:
            text = f.read()
        except UnicodeDecodeError:
            raise ValueError(f"path: {path} holds another grid (not even text); give a new path or remove the "
                             "file") from None
        complete = text[: text.rfind("\n") + 1]
        if len(complete) != len(text):
            f.seek(len(complete))
            f.truncate()
    lines = complete.splitlines()
    if lines[:2] != [header.rstrip("\n"), ",".join(columns)]:
        found = lines[0] if lines else "an empty file"
        raise ValueError(f"path: {path} holds another grid ({found[:200]}); give a new path or remove the file")
    for line in lines[2:]:
        cells = line.split(",")
        if len(cells) != len(columns):
            continue
        done[tuple(float(c) for c in cells[:4])] = cells
    return done


def grid(masses: Any, diameters: Any, mole_fractions: Any, temperature: Any, pressure: Any, order: Any, *,
         precision: Any = "accurate", rtol: Any = None, max_order: Any = None, threads: Any = None,
         executor: Any = None, path: "Union[str, os.PathLike[str], None]" = None) -> "pandas.DataFrame":
    """The transport coefficients of every combination of the given states, as a tidy pandas DataFrame.

    mole_fractions is one pair (x1, x2) or an array of pairs of shape (K, 2);
    temperature (K) and pressure (Pa) are numbers or one-dimensional arrays.
    The grid has one row per combination, compositions outermost, pressures
    innermost; its columns are the state (x1, x2, temperature [K], pressure
    [Pa]), the order (the highest used for order="converged"), the
    coefficients with their units, and for order="converged" each one's
    estimated relative error and whether rtol was met. Each row equals bit for
    bit the call of transport_coefficients for its state.

    executor: any object with the concurrent.futures submit interface (a
    ProcessPoolExecutor, a dask.distributed Client, ...); None computes the
    states here, one after another. path: a CSV file to which every finished
    state is appended as it finishes; a rerun with the same arguments
    computes only the states missing from it (pandas.read_csv(path,
    comment="#") reads it back exactly; before pandas 3 add
    float_precision="round_trip").
    """
    import pandas

    mode = _inputs.precision(precision)
    request = _inputs.order(order, rtol, max_order, mode, 1, "grid")
    m = _inputs.masses(masses)
    d = _inputs.diameters(diameters)
    team = _inputs.threads(threads)
    if executor is not None and not callable(getattr(executor, "submit", None)):
        raise TypeError(f"executor: expected None or an object with a submit method, got {type(executor).__name__}")
    states = list(itertools.product(_compositions(mole_fractions), _values(temperature, "temperature", "K"),
                                    _values(pressure, "pressure", "Pa")))
    flat = [(x1, x2, T, p) for (x1, x2), T, p in states]
    fields = [f for f in FIELDS if not (mode == "design" and f == "viscosity")]
    columns = _columns(fields, request.converged)
    fixed = {"masses": m, "diameters": d if isinstance(d, list) else repr(d),
             "order": "converged" if request.converged else request.order,
             "precision": mode, "rtol": request.rtol if request.converged else None,
             "max_order": request.max_order if request.converged else None}
    header = _MARK + json.dumps(fixed) + "\n"

    done: Dict[Tuple[float, ...], List[str]] = {}
    out = None
    if path is not None:
        path = os.fspath(path)
        if os.path.exists(path) and os.path.getsize(path) > 0:
            done = _read(path, header, columns)
            out = open(path, "a", encoding="utf-8")
        else:
            out = open(path, "w", encoding="utf-8")
            out.write(header + ",".join(columns) + "\n")
            out.flush()
    try:
        missing = [s for s in dict.fromkeys(flat) if s not in done]
        task = dict(fixed, masses=m, diameters=d, fields=fields, threads=team,
                    rtol=fixed["rtol"], max_order=fixed["max_order"])
        results: Dict[Tuple[float, ...], Dict[str, Any]] = {}

        def finished(state: Tuple[float, float, float, float], row: Dict[str, Any]) -> None:
            results[state] = row
            if out is not None:
                out.write(_line(state, row, fields, request.converged))
                out.flush()

        if executor is None:
            for s in missing:
                finished(s, _state(dict(task, x=[s[0], s[1]], temperature=s[2], pressure=s[3])))
        else:
            back: "queue.Queue[Any]" = queue.Queue()
            futures = {}
            for s in missing:
                future = executor.submit(_state, dict(task, x=[s[0], s[1]], temperature=s[2], pressure=s[3]))
                futures[id(future)] = (s, future)
                future.add_done_callback(back.put)
            try:
                for _ in range(len(missing)):
                    future = back.get()
                    s, _f = futures[id(future)]
                    finished(s, future.result())
            except BaseException:
                for _, f in futures.values():
                    f.cancel()
                raise
    finally:
        if out is not None:
            out.close()

    rows = []
    for s in flat:
        if s in results:
            rows.append(_line(s, results[s], fields, request.converged).rstrip("\n").split(","))
        else:
            rows.append(done[s])
    warn_about("grid", [results[s] for s in results], request, mode)
    frame = pandas.DataFrame(rows, columns=columns)
    for c in columns:
        if c == "order":
            frame[c] = frame[c].astype(np.int64)
        elif c == "met":
            frame[c] = frame[c] == "True"
        else:
            frame[c] = frame[c].astype(np.float64)
    return frame
