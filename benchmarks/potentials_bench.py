"""Pairs through central potentials: figures by order, with their stated errors, and timings.

  1. An argon-like Lennard-Jones gas (eps/k = 119.8 K, sigma = 3.405 A, 39.948 u) at 300 K:
     eta and lambda by order, each with the error its entries carry.
  2. An argon-krypton Lennard-Jones binary (Lorentz-Berthelot) at 300 K, x = 0.5: every
     coefficient at fixed orders, then order="converged" at rtol 1e-8 with its time.
  3. A temperature sweep of the binary at a fixed order against one point.

Usage: python benchmarks/potentials_bench.py [--orders 1,2,4,8] [--skip-converged]
"""
import argparse
import time
import warnings

import numpy as np

import viscora

K_B, AMU = 1.380649e-23, 1.66053906660e-27
AR = (119.8 * K_B, 3.405e-10, 39.948 * AMU)
KR = (164.0 * K_B, 3.65e-10, 83.798 * AMU)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--orders", default="1,2,3,4,6,8")
    ap.add_argument("--skip-converged", action="store_true")
    args = ap.parse_args()
    orders = [int(n) for n in args.orders.split(",")]

    print("1. argon-like Lennard-Jones gas at 300 K, 1 atm")
    argon = viscora.LennardJones([AR[0], AR[0]], [AR[1], AR[1]])
    print(f"{'N':>3} {'eta (Pa s)':>22} {'error':>9} {'lambda (W/(m K))':>22} {'error':>9} {'s':>6}")
    for n in orders:
        t0 = time.perf_counter()
        r = viscora.transport_coefficients([AR[2], AR[2]], argon, [0.5, 0.5], 300.0, 101325.0, n)
        dt = time.perf_counter() - t0
        print(f"{n:>3} {r.viscosity:22.15e} {r.errors['viscosity']:9.1e} {r.thermal_conductivity:22.15e} "
              f"{r.errors['thermal_conductivity']:9.1e} {dt:6.2f}")

    print("\n2. argon-krypton, Lorentz-Berthelot, 300 K, 1 atm, x = 0.5")
    arkr = viscora.LennardJones([AR[0], KR[0]], [AR[1], KR[1]])
    masses = [AR[2], KR[2]]
    fields = ["D12", "k_T", "thermal_conductivity", "viscosity"]
    print(f"{'N':>3} " + " ".join(f"{f:>22} {'err':>8}" for f in fields) + f" {'s':>6}")
    for n in orders:
        t0 = time.perf_counter()
        r = viscora.transport_coefficients(masses, arkr, [0.5, 0.5], 300.0, 101325.0, n)
        dt = time.perf_counter() - t0
        print(f"{n:>3} " + " ".join(f"{getattr(r, f):22.15e} {r.errors[f]:8.1e}" for f in fields) + f" {dt:6.2f}")
    if not args.skip_converged:
        t0 = time.perf_counter()
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always")
            r = viscora.transport_coefficients(masses, arkr, [0.5, 0.5], 300.0, 101325.0, "converged", rtol=1e-8)
        dt = time.perf_counter() - t0
        print(f"converged, rtol 1e-8: order {r.order}, {dt:.1f} s, warned: {bool(caught)}")
        for f in fields:
            print(f"   {f:>22} {getattr(r, f):.15e}  error {r.errors[f]:.1e}")

    print("\n3. temperature sweep of the binary at N = 4: 20 points against one")
    Ts = np.linspace(200.0, 2000.0, 20)
    t0 = time.perf_counter()
    viscora.transport_coefficients(masses, arkr, [0.5, 0.5], 250.0, 101325.0, 4)
    one = time.perf_counter() - t0
    t0 = time.perf_counter()
    viscora.transport_coefficients(masses, arkr, [[0.5, 0.5]] * 20, Ts, 101325.0, 4)
    many = time.perf_counter() - t0
    print(f"   one point {one:.2f} s, 20 points {many:.2f} s: {many / one:.1f} x")


if __name__ == "__main__":
    main()
