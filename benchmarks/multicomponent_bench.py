"""Seconds for multicomponent transport: a ternary against a binary at one order, converged
ternaries of ordinary mixtures, and five species.

    python benchmarks/multicomponent_bench.py [--order 40] [--repeat 3] [--threads N]

Each figure is the best of --repeat calls (all cores unless --threads). The ternary is T1 of the
tests, masses (1, 2, 10) x 1e-26 kg, diameters (1, 1, 2) x 3e-10 m, x = (0.2, 0.3, 0.5); the
binary is its first and last species at x = (0.3, 0.7). The term count puts the ternary's
assembly at 2.5 times the binary's. Converged runs take rtol = 1e-10 for ternaries with mass
ratios up to 10; five species run at N = 20.
"""

import argparse
import os

import numpy as np

import Viscora
from accurate_bench import best_with_cpu  # the same timing, with the CPU seconds of the best call

T, P = 300.0, 1e5
UNIT_MASS, UNIT_SIGMA = 1e-26, 3e-10


def mixture(masses, sigmas, x):
    size = len(masses)
    return ([m * UNIT_MASS for m in masses],
            [[(sigmas[i] + sigmas[k]) / 2 * UNIT_SIGMA for k in range(size)] for i in range(size)], x)


TERNARY = mixture([1, 2, 10], [1, 1, 2], [0.2, 0.3, 0.5])
BINARY = mixture([1, 10], [1, 2], [0.3, 0.7])
ORDINARY = {
    "T1 (1, 2, 10)": TERNARY,
    "T2 (1, 5, 10)": mixture([1, 5, 10], [1, 1.2, 1.7], [0.4, 0.35, 0.25]),
    "air-like (14, 16, 20)": mixture([14, 16, 20], [1.2, 1.15, 1.25], [0.78, 0.21, 0.01]),
}
FIVE = mixture([1, 2, 4, 7, 10], [1, 1.1, 1.3, 1.6, 2], [0.3, 0.25, 0.2, 0.15, 0.1])


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--order", type=int, default=40)
    parser.add_argument("--repeat", type=int, default=3)
    parser.add_argument("--threads", type=int, default=None)
    args = parser.parse_args()
    kw = {} if args.threads is None else {"threads": args.threads}
    if args.threads is not None:
        Viscora._set_threads(args.threads)  # the binary functions' count, which they take no argument for
    N = args.order

    print(f"cores: {os.cpu_count()}, load average {os.getloadavg()[0]:.1f}, best of {args.repeat}")
    ternary, ternary_cpu = best_with_cpu(lambda: Viscora.multicomponent_transport(*TERNARY, T, P, N, **kw),
                                         args.repeat)
    binary, binary_cpu = best_with_cpu(lambda: Viscora.multicomponent_transport(*BINARY, T, P, N, **kw),
                                       args.repeat)
    binary_fn, binary_fn_cpu = best_with_cpu(lambda: Viscora.transport_coefficients(*BINARY, T, P, N),
                                             args.repeat)
    print(f"N = {N}: ternary {ternary:.3f} s ({ternary_cpu:.2f} CPU s), binary {binary:.3f} s "
          f"({binary_cpu:.2f} CPU s; transport_coefficients {binary_fn:.3f} s, {binary_fn_cpu:.2f} CPU s), "
          f"ternary / binary {ternary / binary:.2f} wall, {ternary_cpu / binary_cpu:.2f} CPU (target <= 3)",
          flush=True)
    for name, mix in ORDINARY.items():
        result = []
        seconds, cpu = best_with_cpu(
            lambda: result.append(Viscora.multicomponent_transport(*mix, T, P, "converged", **kw)), args.repeat)
        r = result[-1]
        worst = max(float(np.nanmax(e)) for e in r.errors.values())
        print(f"converged {name}: {seconds:.3f} s ({cpu:.2f} CPU s), highest order {r.order}, largest error {worst:.1e} "
              f"(target <= 3 s)", flush=True)
    five, five_cpu = best_with_cpu(lambda: Viscora.multicomponent_transport(*FIVE, T, P, 20, **kw), args.repeat)
    print(f"K = 5 at N = 20: {five:.3f} s ({five_cpu:.2f} CPU s) (target <= 1 s)")


if __name__ == "__main__":
    main()
