"""The automatic thread count (threads=None) against one thread, on a quiet and on a loaded machine.

Loaded: as many busy processes (pure Python loops) as this process has CPUs,
started here and stopped at the end. For each precision and order the
script times diffusion_coefficient with threads=None and threads=1,
interleaved, and prints the medians and the best of each, the count the
automatic choice took, and whether its median is within the target (no more
than 10 % + 1 ms slower than one thread's). Below 5 ms of estimated work
(accurate N <= 17, design N <= 7) both run on one thread, so their
difference there is the machine's noise.

    python benchmarks/threads_auto.py            # both conditions
    python benchmarks/threads_auto.py --loaded   # only loaded
"""
import argparse
import os
import statistics
import subprocess
import sys
import time

import viscora
from viscora import _threads

M = [4.002602 * viscora.amu, 39.948 * viscora.amu]
D = [2.18 * viscora.angstrom, 3.64 * viscora.angstrom]
ORDERS = {"accurate": [10, 16, 17, 18, 20, 24, 30, 40, 60, 82], "design": [4, 6, 7, 8, 10, 12, 15, 18]}


def timed(order, precision, threads):
    start = time.perf_counter()
    viscora.diffusion_coefficient(M, D, [0.5, 0.5], 300.0, 1e5, order, precision=precision, threads=threads)
    return time.perf_counter() - start


def measure(label, repeats):
    print(f"== {label}: {len(os.sched_getaffinity(0))} CPUs, medians of {repeats} interleaved calls")
    print(f"{'precision':>9} {'N':>3} {'threads':>7} {'one thread s':>13} {'automatic s':>12} {'auto/one':>9} "
          f"{'best one s':>11} {'best auto s':>12} {'within target':>14}")
    worst = 0.0
    for precision, orders in ORDERS.items():
        for order in orders:
            timed(order, precision, 1)  # the bracket tables' first use
            one, auto = [], []
            for _ in range(repeats):
                one.append(timed(order, precision, 1))
                auto.append(timed(order, precision, None))
            a, o = statistics.median(auto), statistics.median(one)
            ok = a <= 1.1 * o + 1e-3
            worst = max(worst, (a - 1e-3) / o)
            chosen = _threads.automatic(_threads.current())
            print(f"{precision:>9} {order:>3} {chosen:>7} {o:>13.4f} {a:>12.4f} {a / o:>9.2f} {min(one):>11.4f} "
                  f"{min(auto):>12.4f} {'yes' if ok else 'NO':>14}")
    print(f"largest (automatic - 1 ms) / one thread: {worst:.2f} (target 1.10)")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--loaded", action="store_true", help="only the loaded machine")
    parser.add_argument("--repeats", type=int, default=9)
    args = parser.parse_args()
    import warnings

    warnings.simplefilter("ignore", viscora.PrecisionWarning)
    if not args.loaded:
        measure("quiet (other work of the machine aside)", args.repeats)
    busy = [subprocess.Popen([sys.executable, "-c", "while True: pass"]) for _ in os.sched_getaffinity(0)]
    try:
        time.sleep(1)
        measure(f"loaded with {len(busy)} busy processes", args.repeats)
    finally:
        for p in busy:
            p.kill()
            p.wait()


if __name__ == "__main__":
    main()
