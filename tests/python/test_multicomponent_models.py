"""Molecular models in place of the diameters of a K-species mixture: the binary solvers' values
at K = 2, a duplicated species, Maxwell molecules (no coupling between Sonine orders) and the
refusal of a model of another species count."""

import numpy as np
import pytest

import Viscora
from multicomponent_checks import ROUNDING, assert_copy_reproduces_the_binary, assert_two_species_agree

# Checks of the module's numbers, which do not depend on the interpreter: CI runs them once.
pytestmark = pytest.mark.numerics

T, P = 300.0, 1e5
M1, D1 = 6.63e-26, 3.6e-10

BINARY_MODELS = {
    "VHS": Viscora.VHS([D1, 1.5 * D1], [0.70, 0.80], T / 2),
    "VSS": Viscora.VSS([D1, 2 * D1], 0.75, [1.4, 1.6], T),
    "IPL-nu-9": Viscora.InversePower(9, [[1e-100, 1.5e-100], [1.5e-100, 2e-100]]),
}


@pytest.mark.parametrize("order", [1, 2, 5])
@pytest.mark.parametrize("name", list(BINARY_MODELS))
def test_two_species_with_a_model_agree_with_the_binary_solver(name, order):
    masses, x, model = [M1, 4 * M1], [0.3, 0.7], BINARY_MODELS[name]
    a = Viscora.multicomponent_transport(masses, model, x, T, P, order)
    b = Viscora.transport_coefficients(masses, model, x, T, P, order)
    assert_two_species_agree(a, b, masses, x, T, P)


DUPLICATED = {  # the binary's model, and the same with species 3 a copy of species 2
    "VHS": (Viscora.VHS([D1, 2 * D1], [0.7, 0.8], 273.0), Viscora.VHS([D1, 2 * D1, 2 * D1], [0.7, 0.8, 0.8], 273.0)),
    "IPL-nu-9": (Viscora.InversePower(9, [1e-100, 3e-100]), Viscora.InversePower(9, [1e-100, 3e-100, 3e-100])),
}


@pytest.mark.parametrize("order", [1, 4])
@pytest.mark.parametrize("name", list(DUPLICATED))
def test_a_duplicated_species_with_its_model_reproduces_the_binary(name, order):
    masses, x = [M1, 10 * M1], [0.5, 0.5]
    two, three = DUPLICATED[name]
    b = Viscora.transport_coefficients(masses, two, x, T, P, order)
    t = Viscora.multicomponent_transport([M1, 10 * M1, 10 * M1], three, [0.5, 0.3, 0.2], T, P, order)
    assert_copy_reproduces_the_binary(t, b, ROUNDING)


def test_maxwell_molecules_ternary_decouples_the_sonine_orders():
    masses, x = [M1, 4 * M1, 10 * M1], [0.2, 0.3, 0.5]
    model = Viscora.VHS([D1, 1.2 * D1, 1.7 * D1], 1.0, 273.0)
    first = Viscora.multicomponent_transport(masses, model, x, T, P, 0)
    for order in (1, 3, 6):
        r = Viscora.multicomponent_transport(masses, model, x, T, P, order)
        assert r.maxwell_stefan == pytest.approx(first.maxwell_stefan, rel=1e-14, nan_ok=True)
        assert r.diffusion_matrix == pytest.approx(first.diffusion_matrix, rel=1e-14, nan_ok=True)
        assert all(k == 0 for k in r.thermal_diffusion_ratios)


def test_a_pair_of_own_omega_enters_its_own_scale():
    # One pair of a ternary with another omega: its first Maxwell-Stefan coefficient goes as
    # 1 / Z, Z of (T_ref / T)^(omega - 1/2); the other pairs keep the rigid-sphere value.
    masses, x, d = [M1, 4 * M1, 10 * M1], [0.2, 0.3, 0.5], [D1, 1.2 * D1, 1.7 * D1]
    omega = [[0.5, 0.5, 0.5], [0.5, 0.5, 0.8], [0.5, 0.8, 0.5]]
    rigid = Viscora.multicomponent_transport(masses, Viscora.RigidSpheres(d), x, T, P, 0)
    for T_ref in (T, 2 * T):
        r = Viscora.multicomponent_transport(masses, Viscora.VHS(d, omega, T_ref), x, T, P, 0)
        assert r.maxwell_stefan[0, 1] == pytest.approx(rigid.maxwell_stefan[0, 1], rel=ROUNDING)
        assert r.maxwell_stefan[0, 2] == pytest.approx(rigid.maxwell_stefan[0, 2], rel=ROUNDING)
        if T_ref == T:
            base = r.maxwell_stefan[1, 2]
        else:
            assert r.maxwell_stefan[1, 2] == pytest.approx(base / 2 ** (0.8 - 0.5), rel=ROUNDING)
    assert base != pytest.approx(rigid.maxwell_stefan[1, 2], rel=1e-3)


@pytest.mark.parametrize("model", [
    Viscora.VHS([D1, D1], 0.7, T),
    Viscora.RigidSpheres([D1, D1, D1, D1]),
    Viscora.VSS([D1, D1], 0.7, 1.4, T),
], ids=["VHS-2", "RigidSpheres-4", "VSS-2"])
def test_a_model_of_another_species_count_is_refused(model):
    with pytest.raises(ValueError, match="diameters"):
        Viscora.multicomponent_transport([M1, 2 * M1, 3 * M1], model, [0.2, 0.3, 0.5], T, P, 1)


def test_a_rigid_sphere_model_is_bit_identical_to_the_matrix():
    masses, x = [M1, 4 * M1, 10 * M1], [0.2, 0.3, 0.5]
    d = [[D1, 1.1 * D1, 1.35 * D1], [1.1 * D1, 1.2 * D1, 1.45 * D1], [1.35 * D1, 1.45 * D1, 1.7 * D1]]
    a = Viscora.multicomponent_transport(masses, d, x, T, P, 4)
    for model in (Viscora.RigidSpheres(d), Viscora.VHS(d, 0.5, 123.0), Viscora.VSS(d, 0.5, 1.0, 123.0)):
        b = Viscora.multicomponent_transport(masses, model, x, T, P, 4)
        assert b.viscosity == a.viscosity and b.thermal_conductivity == a.thermal_conductivity
        assert np.array_equal(b.maxwell_stefan, a.maxwell_stefan, equal_nan=True)
        assert np.array_equal(b.thermal_diffusion_ratios, a.thermal_diffusion_ratios)
        assert np.array_equal(b.diffusion_matrix, a.diffusion_matrix, equal_nan=True)
