"""Seconds and orders of converged runs at rtol = 1e-10 (300 K, 1 bar, sigma1 = 3 A, sigma12 the mean).

    python benchmarks/converged_bench.py [--skip-slow] [--against OTHER_PYTHON]

One row per mixture: the highest order used, the largest stated error, whether it warned, wall seconds and
CPU seconds of every thread (the fairer figure on a shared machine); each run in a fresh process, after an
untimed warm-up call. With --against, the same case runs right after
under another interpreter (one with the previous build of the module installed), in the same table.
"""

import json
import subprocess
import sys
import time
import warnings

AMU = 1.66053906660e-27
CASES = [  # masses in amu, sigma2 / sigma1, x1, slow
    ((1, 2), 1.0, 0.5, False),
    ((1, 10), 1.0, 0.5, False),
    ((1, 10), 2.0, 0.5, False),
    ((1, 65), 1.17, 0.5, False),
    ((1, 65), 1.17, 0.01, True),
    ((1, 100), 0.3, 0.0, True),
]


def one(index):
    import Viscora

    masses, ratio, x1, _ = CASES[index]
    Viscora.transport_coefficients([AMU, 2 * AMU], [[3e-10] * 2] * 2, [0.5, 0.5], 300.0, 1e5, 4)
    s1 = 3e-10
    s2 = ratio * s1
    d = [[s1, (s1 + s2) / 2], [(s1 + s2) / 2, s2]]
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always", Viscora.ConvergenceWarning)
        t0, c0 = time.perf_counter(), time.process_time()
        got = Viscora.transport_coefficients([m * AMU for m in masses], d, [x1, 1 - x1], 300.0, 1e5, "converged",
                                             rtol=1e-10)
        seconds, cpu = time.perf_counter() - t0, time.process_time() - c0
    print(json.dumps({"order": got.order, "error": max(got.errors.values()), "warns": bool(caught),
                      "seconds": seconds, "cpu": cpu}))


def row(python, index):
    out = subprocess.run([python, __file__, "--case", str(index)], check=True, capture_output=True, text=True)
    return json.loads(out.stdout.strip().splitlines()[-1])


def main():
    if "--case" in sys.argv:
        one(int(sys.argv[sys.argv.index("--case") + 1]))
        return
    other = sys.argv[sys.argv.index("--against") + 1] if "--against" in sys.argv else None
    head = "| masses (amu) | σ2/σ1 | x1 | orders up to | largest stated error | warns | seconds | CPU s |"
    if other:
        head += " before: orders | before: error | before: warns | before: seconds | before: CPU s |"
    print(head)
    print("|" + "---|" * (head.count("|") - 1))
    for index, (masses, ratio, x1, slow) in enumerate(CASES):
        if slow and "--skip-slow" in sys.argv:
            continue
        cells = [f"{masses[0]} : {masses[1]}", f"{ratio:g}", f"{x1:g}"]
        for python in [sys.executable] + ([other] if other else []):
            r = row(python, index)
            cells += [str(r["order"]), f"{r['error']:.1e}", "yes" if r["warns"] else "no", f"{r['seconds']:.2f}",
                      f"{r['cpu']:.1f}"]
        print("| " + " | ".join(cells) + " |", flush=True)


if __name__ == "__main__":
    main()
