"""Offline audit of the converged estimator over many mixtures, from the sequences of every order to 400.

Each mixture's coefficients at orders 1 .. 400 come from one assembly (`sequences`, cached as text in
build/sequences/); `extrapolation_audit` then applies the estimator of the converged runs at each highest order
N_hi, and its estimate at 400 is the reference. A comparison counts only where the true error is above three
times the reference's stated error and above 1e-14.

    cmake --preset bench && cmake --build build/bench --target sequences extrapolation_audit
    python benchmarks/audit_sequences.py [-v]

Prints, by N_hi: comparisons, how many state less than the true error (and the worst), the median and the
largest stated/true; -v also every understatement.
"""

import os
import statistics
import subprocess
import sys

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
BIN = os.path.join(ROOT, "build", "bench", "benchmarks")
CACHE = os.path.join(ROOT, "build", "sequences")
# name: masses (amu), diameters d11 d12 d22 (m), x1
MIXTURES = {
    "m65_117_x05": (1, 65, 3e-10, 3.255e-10, 3.51e-10, 0.5),
    "m65_117_x001": (1, 65, 3e-10, 3.255e-10, 3.51e-10, 0.01),
    "m100_369_x1e6": (1, 100, 3e-10, 6e-10, 9e-10, 1e-6),
    "m100_03_x0": (1, 100, 3e-10, 1.95e-10, 0.9e-10, 0),
    "m10_2_x001": (1, 10, 3e-10, 4.5e-10, 6e-10, 0.01),
    "m10_2_x05": (1, 10, 3e-10, 4.5e-10, 6e-10, 0.5),
    "m30_3_x05": (1, 30, 3e-10, 6e-10, 9e-10, 0.5),
    "m2_1_x05": (1, 2, 3e-10, 3e-10, 3e-10, 0.5),
    "m10_1_x05": (1, 10, 3e-10, 3e-10, 3e-10, 0.5),
    "r100_1_x001": (100, 1, 3e-10, 3e-10, 3e-10, 0.01),
    "m100_1_x05": (1, 100, 3e-10, 3e-10, 3e-10, 0.5),
    "near_x05": (20, 20.000002, 3e-10, 3e-10, 3e-10, 0.5),
    "m1_3_x03": (4, 4.4, 3e-10, 6e-10, 9e-10, 0.3),
    "r65_117_x099": (65, 1, 3.51e-10, 3.255e-10, 3e-10, 0.99),
    "m4_05_x09": (1, 4, 3e-10, 2.25e-10, 1.5e-10, 0.9),
    "r100_03_x1": (100, 1, 0.9e-10, 1.95e-10, 3e-10, 1),
    "trace": (6.0221e-10, 602.214, 3e-10, 3e-10, 3e-10, 0),
}
TOPS = [8, 12, 16, 24, 34, 48, 68, 96, 136, 192, 272]


def run(program, *args):
    """What one of the benchmark programs prints."""
    return subprocess.run([os.path.join(BIN, program), *map(str, args)], check=True, capture_output=True,
                          text=True).stdout


def sequence_file(name, mixture):
    path = os.path.join(CACHE, name + ".txt")
    if not os.path.exists(path):
        os.makedirs(CACHE, exist_ok=True)
        text = run("sequences", *mixture, 400)
        with open(path, "w") as f:
            f.write(text)
    return path


def estimates(path, x1):
    out = run("extrapolation_audit", path, x1, *TOPS, 400)
    table = {}
    for row in out.splitlines():
        top, field, value, error, method = row.split()
        table[int(top), field] = (float(value), float(error), int(method))
    return table


def main():
    verbose, over = "-v" in sys.argv, "-o" in sys.argv
    by_top = {top: [] for top in TOPS}
    for name, mixture in MIXTURES.items():
        table = estimates(sequence_file(name, mixture), mixture[-1])
        for (top, field), (value, error, method) in table.items():
            if top == 400:
                continue
            reference, ref_error, _ = table[400, field]
            if reference == 0:
                continue
            true = abs(value - reference) / abs(reference)
            stated = error / abs(reference)
            if true <= 3 * ref_error / abs(reference) or true < 1e-14:
                continue
            by_top[top].append(stated / true)
            for kind, shown in (("over", over and stated > 10 * true and top >= 24),
                                ("under", verbose and stated < true)):
                if shown:
                    print(f"  {kind}: {name} {field} N_hi={top} method {method} stated {stated:.2e} true {true:.2e}")
    print("| N_hi | comparisons | stated < true | worst stated/true | median | largest |")
    print("|---|---|---|---|---|---|")
    every = []
    for top, r in by_top.items():
        if not r:
            continue
        every += r
        print(f"| {top} | {len(r)} | {sum(x < 1 for x in r)} | {min(r):.2f} | {statistics.median(r):.1f} | "
              f"{max(r):.0f} |")
    from_24 = [x for top, r in by_top.items() if top >= 24 for x in r]
    print(f"N_hi >= 24: {len(from_24)} comparisons, {sum(x < 1 for x in from_24)} below the truth, "
          f"median stated/true {statistics.median(from_24):.1f}, {sum(x > 10 for x in from_24)} above 10x")


if __name__ == "__main__":
    main()
