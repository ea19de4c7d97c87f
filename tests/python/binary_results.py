"""Binary transport results: in the reduced units of the published tables, and the orders of
Maxwell molecules (force r^-5), which do not couple."""

import math

import pytest

import Viscora

K = 1.380649e-23  # J/K, the exact SI value


def reduced(result, masses, length, temperature, pressure):
    """D12, k_T, lambda and eta in units of k = T = n = m1 = 1 and `length`."""
    n = pressure / (K * temperature)
    speed = math.sqrt(K * temperature / masses[0])
    return (
        result.D12 * n * length**2 / speed,
        result.k_T,
        result.thermal_conductivity * length**2 / (K * speed),
        result.viscosity * length**2 / math.sqrt(masses[0] * K * temperature),
    )


def assert_exact_at_every_order(masses, model, x, temperature, pressure):
    """A Maxwell-molecule binary: D12 is its first approximation at every order, there is no thermal
    diffusion, and lambda and eta keep their first approximations."""
    first = Viscora.diffusion_coefficient(masses, model, x, temperature, pressure, 0)
    results = [Viscora.transport_coefficients(masses, model, x, temperature, pressure, N) for N in (1, 2, 4, 8)]
    for r in results:
        assert r.D12 == pytest.approx(first, rel=1e-15)
        assert r.k_T == 0 and r.D_T == 0
        assert r.thermal_conductivity == pytest.approx(results[0].thermal_conductivity, rel=1e-14)
        assert r.viscosity == pytest.approx(results[0].viscosity, rel=1e-14)
