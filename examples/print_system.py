"""Construct a helium-argon rigid-sphere mixture and print its diffusion system.

Usage: python examples/print_system.py [N]
"""
import sys

import Viscora

AMU = 1.66053906660e-27  # kg


def main() -> None:
    order = int(sys.argv[1]) if len(sys.argv) > 1 else 2
    masses = [4.002602 * AMU, 39.948 * AMU]  # kg
    diameters = [[2.18e-10, 2.91e-10], [2.91e-10, 3.64e-10]]  # m: He, He-Ar, Ar
    mole_fractions = [0.5, 0.5]
    mixture = Viscora.cpp_Viscora(masses, diameters, mole_fractions, 300.0, 1.0e5, order)

    size = 2 * order + 1
    print(f"He-Ar at 300 K and 1 bar, Sonine order N = {order}: a {size} x {size} system")
    print("rows and columns are the expansion indices -N .. N (negative: argon, positive: helium)")
    print("A_matrix:")
    for row in mixture.A_matrix:
        print("  " + " ".join(f"{value: .6e}" for value in row))
    print("delta_vector:")
    print("  " + " ".join(f"{value: .6e}" for value in mixture.delta_vector))


if __name__ == "__main__":
    main()
