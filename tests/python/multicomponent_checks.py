"""Checks shared by the K-species tests: a mixture that is a binary in disguise against the binary solver."""

import pytest

K_SI = 1.380649e-23
ROUNDING = 1e-14  # two solves of one rounded system, by two routes


def assert_two_species_agree(a, b, masses, x, temperature, pressure):
    """The fields of a two-species multicomponent result `a` are those of the binary result `b`, to rounding."""
    n = pressure / (temperature * K_SI)
    mbar = x[0] * masses[0] + x[1] * masses[1]
    assert a.maxwell_stefan[0, 1] == pytest.approx(b.D12, rel=ROUNDING)
    assert a.thermal_diffusion_ratios[0] == pytest.approx(b.k_T, rel=ROUNDING)
    assert a.thermal_conductivity == pytest.approx(b.thermal_conductivity, rel=ROUNDING)
    assert a.viscosity == pytest.approx(b.viscosity, rel=ROUNDING)
    assert mbar * a.thermal_diffusion[0] / (n * masses[0] * masses[1]) == pytest.approx(b.D_T, rel=ROUNDING)


def assert_copy_reproduces_the_binary(t, b, rel):
    """A ternary `t` whose species 3 is a copy of species 2 has the binary `b`'s fields, within rel."""
    assert t.maxwell_stefan[0, 1] == pytest.approx(b.D12, rel=rel)
    assert t.maxwell_stefan[0, 2] == pytest.approx(b.D12, rel=rel)
    assert t.thermal_diffusion_ratios[0] == pytest.approx(b.k_T, rel=rel)
    assert t.thermal_diffusion_ratios[1] + t.thermal_diffusion_ratios[2] == pytest.approx(-b.k_T, rel=rel)
    assert t.thermal_conductivity == pytest.approx(b.thermal_conductivity, rel=rel)
    assert t.viscosity == pytest.approx(b.viscosity, rel=rel)
