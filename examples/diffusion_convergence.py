"""Convergence in the Sonine order N of the transport coefficients of a binary mixture.

For a binary mixture of rigid spheres this prints, for N = 0 .. Nmax, the
diffusion coefficient D12 and D12 / D12(N = 0), how much each order changed
it, the thermal diffusion factor alpha_T and the thermal conductivity lambda
(both from N = 1, their first approximation), and how long each order took.
The defaults are a helium-argon hard-sphere model at 300 K and 1 bar.

    python examples/diffusion_convergence.py --max-order 12
    python examples/diffusion_convergence.py --masses 1 1e6 --mass-unit amu --fractions 1e-6
"""
import argparse
import sys
import time
import warnings
from typing import List, Optional, Sequence, Tuple

import numpy

import Viscora

AMU = 1.66053906660e-27  # kg
ANGSTROM = 1e-10  # m
BAR = 1e5  # Pa


def parse(argv: Optional[Sequence[str]]) -> argparse.Namespace:
    parser = argparse.ArgumentParser(
        description="Print the convergence in the Sonine order N of the diffusion coefficient, the "
        "thermal diffusion factor and the thermal conductivity of a binary rigid-sphere mixture.",
        formatter_class=argparse.ArgumentDefaultsHelpFormatter,
    )
    parser.add_argument("--masses", nargs=2, type=float, default=[4.002602, 39.948], metavar=("M1", "M2"),
                        help="molecular masses of species 1 and 2, in --mass-unit")
    parser.add_argument("--mass-unit", choices=["amu", "kg"], default="amu",
                        help="unit of --masses: atomic mass units or kilograms")
    parser.add_argument("--diameters", nargs="+", type=float, default=[2.18, 3.64], metavar="D",
                        help="collision diameters d1 d2 [d12] in --length-unit; d12 defaults to (d1 + d2) / 2")
    parser.add_argument("--length-unit", choices=["angstrom", "m"], default="angstrom",
                        help="unit of --diameters: angstrom or metres")
    parser.add_argument("--fractions", nargs="+", type=float, default=[0.5], metavar="X",
                        help="mole fractions x1 [x2]; x2 defaults to 1 - x1")
    parser.add_argument("--temperature", type=float, default=300.0, help="temperature in K")
    parser.add_argument("--pressure", type=float, default=1.0, help="pressure in bar (1 bar = 1e5 Pa)")
    parser.add_argument("--max-order", type=int,
                        help="largest Sonine order N of the table (default 10; at most 400 in accurate precision, 82 "
                        "in design); with --converged the largest order it may use (default 400), with --sweep-x1 "
                        "the order of the sweep (default 10)")
    parser.add_argument("--precision", choices=["accurate", "design"], default="accurate",
                        help="accurate: every system entry rounded once from its exact value; "
                        "design: the double evaluation of cpp_Viscora")
    parser.add_argument("--converged", action="store_true",
                        help="print every coefficient converged to --rtol, with its estimated relative error")
    parser.add_argument("--rtol", type=float, default=1e-10, help="relative tolerance of --converged")
    parser.add_argument("--sweep-x1", type=int, metavar="K",
                        help="instead of the orders, a table of the coefficients at --max-order for K mole "
                        "fractions x1 from 0 to 1")
    parser.add_argument("--plot", metavar="FILE.png", help="also draw the convergence into this file (needs matplotlib)")
    args = parser.parse_args(argv)
    if len(args.diameters) not in (2, 3):
        parser.error("--diameters takes d1 d2 or d1 d2 d12")
    if len(args.fractions) not in (1, 2):
        parser.error("--fractions takes x1 or x1 x2")
    converged_limit = args.max_order
    if args.max_order is None:
        args.max_order = 10
    largest = 400 if args.precision == "accurate" else 82
    if not 0 <= args.max_order <= largest:
        parser.error(f"--max-order must lie between 0 and {largest} in {args.precision} precision")
    if (args.converged or args.sweep_x1 is not None) and args.precision == "design":
        parser.error("--converged and --sweep-x1 take the accurate precision")
    if args.sweep_x1 is not None and (args.sweep_x1 < 2 or args.max_order < 1):
        parser.error("--sweep-x1 takes K >= 2 and --max-order >= 1")
    args.converged_limit = converged_limit
    return args


def plot_into(path: str, x: Sequence[float], panels: Sequence[Tuple[Sequence[float], Sequence[float], str]],
              xlabel: str, title: str) -> int:
    try:
        import matplotlib

        matplotlib.use("Agg")
        import matplotlib.pyplot as plt
    except ImportError:
        print("--plot needs matplotlib: pip install matplotlib", file=sys.stderr)
        return 1
    fig, axes = plt.subplots(len(panels), 1, figsize=(6, 3 * len(panels)), sharex=True)
    for ax, (px, py, label) in zip(axes, panels):
        ax.plot(px, py, "o-")
        ax.set_ylabel(label)
        ax.grid(True, alpha=0.3)
    axes[-1].set_xlabel(xlabel)
    axes[0].set_title(title)
    fig.tight_layout()
    fig.savefig(path, dpi=120)
    print(f"plot written to {path}")
    return 0


