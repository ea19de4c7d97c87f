"""The command `viscora`: the convergence in the Sonine order N of a binary mixture's transport coefficients.

For a binary mixture of rigid spheres it prints, for N = 0 .. Nmax, the
diffusion coefficient D12 and D12 / D12(N = 0), the relative change of D12
from the previous order, the thermal diffusion factor alpha_T, the thermal
conductivity lambda and the viscosity eta (from N = 1, their first
approximation), and how long each order took; or the converged coefficients
with their estimated errors; or a sweep over the mole fraction x1. The
defaults are a helium-argon rigid-sphere model at 300 K and 1 bar.

    viscora --max-order 12
    viscora --masses 1 1e6 --fractions 1e-6 --format csv > table.csv
    viscora --converged --sweep-x1 5 --format json
"""
import argparse
import importlib.util
import json
import math
import re
import sys
import time
import warnings
from typing import Any, Dict, List, NoReturn, Optional, Sequence, Tuple

import numpy as np

from . import _inputs, units
from ._solvers import diffusion_coefficient, transport_coefficients

PRESSURE_UNITS = {"Pa": 1.0, "kPa": units.kPa, "MPa": units.MPa, "bar": units.bar, "mbar": units.bar / 1000,
                  "atm": units.atm, "torr": units.torr}
_UNIT_OF = {name.lower(): factor for name, factor in PRESSURE_UNITS.items()}
COEFFICIENTS = [("D12", "m^2/s"), ("D_T", "m^2/s"), ("k_T", "1"), ("alpha_T", "1"),
                ("thermal_conductivity", "W/(m K)"), ("viscosity", "Pa s")]

Row = List[Any]  # numbers, text, or None for "not defined at this order"


def _number(text: str, what: str) -> float:
    try:
        value = float(text)
    except ValueError:
        raise argparse.ArgumentTypeError(f"expected {what}, got {text!r}") from None
    return value


def positive(text: str) -> float:
    value = _number(text, "a positive number")
    if not (math.isfinite(value) and value > 0):
        raise argparse.ArgumentTypeError(f"must be positive and finite, got {text!r}")
    return value


def fraction(text: str) -> float:
    value = _number(text, "a mole fraction between 0 and 1")
    if not 0 <= value <= 1:
        raise argparse.ArgumentTypeError(f"a mole fraction must lie between 0 and 1, got {text!r}")
    return value


def pressure(text: str) -> float:
    """A pressure in Pa, or with a unit: 1bar, 101.325kPa, 1atm, 760torr."""
    found = re.fullmatch(r"\s*([-+0-9.eE]+|inf|nan)\s*([A-Za-z]*)\s*", text)
    unit = found.group(2).lower() if found else ""
    if not found or unit not in _UNIT_OF and unit != "":
        raise argparse.ArgumentTypeError(f"expected a pressure in Pa, or with a unit ({', '.join(PRESSURE_UNITS)}), "
                                         f"got {text!r}")
    value = _number(found.group(1), "a pressure in Pa") * _UNIT_OF.get(unit, 1.0)
    if not (math.isfinite(value) and value > 0):
        raise argparse.ArgumentTypeError(f"must be positive and finite, got {text!r}")
    return value


def order_count(text: str) -> int:
    try:
        return int(text)
    except ValueError:
        raise argparse.ArgumentTypeError(f"expected an integer, got {text!r}") from None


class _Help(argparse.ArgumentDefaultsHelpFormatter):
    """Defaults shown where there is one to show."""

    def _get_help_string(self, action: argparse.Action) -> str:
        if action.default is None or action.default is False:
            return action.help or ""
        return super()._get_help_string(action) or ""


