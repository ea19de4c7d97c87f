"""Seconds to assemble the accurate systems of molecular models against rigid spheres of the same order.

    python benchmarks/models_bench.py [--orders 10,20,40,82] [--repeat 3]

Each figure is the best of --repeat calls on all cores, for argon-helium at x1 = 0.5 with the
usual reference diameters: diffusion_system (the diffusion system) and viscosity (the viscosity
system and its solve). Each model's columns give its seconds and their ratio to rigid spheres of
the reference diameters. omega = 0.81 and alpha = 1.4 are doubles with 52-bit fractions, the
costliest exact rationals; omega = 0.75 is a short one. "IPL 9" is inverse-power-law
molecules of nu = 9 (the index omega = 0.75) with force constants k T_ref d_ref^8: its first
call at an order includes the angular integrals, which the process keeps for later calls
(best of --repeat).
"""

import argparse
import os

import Viscora
from accurate_bench import best  # the same timing

AMU = 1.66053906660e-27
MASSES = [39.948 * AMU, 4.002602 * AMU]
D_REF = [4.17e-10, 2.33e-10]
FRACTIONS = [0.5, 0.5]
T, P = 300.0, 1e5
MODELS = {
    "rigid": Viscora.RigidSpheres(D_REF),
    "VHS 0.75": Viscora.VHS(D_REF, 0.75, 273.0),
    "VHS Ar-He": Viscora.VHS(D_REF, [0.81, 0.66], 273.0),
    "VSS 0.81/1.4": Viscora.VSS(D_REF, 0.81, 1.4, 273.0),
    "IPL 9": Viscora.InversePower(9, [1.380649e-23 * 273.0 * d**8 for d in D_REF]),
}
FIRST_CALLS = ("IPL 9",)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--orders", default="10,20,40,82")
    parser.add_argument("--repeat", type=int, default=3)
    args = parser.parse_args()
    orders = [int(v) for v in args.orders.split(",")]
    print(f"cores: {os.cpu_count()}, best of {args.repeat}")
    for what, call in (
        ("diffusion system", lambda m, N: Viscora.diffusion_system(MASSES, m, FRACTIONS, T, P, N)),
        ("viscosity", lambda m, N: Viscora.viscosity(MASSES, m, FRACTIONS, T, P, N)),
    ):
        print(what)
        names = list(MODELS) + [f"{name} first" for name in FIRST_CALLS]
        print(f"{'N':>3} " + " ".join(f"{name:>20}" for name in names))
        for N in orders:
            rigid = best(lambda: call(MODELS["rigid"], N), args.repeat)
            first = {name: best(lambda: call(MODELS[name], N), 1) for name in FIRST_CALLS}
            cells = []
            for name, model in MODELS.items():
                s = rigid if name == "rigid" else best(lambda: call(model, N), args.repeat)
                cells.append(f"{s:9.3f} s x{s / rigid:5.2f}   ")
            for name in FIRST_CALLS:
                cells.append(f"{first[name]:9.3f} s x{first[name] / rigid:5.2f}   ")
            print(f"{N:>3} " + " ".join(f"{c:>20}" for c in cells), flush=True)


if __name__ == "__main__":
    main()
