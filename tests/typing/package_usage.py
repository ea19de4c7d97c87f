"""A user's script of the package: the README's examples, sweeps included.

Both type checkers must accept it as it is (tests/python/test_types.py runs
mypy --strict and basedpyright, strict, against the installed package). The
lines marked `type: ignore` in misuses() are calls that the checkers must
reject: both report an ignore comment that suppresses nothing.
"""
from typing import Dict, Optional, Tuple

import numpy as np
import numpy.typing as npt

import viscora

masses = [4.002602 * viscora.amu, 39.948 * viscora.amu]
diameters = [2.18 * viscora.angstrom, 3.64 * viscora.angstrom]
x = [0.5, 0.5]
ar_he = viscora.VHS([4.17e-10, 2.33e-10], [0.81, 0.66], 273.0)
d_vhs: float = viscora.diffusion_coefficient([39.948 * viscora.amu, 4.002602 * viscora.amu], ar_he, x, 500.0, 1e5, 8)

d0: float = viscora.diffusion_coefficient(masses, diameters, x, 300.0, 1 * viscora.bar, 0)
d20: float = viscora.diffusion_coefficient(masses, diameters, x, 300.0, 1e5, 20, threads=4)
t = viscora.transport_coefficients(masses, diameters, x, 300.0, 1e5, 20)
every: Tuple[float, float, float, float, float] = (t.D12, t.D_T, t.k_T, t.alpha_T, t.thermal_conductivity)
eta: Optional[float] = t.viscosity
c = viscora.transport_coefficients(masses, diameters, x, 300.0, 1e5, "converged", rtol=1e-8, max_order=200)
order: int = c.order
errors: Optional[Dict[str, float]] = c.errors
k_t: float = viscora.thermal_diffusion_ratio(masses, diameters, x, 300.0, 1e5, "converged")

x1 = np.linspace(0, 1, 11)
fractions: npt.NDArray[np.float64] = np.stack([x1, 1 - x1], 1)  # annotated: older numpy types stack as Any
s = viscora.transport_coefficients(masses, diameters, fractions, 300.0, 1e5, 20)
shape: Tuple[int, ...] = s.D12.shape
temperatures = np.linspace(200.0, 800.0, 4)
lam: npt.NDArray[np.float64] = viscora.thermal_conductivity(masses, diameters, x, temperatures, 1e5, 10)
etas: npt.NDArray[np.float64] = viscora.viscosity(masses, diameters, x, 300.0, [1e5, 2e5], 10)
d12s: npt.NDArray[np.float64] = viscora.diffusion_coefficient(masses, diameters, [[0.2, 0.8], [0.4, 0.6]], 300.0,
                                                              1e5, "converged")
A, delta = viscora.diffusion_system(masses, diameters, x, 300.0, 1e5, 20, precision="design")
size: int = A.shape[0] + delta.shape[0]
frame = viscora.grid(masses, diameters, [[0.2, 0.8], [0.5, 0.5]], [300.0, 500.0], 1e5, "converged",
                     executor=None, path="grid.csv")
rows: int = len(frame)
mixture = viscora.cpp_Viscora(masses, [[2.18e-10, 2.91e-10], [2.91e-10, 3.64e-10]], x, 300.0, 1e5, 5)
print(rows, d_vhs, d0, d20, every, eta, order, errors, k_t, shape, lam, etas, d12s, size, mixture.A_matrix[0][0])
print(s.errors)


def misuses() -> None:
    """Calls that raise at run time; never called."""
    viscora.diffusion_coefficient(masses, diameters, x, 300.0, 1e5, 3, precision="fast")  # type: ignore
    viscora.transport_coefficients(masses, diameters, x, 300.0, 1e5, "convergd")  # type: ignore
    viscora.viscosity(masses, diameters, x, 300.0, 1e5, 3, precision="design")  # type: ignore
    viscora.diffusion_coefficient(masses, diameters, x, 300.0, 1e5, 3.0)  # type: ignore
    viscora.diffusion_system(masses, diameters, x, 300.0, 1e5, "converged")  # type: ignore
    bad: float = viscora.diffusion_coefficient(masses, diameters, x, temperatures, 1e5, 3)  # type: ignore
    sweep_d12: float = s.D12  # type: ignore
    print(bad, sweep_d12)