def parser() -> argparse.ArgumentParser:
    from . import __version__

    p = argparse.ArgumentParser(
        prog="viscora",
        description="Print the convergence in the Sonine order N of the transport coefficients of a binary "
        "rigid-sphere mixture: diffusion, thermal diffusion, thermal conductivity and viscosity.",
        formatter_class=_Help,
    )
    p.add_argument("--version", action="version", version=f"viscora {__version__}")
    p.add_argument("--masses", nargs=2, type=positive, default=[4.002602, 39.948], metavar=("M1", "M2"),
                   help="molecular masses of species 1 and 2, in --mass-unit")
    p.add_argument("--mass-unit", choices=["amu", "kg"], default="amu",
                   help="unit of --masses: atomic mass units or kilograms")
    p.add_argument("--diameters", nargs="+", type=positive, default=[2.18, 3.64], metavar="D",
                   help="collision diameters d1 d2 [d12] in --length-unit; d12 defaults to (d1 + d2) / 2")
    p.add_argument("--length-unit", choices=["angstrom", "nm", "m"], default="angstrom",
                   help="unit of --diameters")
    p.add_argument("--fractions", nargs="+", type=fraction, default=[0.5], metavar="X",
                   help="mole fractions x1 [x2]; x2 defaults to 1 - x1")
    p.add_argument("--temperature", type=positive, default=300.0, metavar="T", help="temperature in K")
    p.add_argument("--pressure", type=pressure, default=1e5, metavar="P",
                   help="pressure in Pa; a unit may follow the number: 1bar, 101.325kPa, 1atm, 760torr")
    p.add_argument("--max-order", type=order_count, metavar="N",
                   help="largest Sonine order N of the table (default 10; at most 400 in accurate precision, 82 in "
                   "design); with --converged the largest order it may use (default 400); with --sweep-x1 the order "
                   "of the sweep (default 10)")
    p.add_argument("--precision", choices=["accurate", "design"], default="accurate",
                   help="accurate: every system entry rounded once from its exact value; design: the double "
                   "evaluation of cpp_Viscora")
    p.add_argument("--converged", action="store_true",
                   help="every coefficient converged to --rtol, with its estimated relative error")
    p.add_argument("--rtol", type=positive, help="relative tolerance of --converged (default 1e-10)")
    p.add_argument("--sweep-x1", type=order_count, metavar="K",
                   help="instead of the orders, the coefficients for K mole fractions x1 from 0 to 1 (at --max-order, "
                   "or converged with --converged)")
    p.add_argument("--format", choices=["table", "csv", "json"], default="table",
                   help="table: aligned columns for reading; csv and json: for programs, units in the column names")
    p.add_argument("--plot", metavar="FILE.png",
                   help="also draw into this file (needs matplotlib): the relative change of each coefficient by "
                   "order on a log scale, or the coefficients of the sweep")
    return p


def check(p: argparse.ArgumentParser, args: argparse.Namespace) -> None:
    """The combinations and values the command cannot honour, as argparse errors (exit status 2)."""
    if len(args.diameters) not in (2, 3):
        p.error(f"argument --diameters: takes d1 d2 or d1 d2 d12, got {len(args.diameters)} values")
    if len(args.fractions) not in (1, 2):
        p.error(f"argument --fractions: takes x1 or x1 x2, got {len(args.fractions)} values")
    if len(args.fractions) == 2 and abs(sum(args.fractions) - 1) > 1e-12:
        x1, x2 = args.fractions
        p.error(f"argument --fractions: {x1:g} and {x2:g} sum to {x1 + x2:g}, not 1")
    largest = _inputs.LARGEST_ORDER[args.precision]
    lowest = 1 if args.converged or args.sweep_x1 is not None else 0
    if args.max_order is not None and not lowest <= args.max_order <= largest:
        p.error(f"argument --max-order: must lie between {lowest} and {largest} here, got {args.max_order}")
    if args.converged and args.precision == "design":
        p.error("argument --converged: needs --precision accurate (the design precision loses its digits first)")
    if args.rtol is not None and not args.converged:
        p.error(f"argument --rtol: applies to --converged only, got --rtol {args.rtol:g}")
    if args.sweep_x1 is not None and args.sweep_x1 < 2:
        p.error(f"argument --sweep-x1: takes K >= 2 mole fractions, got {args.sweep_x1}")
    if args.converged and args.sweep_x1 is None and args.plot:
        p.error("argument --plot: --converged alone gives one value per coefficient, nothing to draw; add "
                "--sweep-x1 K to draw the converged coefficients over x1")
    if args.plot and importlib.util.find_spec("matplotlib") is None:
        p.error("argument --plot: needs matplotlib (pip install matplotlib)")


# ------------------------------------------------------------ output


def _cell(value: Any, layout: str) -> str:
    if value is None:
        return "-"
    if isinstance(value, str):
        return value
    return format(value, layout)


