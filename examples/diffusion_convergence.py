"""Convergence in the Sonine order N of the binary diffusion coefficient D12.

For a binary mixture of rigid spheres this prints D12 and D12 / D12(N = 0) for
N = 0 .. Nmax, how much each order changed it, and how long each took. The
defaults are a helium-argon hard-sphere model at 300 K and 1 bar.

    python examples/diffusion_convergence.py --max-order 12
    python examples/diffusion_convergence.py --masses 1 1e6 --mass-unit amu --fractions 1e-6
"""
import argparse
import sys
import time
from typing import List, Optional, Sequence

import Viscora

AMU = 1.66053906660e-27  # kg
ANGSTROM = 1e-10  # m
BAR = 1e5  # Pa


def parse(argv: Optional[Sequence[str]]) -> argparse.Namespace:
    parser = argparse.ArgumentParser(
        description="Print the convergence in the Sonine order N of the binary diffusion coefficient "
        "of a rigid-sphere mixture (accurate mode).",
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
    parser.add_argument("--max-order", type=int, default=10, help="largest Sonine order N (at most 82)")
    parser.add_argument("--precision", choices=["accurate", "design"], default="accurate",
                        help="accurate: every system entry rounded once from its exact value; "
                        "design: the double evaluation of cpp_Viscora")
    parser.add_argument("--plot", metavar="FILE.png", help="also draw the convergence into this file (needs matplotlib)")
    args = parser.parse_args(argv)
    if len(args.diameters) not in (2, 3):
        parser.error("--diameters takes d1 d2 or d1 d2 d12")
    if len(args.fractions) not in (1, 2):
        parser.error("--fractions takes x1 or x1 x2")
    if not 0 <= args.max_order <= 82:
        parser.error("--max-order must lie between 0 and 82")
    return args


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

    print(f"masses {args.masses[0]:g}, {args.masses[1]:g} {args.mass_unit}; diameters {d1:.4g}, {d2:.4g}, "
          f"{d12:.4g} m; x1 = {x1:g}, x2 = {x2:g}; T = {args.temperature:g} K; p = {pressure:g} Pa; "
          f"{args.precision} mode")
    print(f"{'N':>3} {'D12 [m^2/s]':>22} {'D12/D12(0)':>20} {'change':>10} {'seconds':>9}")
    orders: List[int] = []
    ratios: List[float] = []
    first: Optional[float] = None
    previous: Optional[float] = None
    for order in range(args.max_order + 1):
        start = time.perf_counter()
        d = Viscora.diffusion_coefficient(masses, diameters, [x1, x2], args.temperature, pressure, order,
                                          precision=args.precision)
        elapsed = time.perf_counter() - start
        first = d if first is None else first
        change = "" if previous is None else f"{d / previous - 1:+.2e}"
        print(f"{order:>3} {d:>22.15e} {d / first:>20.15f} {change:>10} {elapsed:>9.3f}")
        orders.append(order)
        ratios.append(d / first)
        previous = d

    if args.plot:
        try:
            import matplotlib

            matplotlib.use("Agg")
            import matplotlib.pyplot as plt
        except ImportError:
            print("--plot needs matplotlib: pip install matplotlib", file=sys.stderr)
            return 1
        fig, ax = plt.subplots(figsize=(6, 4))
        ax.plot(orders, ratios, "o-")
        ax.set_xlabel("Sonine order N")
        ax.set_ylabel("D12 / D12(N = 0)")
        ax.set_title("Convergence of the binary diffusion coefficient")
        ax.grid(True, alpha=0.3)
        fig.tight_layout()
        fig.savefig(args.plot, dpi=120)
        print(f"plot written to {args.plot}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
