"""Pairs through central potentials: figures by order, with their stated errors, and timings.

  1. An argon-krypton Lennard-Jones binary (Lorentz-Berthelot) at 300 K, x = 0.5: order="converged"
     at rtol 1e-8 with its time, from no kept tables (run first).
  2. An argon-like Lennard-Jones gas (eps/k = 119.8 K, sigma = 3.405 A, 39.948 u) at 300 K:
     eta and lambda by order, each with its stated error.
  3. The argon-krypton binary: every coefficient at fixed orders.
  4. A temperature sweep of the binary at a fixed order (20 points) against one point, both on 8 threads.
  5. An argon-krypton-xenon mixture, x = (0.3, 0.3, 0.4), 300 K: order="converged" at rtol 1e-8.

Usage: python benchmarks/potentials_bench.py [--orders 1,2,4,8] [--parts 12345]
"""
import argparse
import time
import warnings

import numpy as np

import viscora

K_B, AMU = 1.380649e-23, 1.66053906660e-27
AR = (119.8 * K_B, 3.405e-10, 39.948 * AMU)
KR = (164.0 * K_B, 3.65e-10, 83.798 * AMU)
XE = (229.0 * K_B, 4.055e-10, 131.29 * AMU)
ARKR = viscora.LennardJones([AR[0], KR[0]], [AR[1], KR[1]])
MASSES = [AR[2], KR[2]]
FIELDS = ["D12", "k_T", "thermal_conductivity", "viscosity"]
SWEEP_THREADS = 8  # both calls alike, whatever the load (the automatic count follows the idle CPUs)


def timed(call):
    t0 = time.perf_counter()
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        result = call()
    return result, time.perf_counter() - t0, bool(caught)


def converged_binary(orders):
    print("1. argon-krypton, Lorentz-Berthelot, 300 K, 1 atm, x = 0.5")
    r, dt, warned = timed(lambda: viscora.transport_coefficients(MASSES, ARKR, [0.5, 0.5], 300.0, 101325.0,
                                                                 "converged", rtol=1e-8))
    print(f"   converged, rtol 1e-8: order {r.order}, {dt:.1f} s, warned: {warned}")
    for f in FIELDS:
        print(f"   {f:>22} {getattr(r, f):.15e}  error {r.errors[f]:.1e}")


def argon(orders):
    print("\n2. argon-like Lennard-Jones gas at 300 K, 1 atm")
    gas = viscora.LennardJones([AR[0], AR[0]], [AR[1], AR[1]])
    print(f"{'N':>3} {'eta (Pa s)':>22} {'error':>9} {'lambda (W/(m K))':>22} {'error':>9} {'s':>6}")
    for n in orders:
        r, dt, _ = timed(lambda: viscora.transport_coefficients([AR[2], AR[2]], gas, [0.5, 0.5], 300.0, 101325.0, n))
        print(f"{n:>3} {r.viscosity:22.15e} {r.errors['viscosity']:9.1e} {r.thermal_conductivity:22.15e} "
              f"{r.errors['thermal_conductivity']:9.1e} {dt:6.2f}")


def fixed_binary(orders):
    print("\n3. argon-krypton at fixed orders")
    print(f"{'N':>3} " + " ".join(f"{f:>22} {'err':>8}" for f in FIELDS) + f" {'s':>6}")
    for n in orders:
        r, dt, _ = timed(lambda: viscora.transport_coefficients(MASSES, ARKR, [0.5, 0.5], 300.0, 101325.0, n))
        print(f"{n:>3} " + " ".join(f"{getattr(r, f):22.15e} {r.errors[f]:8.1e}" for f in FIELDS) + f" {dt:6.2f}")


def sweep(orders):
    print(f"\n4. temperature sweep of the binary at N = 4, threads={SWEEP_THREADS}: 20 points against one")
    Ts = np.linspace(200.0, 2000.0, 20)
    _, one, _ = timed(lambda: viscora.transport_coefficients(MASSES, ARKR, [0.5, 0.5], 250.0, 101325.0, 4,
                                                             threads=SWEEP_THREADS))
    _, many, _ = timed(lambda: viscora.transport_coefficients(MASSES, ARKR, [[0.5, 0.5]] * 20, Ts, 101325.0, 4,
                                                              threads=SWEEP_THREADS))
    print(f"   one point {one:.2f} s, 20 points {many:.2f} s: {many / one:.1f} x")


def ternary(orders):
    print("\n5. argon-krypton-xenon, Lorentz-Berthelot, x = (0.3, 0.3, 0.4), 300 K, 1 atm")
    model = viscora.LennardJones([AR[0], KR[0], XE[0]], [AR[1], KR[1], XE[1]])
    r, dt, warned = timed(lambda: viscora.multicomponent_transport([AR[2], KR[2], XE[2]], model, [0.3, 0.3, 0.4],
                                                                   300.0, 101325.0, "converged", rtol=1e-8))
    print(f"   converged, rtol 1e-8: order {r.order}, {dt:.1f} s, warned: {warned}")
    for f in ("maxwell_stefan", "thermal_diffusion_ratios", "thermal_conductivity", "viscosity"):
        print(f"   {f:>26} largest error {np.nanmax(np.asarray(r.errors[f])):.1e}")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--orders", default="1,2,3,4,6,8")
    ap.add_argument("--parts", default="12345")
    args = ap.parse_args()
    orders = [int(n) for n in args.orders.split(",")]
    for digit, part in zip("12345", (converged_binary, argon, fixed_binary, sweep, ternary)):
        if digit in args.parts:
            part(orders)


if __name__ == "__main__":
    main()
