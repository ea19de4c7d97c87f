"""Seconds to assemble the diffusion system in both precisions, to solve for D12, and for every coefficient.

    python benchmarks/accurate_bench.py [--orders 16,20,30,40,82] [--repeat 3] [--design-up-to 40]

Each figure is the best of --repeat calls on all cores, for a mass ratio of 1:65 at x1 = 0.5.
Design mode grows steeply with the order; it is timed only up to --design-up-to. The last
columns compare transport_coefficients (D12, D_T, k_T, alpha_T, lambda: one assembly, two
factorisations) with diffusion_coefficient alone, both in accurate precision.
"""

import argparse
import os
import time

import Viscora

MASSES = [1e-27, 6.5e-26]
DIAMETERS = [[3.0e-10, 3.5e-10], [3.5e-10, 4.0e-10]]
FRACTIONS = [0.5, 0.5]
T, P = 300.0, 1e5


def best(call, repeat):
    times = []
    for _ in range(repeat):
        start = time.perf_counter()
        call()
        times.append(time.perf_counter() - start)
    return min(times)


def best_with_cpu(call, repeat):
    """The best wall-clock seconds of `repeat` calls and the CPU seconds (every thread's) of that call."""
    runs = []
    for _ in range(repeat):
        start, cpu = time.perf_counter(), time.process_time()
        call()
        runs.append((time.perf_counter() - start, time.process_time() - cpu))
    return min(runs)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--orders", default="16,20,30,40,82")
    parser.add_argument("--repeat", type=int, default=3)
    parser.add_argument("--design-up-to", type=int, default=40)
    args = parser.parse_args()
    orders = [int(v) for v in args.orders.split(",")]

    def system(order, precision):
        return lambda: Viscora.diffusion_system(MASSES, DIAMETERS, FRACTIONS, T, P, order, precision=precision)

    def coefficient(order):
        return lambda: Viscora.diffusion_coefficient(MASSES, DIAMETERS, FRACTIONS, T, P, order)

    def every(order):
        return lambda: Viscora.transport_coefficients(MASSES, DIAMETERS, FRACTIONS, T, P, max(order, 1))

    print(f"cores: {os.cpu_count()}, best of {args.repeat}")
    print(f"{'N':>3} {'design (s)':>11} {'accurate (s)':>13} {'ratio':>7} {'accurate D12 (s)':>17} "
          f"{'all coefficients (s)':>21} {'all / D12':>10}")
    for order in orders:
        accurate = best(system(order, "accurate"), args.repeat)
        solved = best(coefficient(order), args.repeat)
        together = best(every(order), args.repeat)
        tail = f"{solved:>17.4f} {together:>21.4f} {together / solved:>10.2f}"
        if order <= args.design_up_to:
            design = best(system(order, "design"), 1 if order > 30 else args.repeat)
            print(f"{order:>3} {design:>11.4f} {accurate:>13.4f} {accurate / design:>7.2f} {tail}", flush=True)
        else:
            print(f"{order:>3} {'-':>11} {accurate:>13.4f} {'-':>7} {tail}", flush=True)


if __name__ == "__main__":
    main()