def converged_table(masses: List[float], diameters: List[List[float]], x: List[float], temperature: float,
                    pressure: float, args: argparse.Namespace) -> int:
    start = time.perf_counter()
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always", Viscora.ConvergenceWarning)
        t = Viscora.transport_coefficients(masses, diameters, x, temperature, pressure, "converged",
                                           rtol=args.rtol, max_order=args.converged_limit)
    elapsed = time.perf_counter() - start
    print(f"converged with orders up to {t.order} in {elapsed:.3f} s (rtol {args.rtol:g})")
    for message in caught:
        print(f"warning: {message.message}")
    print(f"{'coefficient':>22} {'value':>24} {'relative error':>15}")
    assert t.errors is not None
    for name, unit in [("D12", "m^2/s"), ("D_T", "m^2/s"), ("k_T", ""), ("alpha_T", ""),
                       ("thermal_conductivity", "W/(m K)"), ("viscosity", "Pa s")]:
        value = getattr(t, name)
        print(f"{name:>22} {value:>24.15e} {t.errors[name]:>15.1e} {unit}")
    return 0


def sweep_table(masses: List[float], diameters: List[List[float]], temperature: float, pressure: float,
                args: argparse.Namespace) -> int:
    x1 = numpy.linspace(0.0, 1.0, args.sweep_x1)
    start = time.perf_counter()
    t = Viscora.transport_coefficients(masses, diameters, numpy.stack([x1, 1.0 - x1], axis=1), temperature,
                                       pressure, args.max_order)
    elapsed = time.perf_counter() - start
    print(f"{args.sweep_x1} compositions at N = {args.max_order} in {elapsed:.3f} s")
    print(f"{'x1':>8} {'D12 [m^2/s]':>22} {'alpha_T':>20} {'lambda [W/(m K)]':>22} {'eta [Pa s]':>22}")
    d12, alpha, lam, eta = (numpy.asarray(v) for v in (t.D12, t.alpha_T, t.thermal_conductivity, t.viscosity))
    for k in range(args.sweep_x1):
        print(f"{x1[k]:>8.4f} {d12[k]:>22.15e} {alpha[k]:>20.15f} {lam[k]:>22.15e} {eta[k]:>22.15e}")
    if args.plot:
        xs = list(x1)
        return plot_into(args.plot, xs, [(xs, list(d12), "D12 [m^2/s]"), (xs, list(alpha), "alpha_T"),
                                         (xs, list(lam), "lambda [W/(m K)]"), (xs, list(eta), "eta [Pa s]")],
                         "mole fraction x1", f"Transport coefficients at N = {args.max_order}")
    return 0


def main(argv: Optional[Sequence[str]] = None) -> int:
    args = parse(argv)
    mass_scale = AMU if args.mass_unit == "amu" else 1.0
    length_scale = ANGSTROM if args.length_unit == "angstrom" else 1.0
    masses = [m * mass_scale for m in args.masses]
    d1, d2 = args.diameters[0] * length_scale, args.diameters[1] * length_scale
    d12 = args.diameters[2] * length_scale if len(args.diameters) == 3 else (d1 + d2) / 2
    diameters = [[d1, d12], [d12, d2]]
    x1 = args.fractions[0]
    x2 = args.fractions[1] if len(args.fractions) == 2 else 1.0 - x1
    pressure = args.pressure * BAR

    # An untimed first call takes the process's one-time costs (first use of
    # the native code and its memory) out of the first order's seconds.
    Viscora.diffusion_coefficient(masses, diameters, [x1, x2], args.temperature, pressure, 0,
                                  precision=args.precision)
    print(f"masses {args.masses[0]:g}, {args.masses[1]:g} {args.mass_unit}; diameters {d1:.4g}, {d2:.4g}, "
          f"{d12:.4g} m; x1 = {x1:g}, x2 = {x2:g}; T = {args.temperature:g} K; p = {pressure:g} Pa; "
          f"{args.precision} mode; seconds: wall time of the calls, after one untimed warm-up call")
    if args.converged:
        return converged_table(masses, diameters, [x1, x2], args.temperature, pressure, args)
    if args.sweep_x1 is not None:
        return sweep_table(masses, diameters, args.temperature, pressure, args)
    print(f"{'N':>3} {'D12 [m^2/s]':>22} {'D12/D12(0)':>20} {'change':>10} {'alpha_T':>20} "
          f"{'lambda [W/(m K)]':>22} {'seconds':>9}")
    orders: List[int] = []
    ratios: List[float] = []
    thermal_orders: List[int] = []
    factors: List[float] = []
    conductivities: List[float] = []
    first: Optional[float] = None
    previous: Optional[float] = None
    for order in range(args.max_order + 1):
        start = time.perf_counter()
        inputs = (masses, diameters, [x1, x2], args.temperature, pressure, order)
        if order == 0:  # the thermal coefficients start at N = 1
            d = Viscora.diffusion_coefficient(*inputs, precision=args.precision)
            alpha, conductivity = "-", "-"
        else:
            t = Viscora.transport_coefficients(*inputs, precision=args.precision)
            d = t.D12
            alpha, conductivity = f"{t.alpha_T:.15f}", f"{t.thermal_conductivity:.15e}"
            thermal_orders.append(order)
            factors.append(t.alpha_T)
            conductivities.append(t.thermal_conductivity)
        elapsed = time.perf_counter() - start
        first = d if first is None else first
        change = "" if previous is None else f"{d / previous - 1:+.2e}"
        print(f"{order:>3} {d:>22.15e} {d / first:>20.15f} {change:>10} {alpha:>20} {conductivity:>22} "
              f"{elapsed:>9.3f}")
        orders.append(order)
        ratios.append(d / first)
        previous = d

    if args.plot:
        return plot_into(args.plot, orders, [(orders, ratios, "D12 / D12(N = 0)"),
                                             (thermal_orders, factors, "thermal diffusion factor alpha_T"),
                                             (thermal_orders, conductivities, "lambda [W/(m K)]")],
                         "Sonine order N", "Convergence of the transport coefficients")
    return 0


if __name__ == "__main__":
    sys.exit(main())
