"""Binary transport results in the reduced units of the published tables."""

import math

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
