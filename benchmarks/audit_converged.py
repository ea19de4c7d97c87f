"""Audit of the converged estimates: stated error against the true one.

For each mixture a reference is the estimate from every order up to 400 (rtol = 1e-15, max_order = 400),
cached in build/converged_references.json; each run at a looser rtol or a lower max_order is then compared
with it. A comparison counts only where the true error is above three times the reference's own stated error.

    python benchmarks/audit_converged.py [--quick]

Prints one row per run: the order reached, whether it warned, and for each field stated/true ('!' where
the stated error is below the true one), then the count of understatements and the median stated/true.
"""

import json
import math
import os
import statistics
import sys
import warnings

import Viscora

AMU = 1.66053906660e-27
T, P = 300.0, 1e5
FIELDS = ["D12", "D_T", "k_T", "alpha_T", "thermal_conductivity", "viscosity"]


def mixture(m1, m2, s1, s2, x1):
    d1, d2 = s1 * 1e-10, s2 * 1e-10
    d12 = (d1 + d2) / 2
    return [m1 * AMU, m2 * AMU], [[d1, d12], [d12, d2]], [x1, 1 - x1]


MIXTURES = {
    "1:65 s1.17 x0.5": mixture(1, 65, 3, 3.51, 0.5),
    "1:65 s1.17 x0.01": mixture(1, 65, 3, 3.51, 0.01),
    "1:100 [[3,6],[6,9]] x1e-6": ([1 * AMU, 100 * AMU], [[3e-10, 6e-10], [6e-10, 9e-10]], [1e-6, 1 - 1e-6]),
    "1:10 s2 x0.01": mixture(1, 10, 3, 6, 0.01),
    "1:30 s3 x0.5": mixture(1, 30, 3, 9, 0.5),
    "1:2 s1 x0.5": mixture(1, 2, 3, 3, 0.5),
    "100:1 s1 x0.01": mixture(100, 1, 3, 3, 0.01),
    "1:4 s0.5 x0.9": mixture(1, 4, 3, 1.5, 0.9),
}
QUICK = ["1:10 s2 x0.01", "1:30 s3 x0.5", "1:2 s1 x0.5", "1:4 s0.5 x0.9"]
RUNS = [(rtol, None) for rtol in (1e-3, 1e-4, 1e-6, 1e-8, 1e-10, 1e-12)] + [(1e-14, top) for top in (24, 48, 96, 136)]


def run(inputs, rtol, max_order):
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always", Viscora.ConvergenceWarning)
        got = Viscora.transport_coefficients(*inputs, T, P, "converged", rtol=rtol, max_order=max_order)
    return got, any(issubclass(w.category, Viscora.ConvergenceWarning) for w in caught)


def main():
    names = QUICK if "--quick" in sys.argv else list(MIXTURES)
    cache_path = os.path.join(os.path.dirname(__file__), "..", "build", "converged_references.json")
    cache = json.load(open(cache_path)) if os.path.exists(cache_path) else {}
    ratios, under, silent = [], 0, 0
    for name in names:
        inputs = MIXTURES[name]
        if name not in cache:
            ref, _ = run(inputs, 1e-15, 400)
            cache[name] = {f: [getattr(ref, f), ref.errors[f]] for f in FIELDS}
            os.makedirs(os.path.dirname(cache_path), exist_ok=True)
            json.dump(cache, open(cache_path, "w"), indent=1)
        ref = cache[name]
        for rtol, top in RUNS:
            got, warned = run(inputs, rtol, top)
            cells = []
            for f in FIELDS:
                value, reference = getattr(got, f), ref[f][0]
                scale = abs(reference)
                if scale == 0:
                    cells.append(f"{f}: exact" if value == 0 else f"{f}: {value:.1e}")
                    continue
                true = abs(value - reference) / scale
                stated = got.errors[f]
                if true <= 3 * ref[f][1] or true < 1e-14:
                    cells.append(f"{f} {stated:.1e}/ref")
                    continue
                ratios.append(stated / true)
                flag = "!" if stated < true else " "
                under += stated < true
                if true > rtol and not warned:
                    silent += 1
                    flag += "SILENT"
                cells.append(f"{f} {stated:.1e}/{true:.1e}{flag}")
            label = f"rtol={rtol:g}" + (f" max_order={top}" if top else "")
            print(f"{name:26s} {label:24s} N={got.order:3d} {'warns' if warned else '     '} " + "  ".join(cells),
                  flush=True)
    if ratios:
        print(f"comparisons {len(ratios)}, stated < true in {under}, true > rtol without a warning in {silent}, "
              f"median stated/true {statistics.median(ratios):.1f}, largest {max(ratios):.0f}")


if __name__ == "__main__":
    main()
