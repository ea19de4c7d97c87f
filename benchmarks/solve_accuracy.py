"""How far the module's double solve is from a multiple-precision solve of the same rounded system.

    python benchmarks/solve_accuracy.py [--orders 20,40,82] [--digits 60]   (needs mpmath)

For the accurate diffusion system of a 1:65 mixture at x1 = 0.5, D12 from diffusion_coefficient
(LU with partial pivoting in double, after an exact power-of-two equilibration) against D12 from
mpmath's LU solve of the very same matrix at --digits digits; the difference is printed in
units of the double's relative rounding (2^-53).
"""

import argparse
import time

import mpmath

import Viscora

MASSES = [1e-27, 6.5e-26]
DIAMETERS = [[3.0e-10, 3.5e-10], [3.5e-10, 4.0e-10]]
FRACTIONS = [0.5, 0.5]
T, P = 300.0, 1e5
K_B = 1.380649e-23


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--orders", default="20,40,82")
    parser.add_argument("--digits", type=int, default=60)
    args = parser.parse_args()
    mpmath.mp.dps = args.digits
    print(f"{'N':>4} {'relative difference':>20} {'in 2^-53':>9} {'mpmath s':>9}")
    for order in (int(v) for v in args.orders.split(",")):
        matrix, delta = Viscora.diffusion_system(MASSES, DIAMETERS, FRACTIONS, T, P, order)
        start = time.perf_counter()
        d = mpmath.lu_solve(mpmath.matrix(matrix.tolist()), mpmath.matrix(delta.tolist()))
        elapsed = time.perf_counter() - start
        m0 = mpmath.mpf(MASSES[0]) + MASSES[1]
        exact = mpmath.mpf(FRACTIONS[0]) * FRACTIONS[1] / 2 * mpmath.sqrt(2 * mpmath.mpf(K_B) * T / m0) * d[order]
        got = Viscora.diffusion_coefficient(MASSES, DIAMETERS, FRACTIONS, T, P, order)
        difference = float(abs(got - exact) / abs(exact))
        print(f"{order:>4} {difference:>20.3e} {difference / 2**-53:>9.2f} {elapsed:>9.1f}", flush=True)


if __name__ == "__main__":
    main()