def emit(columns: Sequence[Tuple[str, str, int]], rows: Sequence[Row], form: str) -> None:
    """columns: (name with its unit, format for the table, width)."""
    names = [name for name, _, _ in columns]
    if form == "csv":
        print(",".join(names))
        for row in rows:
            print(",".join("" if v is None else (v if isinstance(v, str) else repr(v)) for v in row))
    elif form == "json":
        records = [{name: (None if isinstance(v, float) and not math.isfinite(v) else v)
                    for name, v in zip(names, row)} for row in rows]
        print(json.dumps(records, indent=1))
    else:
        print(" ".join(f"{name:>{width}}" for name, _, width in columns))
        for row in rows:
            print(" ".join(f"{_cell(v, layout):>{width}}" for v, (_, layout, width) in zip(row, columns)))


def note(text: str, form: str) -> None:
    """Lines for a reader: on stdout beside a table, on stderr beside csv or json."""
    print(text, file=sys.stdout if form == "table" else sys.stderr)


def _save(fig: Any, path: str) -> None:
    fig.tight_layout()
    fig.savefig(path, dpi=120)
    print(f"plot written to {path}", file=sys.stderr)


def plot_changes(path: str, orders: List[int], series: Dict[str, List[Optional[float]]], title: str) -> None:
    import matplotlib

    matplotlib.use("Agg")
    import matplotlib.pyplot as plt
    from matplotlib.ticker import MaxNLocator

    fig, ax = plt.subplots(figsize=(7, 4.5))
    for label, values in series.items():
        points = [(n, abs(c)) for n, c in zip(orders, values) if c is not None and c != 0 and math.isfinite(c)]
        if points:
            ax.plot([n for n, _ in points], [c for _, c in points], "o-", label=label)
    ax.set_yscale("log")
    ax.xaxis.set_major_locator(MaxNLocator(integer=True))
    ax.set_xlabel("Sonine order N")
    ax.set_ylabel("|relative change| from order N - 1")
    ax.grid(True, which="both", alpha=0.3)
    ax.legend()
    ax.set_title(title)
    _save(fig, path)


def plot_sweep(path: str, x1: List[float], panels: List[Tuple[str, List[float]]], title: str) -> None:
    import matplotlib

    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    fig, axes = plt.subplots(len(panels), 1, figsize=(6, 2.6 * len(panels)), sharex=True)
    for ax, (label, values) in zip(axes, panels):
        ax.plot(x1, values, "o-")
        ax.set_ylabel(label)
        ax.grid(True, alpha=0.3)
    axes[-1].set_xlabel("mole fraction x1")
    axes[0].set_title(title)
    _save(fig, path)


# ------------------------------------------------------------ the three tables


def by_order(inputs: Dict[str, Any], args: argparse.Namespace) -> None:
    top = 10 if args.max_order is None else args.max_order
    rows: List[Row] = []
    changes: Dict[str, List[Optional[float]]] = {"D12": [], "alpha_T": [], "lambda": [], "eta": []}
    previous: Dict[str, float] = {}
    first = None
    for n in range(top + 1):
        start = time.perf_counter()
        if n == 0:  # the thermal coefficients and the viscosity start at N = 1
            values = {"D12": diffusion_coefficient(**inputs, order=0, precision=args.precision)}
        else:
            t = transport_coefficients(**inputs, order=n, precision=args.precision)
            values = {"D12": t.D12, "alpha_T": t.alpha_T, "lambda": t.thermal_conductivity, "eta": t.viscosity}
        elapsed = time.perf_counter() - start
        first = values["D12"] if first is None else first
        for name in changes:
            v = values.get(name)
            changes[name].append(None if v is None or name not in previous or previous[name] == 0
                                 else v / previous[name] - 1)
            if v is not None:
                previous[name] = v
        rows.append([n, values["D12"], values["D12"] / first, changes["D12"][-1], values.get("alpha_T"),
                     values.get("lambda"), values.get("eta"), elapsed])
    emit([("N", "d", 3), ("D12 [m^2/s]", ".15e", 22), ("D12/D12(0)", ".15f", 20), ("change", "+.2e", 10),
          ("alpha_T", ".15f", 20), ("lambda [W/(m K)]", ".15e", 22), ("eta [Pa s]", ".15e", 22),
          ("seconds", ".3f", 9)], rows, args.format)
    if args.plot:
        plot_changes(args.plot, list(range(top + 1)), changes,
                     f"Convergence by order ({args.precision} precision)")


def converged(inputs: Dict[str, Any], args: argparse.Namespace) -> None:
    options = {"rtol": args.rtol, "max_order": args.max_order}
    start = time.perf_counter()
    t = transport_coefficients(**inputs, order="converged", **options)
    elapsed = time.perf_counter() - start
    assert t.errors is not None
    note(f"converged with orders up to {t.order} in {elapsed:.3f} s", args.format)
    rows: List[Row] = [[name, unit, getattr(t, name), t.errors[name]] for name, unit in COEFFICIENTS]
    emit([("coefficient", "s", 22), ("unit", "s", 8), ("value", ".15e", 24), ("relative error", ".1e", 15)], rows,
         args.format)


