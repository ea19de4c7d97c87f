"""Seconds and orders of converged runs at rtol = 1e-10 (300 K, 1 bar, sigma1 = 3 A, sigma12 the mean).

    python benchmarks/converged_bench.py [--skip-slow]

One row per mixture: the highest order used, the largest stated error, whether it warned, wall seconds
(one call after an untimed warm-up of the module).
"""

import sys
import time
import warnings

import Viscora

AMU = 1.66053906660e-27
CASES = [  # masses in amu, sigma2 / sigma1, x1, max_order, slow
    ((1, 2), 1.0, 0.5, None, False),
    ((1, 10), 1.0, 0.5, None, False),
    ((1, 10), 2.0, 0.5, None, False),
    ((1, 65), 1.17, 0.5, None, False),
    ((1, 65), 1.17, 0.01, None, True),
    ((1, 100), 0.3, 0.0, None, True),
]


def main():
    Viscora.transport_coefficients([AMU, 2 * AMU], [[3e-10] * 2] * 2, [0.5, 0.5], 300.0, 1e5, 4)
    print("| masses (amu) | sigma2/sigma1 | x1 | orders up to | largest stated error | warns | seconds |")
    print("|---|---|---|---|---|---|---|")
    for masses, ratio, x1, top, slow in CASES:
        if slow and "--skip-slow" in sys.argv:
            continue
        s1 = 3e-10
        s2 = ratio * s1
        d = [[s1, (s1 + s2) / 2], [(s1 + s2) / 2, s2]]
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always", Viscora.ConvergenceWarning)
            t0 = time.perf_counter()
            got = Viscora.transport_coefficients([m * AMU for m in masses], d, [x1, 1 - x1], 300.0, 1e5, "converged",
                                                 rtol=1e-10, max_order=top)
            seconds = time.perf_counter() - t0
        print(f"| {masses[0]} : {masses[1]} | {ratio:g} | {x1:g} | {got.order} | {max(got.errors.values()):.1e} | "
              f"{'yes' if caught else 'no'} | {seconds:.2f} |", flush=True)


if __name__ == "__main__":
    main()
