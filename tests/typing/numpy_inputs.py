"""A user's script that passes numpy arrays where the module takes numbers.

Both type checkers must accept it as it is: tests/python/test_types.py runs
mypy --strict and basedpyright, strict, on it against the installed stub. The
lines marked `type: ignore` in misuses() are calls that the checkers must
still reject: both report an ignore comment that suppresses nothing, so a
stub that grew too lax fails.
"""
from typing import List

import numpy as np
import numpy.typing as npt

import Viscora

AMU = 1.66053906660e-27  # kg

masses: npt.NDArray[np.float64] = np.array([4.002602, 39.948]) * AMU
diameters = np.array([[2.18e-10, 2.91e-10], [2.91e-10, 3.64e-10]])
fractions = np.linspace(0.5, 0.5, 2)

d12: float = Viscora.diffusion_coefficient(masses, diameters, fractions, 300.0, 1e5, 3)
matrix, delta = Viscora.diffusion_system(masses, list(diameters), [0.5, 0.5], 300.0, 1e5, 2, precision="design")
every = Viscora.transport_coefficients(masses, diameters, fractions, temperature=300.0, pressure=1e5, order=2)
k_t: float = Viscora.thermal_diffusion_ratio(masses.astype(np.float32), diameters, fractions, 300.0, 1e5, 1)
conductivity: float = Viscora.thermal_conductivity(np.array([4, 40]) * AMU, diameters, fractions, 300.0, 1e5, 1)

mixture = Viscora.cpp_Viscora(masses, diameters, fractions, 300.0, 1e5, 2)
rows: List[List[float]] = mixture.A_matrix
restored = Viscora.cpp_Viscora(*mixture.__getstate__())
version: str = Viscora.__version__
print(d12, matrix.shape, delta.shape, every.alpha_T, k_t, conductivity, rows[0][0], restored, version)



def misuses() -> None:
    """Calls that raise TypeError at run time; never called."""
    Viscora.diffusion_coefficient("He-Ar", diameters, fractions, 300.0, 1e5, 3)  # type: ignore[arg-type]
    Viscora.diffusion_coefficient(masses, diameters, 0.5, 300.0, 1e5, 3)  # type: ignore[arg-type]
    Viscora.cpp_Viscora(masses, diameters, fractions, 300.0, 1e5, N=2)  # type: ignore[call-arg]
