"""Chapman-Enskog transport coefficients of gas mixtures at any Sonine order.

The solvers take SI inputs (``viscora.amu`` and ``viscora.angstrom`` convert),
single states or arrays of them, a fixed Sonine order or ``"converged"``, and
``threads=``; see ``help(viscora.transport_coefficients)``. Mixtures of any
number of species: ``viscora.multicomponent_transport``. The native module
underneath stays importable as ``Viscora``: its mixture class ``cpp_Viscora``,
the exact arithmetic ``Fac``, ``Product``, ``ipow``, the self-check
``cpp_tests`` and the molecular models (``RigidSpheres``, ``VHS``, ``VSS``,
``InversePower``, and the central potentials ``LennardJones`` and
``TabulatedPotential``),
which the solvers take in place of the diameters, are re-exported here
unchanged.
"""

import Viscora as _Viscora
from Viscora import (VHS, VSS, Fac, InversePower, LennardJones, Product, RigidSpheres, TabulatedPotential, cpp_tests,
                     cpp_Viscora, ipow)
# Mixtures of K species: the native solver as it stands (its warnings point at the caller's line).
from Viscora import MulticomponentTransport, multicomponent_transport

from . import units
from ._grid import grid
from ._solvers import (
    Order,
    Precision,
    TransportCoefficients,
    TransportSweep,
    diffusion_coefficient,
    diffusion_system,
    thermal_conductivity,
    thermal_diffusion_ratio,
    transport_coefficients,
    viscosity,
)
from ._warn import ConvergenceWarning, PrecisionWarning, UnitWarning
from .units import amu, angstrom, atm, bar, dalton, k_B, kPa, MPa, nm, torr

__version__: str = _Viscora.__version__

__all__ = [
    "ConvergenceWarning", "Fac", "InversePower", "LennardJones", "MPa", "Order", "Precision", "PrecisionWarning", "Product",
    "RigidSpheres", "TabulatedPotential", "TransportCoefficients", "TransportSweep", "UnitWarning", "VHS", "VSS", "amu", "angstrom",
    "atm", "bar", "MulticomponentTransport", "cpp_Viscora", "cpp_tests", "dalton", "diffusion_coefficient",
    "diffusion_system", "grid", "k_B", "kPa", "ipow", "multicomponent_transport", "nm", "thermal_conductivity",
    "thermal_diffusion_ratio", "torr", "transport_coefficients", "units", "viscosity",
]
