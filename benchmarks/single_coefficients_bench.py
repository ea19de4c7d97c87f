"""Seconds for each single coefficient against D12 alone: a coefficient costs the systems it needs.

    python benchmarks/single_coefficients_bench.py [--orders 20,82] [--repeat 5]

Each figure is the best of --repeat calls on all cores (the accurate precision), for the mixture
of accurate_bench.py. k_T and lambda need only the diffusion system, so they cost what D12 costs;
eta needs only the viscosity system; transport_coefficients assembles both.
"""

import argparse
import os

import Viscora
from accurate_bench import DIAMETERS, FRACTIONS, MASSES, P, T, best  # the same mixture and timing

SOLVERS = ["diffusion_coefficient", "thermal_diffusion_ratio", "thermal_conductivity", "viscosity",
           "transport_coefficients"]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--orders", default="20,82")
    parser.add_argument("--repeat", type=int, default=5)
    args = parser.parse_args()
    orders = [int(v) for v in args.orders.split(",")]

    def solver(name, order):
        function = getattr(Viscora, name)
        return lambda: function(MASSES, DIAMETERS, FRACTIONS, T, P, order)

    print(f"cores: {os.cpu_count()}, best of {args.repeat}; seconds, and over diffusion_coefficient")
    print(f"{'N':>3} " + " ".join(f"{name:>24}" for name in SOLVERS))
    for order in orders:
        seconds = [best(solver(name, order), args.repeat) for name in SOLVERS]
        print(f"{order:>3} " + " ".join(f"{s:>10.4f} ({s / seconds[0]:>5.2f} x)     " for s in seconds), flush=True)


if __name__ == "__main__":
    main()
