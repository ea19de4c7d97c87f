"""Units, as factors to SI: ``4.002602 * viscora.amu`` is helium's mass in kg.

The values are the exact SI definitions or CODATA 2018, the same as
``scipy.constants``.
"""

amu = 1.66053906660e-27  #: kg, the unified atomic mass unit (dalton)
dalton = amu
angstrom = 1e-10  #: m
nm = 1e-9  #: m
bar = 1e5  #: Pa
atm = 101325.0  #: Pa, the standard atmosphere
torr = atm / 760  #: Pa
kPa = 1e3  #: Pa
MPa = 1e6  #: Pa
k_B = 1.380649e-23  #: J/K, the exact SI Boltzmann constant

__all__ = ["amu", "dalton", "angstrom", "nm", "bar", "atm", "torr", "kPa", "MPa", "k_B"]