def sweep(inputs: Dict[str, Any], args: argparse.Namespace) -> None:
    x1 = np.linspace(0.0, 1.0, args.sweep_x1)
    inputs = dict(inputs, mole_fractions=np.stack([x1, 1.0 - x1], axis=1))
    start = time.perf_counter()
    if args.converged:
        t = transport_coefficients(**inputs, order="converged", rtol=args.rtol, max_order=args.max_order)
        what = "converged"
    else:
        order = 10 if args.max_order is None else args.max_order
        t = transport_coefficients(**inputs, order=order, precision=args.precision)
        what = f"at N = {order}"
    elapsed = time.perf_counter() - start
    note(f"{args.sweep_x1} compositions {what} in {elapsed:.3f} s", args.format)
    columns = [("x1", ".4f", 8)]
    fields = [(name, unit) for name, unit in COEFFICIENTS if name in ("D12", "alpha_T", "thermal_conductivity",
                                                                      "viscosity")]
    for name, unit in fields:
        label = name if unit == "1" else f"{name} [{unit}]"
        columns.append((label, ".15e", max(22, len(label))))
        if t.errors is not None:
            columns.append((f"{name} error", ".1e", max(9, len(name) + 6)))
    if t.errors is not None:
        columns.append(("order", "d", 5))
    rows: List[Row] = []
    for k in range(args.sweep_x1):
        row: Row = [float(x1[k])]
        for name, _ in fields:
            field = getattr(t, name)
            row.append(None if field is None else float(field[k]))
            if t.errors is not None:
                row.append(float(t.errors[name][k]))
        if t.errors is not None:
            row.append(int(t.order[k]))
        rows.append(row)
    emit(columns, rows, args.format)
    if args.plot:
        panels = [(label, [float(v) for v in getattr(t, name)]) for (name, _), label in
                  zip(fields, ["D12 [m^2/s]", "alpha_T", "lambda [W/(m K)]", "eta [Pa s]"])
                  if getattr(t, name) is not None]
        plot_sweep(args.plot, [float(v) for v in x1], panels, f"Transport coefficients {what}")


def main(argv: Optional[Sequence[str]] = None) -> int:
    p = parser()
    args = p.parse_args(argv)
    check(p, args)
    mass_scale = units.amu if args.mass_unit == "amu" else 1.0
    length_scale = {"angstrom": units.angstrom, "nm": units.nm, "m": 1.0}[args.length_unit]
    d1, d2 = args.diameters[0] * length_scale, args.diameters[1] * length_scale
    d12 = args.diameters[2] * length_scale if len(args.diameters) == 3 else (d1 + d2) / 2
    x1 = args.fractions[0]
    x2 = args.fractions[1] if len(args.fractions) == 2 else 1.0 - x1
    inputs: Dict[str, Any] = dict(masses=[m * mass_scale for m in args.masses], diameters=[[d1, d12], [d12, d2]],
                                  mole_fractions=[x1, x2], temperature=args.temperature, pressure=args.pressure)

    def fail(error: Exception) -> NoReturn:
        p.error(str(error))

    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        try:
            # An untimed first call takes the process's one-time costs out of the first order's seconds.
            diffusion_coefficient(**inputs, order=0, precision=args.precision)
            note(f"masses {args.masses[0]:g}, {args.masses[1]:g} {args.mass_unit}; diameters {d1:.4g}, {d2:.4g}, "
                 f"{d12:.4g} m; x1 = {x1:g}, x2 = {x2:g}; T = {args.temperature:g} K; p = {args.pressure:g} Pa; "
                 f"{args.precision} precision; seconds: wall time of the calls, after one untimed warm-up call",
                 args.format)
            if args.sweep_x1 is not None:
                sweep(inputs, args)
            elif args.converged:
                converged(inputs, args)
            else:
                by_order(inputs, args)
        # A system that the inputs make singular, or a sweep too large to hold: an error line, not a traceback.
        except (ValueError, RuntimeError, MemoryError) as error:
            fail(error)
    for w in caught:
        print(f"viscora: warning: {w.message}", file=sys.stderr)
    return 0


if __name__ == "__main__":
    sys.exit(main())
