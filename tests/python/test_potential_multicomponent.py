"""K-species mixtures whose pairs interact through central potentials.

Oracles: the binary potential route (a K = 2 mixture, and a species duplicated, is the binary
mixture), and the closed-form InversePower model of the K-species systems, which a tabulated
inverse power reproduces order by order. Every comparison is within the stated errors.
"""

import math
import warnings

import numpy as np
import pytest

import Viscora

from potential_gases import EPS, MASSES, NU, P, SIGMA, T, TERNARY_MASSES, X, inverse_power_table

FIELDS = ("maxwell_stefan", "diffusion_matrix", "multicomponent_diffusion", "thermal_diffusion_ratios",
          "thermal_diffusion", "thermal_conductivity", "thermal_conductivity_zero_forces", "viscosity")


def within(value, reference, *relative_errors):
    """|value - reference| within the stated relative errors of value (and of reference), plus rounding."""
    allowed = sum(relative_errors) * abs(reference) + 1e-13 * abs(reference)
    return abs(value - reference) <= allowed


# The binary's fields and the K = 2 components that are the same coefficient.
BINARY = [("D12", lambda m: m.maxwell_stefan[0, 1], "maxwell_stefan", (0, 1)),
          ("k_T", lambda m: m.thermal_diffusion_ratios[0], "thermal_diffusion_ratios", (0,)),
          ("thermal_conductivity", lambda m: m.thermal_conductivity, "thermal_conductivity", ()),
          ("viscosity", lambda m: m.viscosity, "viscosity", ())]


@pytest.mark.numerics
@pytest.mark.parametrize("order", [1, 4])
def test_two_species_agree_with_the_binary_potential_route_within_the_stated_errors(order):
    lj = Viscora.LennardJones(EPS, SIGMA)
    binary = Viscora.transport_coefficients(MASSES, lj, X, T, P, order)
    mixture = Viscora.multicomponent_transport(MASSES, lj, X, T, P, order)
    for field, read, name, index in BINARY:
        stated = float(np.asarray(mixture.errors[name])[index])
        assert 0 < stated < 1e-6, field
        assert within(read(mixture), getattr(binary, field), stated, binary.errors[field]), field


@pytest.mark.numerics
def test_a_duplicated_species_reproduces_the_binary():
    # Species 2 a copy of species 1 with its mole fraction split: the binary mixture of 0 and 1.
    lj3 = Viscora.LennardJones([EPS[0], EPS[1], EPS[1]], [SIGMA[0], SIGMA[1], SIGMA[1]])
    masses3 = MASSES + [MASSES[1]]
    binary = Viscora.transport_coefficients(MASSES, Viscora.LennardJones(EPS, SIGMA), X, T, P, 3)
    split = Viscora.multicomponent_transport(masses3, lj3, [0.4, 0.25, 0.35], T, P, 3)
    e = split.errors
    for k in (1, 2):
        assert within(split.maxwell_stefan[0, k], binary.D12, e["maxwell_stefan"][0, k], binary.errors["D12"])
    kT = split.thermal_diffusion_ratios
    assert within(kT[0], binary.k_T, e["thermal_diffusion_ratios"][0], binary.errors["k_T"])
    assert abs(kT[0] + kT[1] + kT[2]) < 1e-15
    for field in ("thermal_conductivity", "viscosity"):
        assert within(getattr(split, field), getattr(binary, field), e[field], binary.errors[field]), field


def tabulated_against_closed(x, order):
    """Three species through the tabulated inverse power and through its closed-form model: the route's
    result, and by field its values, the closed form's, the route's stated errors and where the closed
    form is finite."""
    table, force = inverse_power_table()
    route = Viscora.multicomponent_transport(TERNARY_MASSES, table, x, T, P, order)
    closed = Viscora.multicomponent_transport(TERNARY_MASSES, Viscora.InversePower(NU, [force] * 3), x, T, P, order)
    fields = []
    for field in FIELDS:
        reference = np.asarray(getattr(closed, field))
        fields.append((field, np.asarray(getattr(route, field)), reference, np.asarray(route.errors[field]),
                       np.isfinite(reference)))
    return route, fields


@pytest.mark.numerics
@pytest.mark.parametrize("order", [1, 2, 3, 4])
def test_tabulated_inverse_power_reproduces_the_closed_form_model_for_three_species(order):
    _, fields = tabulated_against_closed([0.2, 0.5, 0.3], order)
    for field, value, reference, stated, finite in fields:
        assert np.all(stated[finite] < 1e-9), field
        assert np.all(np.abs(value[finite] - reference[finite]) <= (stated[finite] + 1e-13) * np.abs(reference[finite]) +
                      1e-30), field


@pytest.mark.numerics
def test_converged_warns_when_rtol_is_out_of_reach():
    table, _ = inverse_power_table()
    masses = TERNARY_MASSES
    with pytest.warns(Viscora.ConvergenceWarning):
        r = Viscora.multicomponent_transport(masses, table, [0.2, 0.5, 0.3], T, P, "converged", rtol=1e-15,
                                             max_order=4)
    assert r.order == 4
    assert np.nanmax(r.errors["viscosity"]) > 1e-15
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        met = Viscora.multicomponent_transport(masses, table, [0.2, 0.5, 0.3], T, P, "converged", rtol=1e-4,
                                               max_order=12)
    assert max(np.nanmax(np.asarray(v)) for v in met.errors.values()) <= 1e-4


@pytest.mark.numerics
def test_a_vanishing_species_gives_the_closed_form_limit_with_finite_errors():
    route, fields = tabulated_against_closed([0.5, 0.5, 0.0], 2)
    for field, value, reference, stated, finite in fields:
        assert np.array_equal(np.isfinite(value), finite), field
        assert np.all(np.isfinite(stated[finite]) & (stated[finite] < 1e-9)), field
        assert np.all(np.abs(value[finite] - reference[finite]) <= 1e-13 * np.abs(reference[finite]) + 1e-30), field
    assert route.errors["maxwell_stefan"][0, 2] > 0  # the trace's pairs carry their errors too
