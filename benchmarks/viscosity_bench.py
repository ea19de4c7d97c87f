"""Seconds to solve for the viscosity, and for every coefficient with it, against D12 alone.

    python benchmarks/viscosity_bench.py [--orders 20,40,82] [--repeat 5]

Each figure is the best of --repeat calls on all cores (the accurate precision), for a mass
ratio of 1:65 at x1 = 0.5, the mixture of accurate_bench.py. transport_coefficients assembles
the diffusion system and the viscosity system and solves both; the last column is its time over
that of diffusion_coefficient, which assembles and solves the diffusion system alone.
"""

import argparse
import os

import Viscora
from accurate_bench import DIAMETERS, FRACTIONS, MASSES, P, T, best  # the same mixture and timing


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--orders", default="20,40,82")
    parser.add_argument("--repeat", type=int, default=5)
    args = parser.parse_args()
    orders = [int(v) for v in args.orders.split(",")]

    def solver(name, order):
        function = getattr(Viscora, name)
        return lambda: function(MASSES, DIAMETERS, FRACTIONS, T, P, order)

    print(f"cores: {os.cpu_count()}, best of {args.repeat}")
    print(f"{'N':>3} {'viscosity (s)':>14} {'D12 (s)':>10} {'all coefficients (s)':>21} {'all / D12':>10}")
    for order in orders:
        eta = best(solver("viscosity", order), args.repeat)
        d12 = best(solver("diffusion_coefficient", order), args.repeat)
        every = best(solver("transport_coefficients", order), args.repeat)
        print(f"{order:>3} {eta:>14.4f} {d12:>10.4f} {every:>21.4f} {every / d12:>10.2f}", flush=True)


if __name__ == "__main__":
    main()
