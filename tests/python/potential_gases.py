"""The gases of the central-potential tests: an argon-krypton binary in SI units, its Lennard-Jones
parameters, and an inverse power sampled as a table (with the force constant of its closed form)."""

import numpy as np

import Viscora

K_B = 1.380649e-23  # J/K
AMU = 1.66053906660e-27  # kg
T = 300.0
P = 101325.0
MASSES = [39.948 * AMU, 83.798 * AMU]  # argon, krypton
X = [0.4, 0.6]
EPS, SIGMA = [119.8 * K_B, 164.0 * K_B], [3.405e-10, 3.65e-10]
TERNARY_MASSES = [20.18 * AMU, 39.948 * AMU, 83.798 * AMU]  # neon, argon, krypton

LENGTH = 3.2e-10  # m: where the tabulated inverse power equals k T
NU = 9  # force exponent: V = kappa r^-(nu - 1)


def inverse_power_table(nu=NU, length=LENGTH, knots=24):
    """V(r) = k T (length / r)^(nu - 1) at knots spaced evenly in ln r, and its force constant."""
    n = nu - 1
    r = np.geomspace(0.4 * length, 4 * length, knots)
    V = K_B * T * (length / r) ** n
    force = n * K_B * T * length**n  # K of the force K r^-nu
    return Viscora.TabulatedPotential(r, V), force
