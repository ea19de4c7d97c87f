"""Inverse-power-law molecules (force K r^-nu) in place of the diameters.

Oracles that do not share the module's code: transport values in reduced units published for a
nu = 9 mixture at N = 1 and 2 (computed by an independent velocity-space solver), the first
approximations in closed form with the published angular integrals A_l(nu), and the exact
properties of Maxwell molecules (nu = 5: no coupling between Sonine orders, collision
integrals independent of T). Then the object: checks, repr, equality and pickling.
"""

import math
import pickle

import numpy as np
import pytest

import Viscora
from binary_results import assert_exact_at_every_order, reduced

K = 1.380649e-23  # J/K, the exact SI value
M1 = 6.63e-26  # kg
L1 = 3.6e-10  # m: the reduced length (K11 / k T)^(1/(nu-1)) of the tests
T = 300.0
P = 1e5

# Published A_1(nu), A_2(nu) (30 digits, printed to 27).
ANGULAR = {
    5: (0.421940162075612619446621883, 0.436195094104807924674961549),
    9: (0.380799553347137858107517340, 0.330402972225173860827668100),
    12: (0.385620501463715164183864856, 0.315304387079654652928704566),
}


def force_constant(nu, length=L1, temperature=T):
    """K of the pair whose reduced length (K / k T)^(1/(nu-1)) is `length`."""
    return K * temperature * length ** (nu - 1)


def pair_scale(mass_1, mass_2, nu, force, temperature=T):
    """Z = 2 pi Gamma(a) (K / 2 k T)^(2/(nu-1)) (k T / 2 pi mu)^(1/2), a = 2 - 2/(nu-1)."""
    mu = mass_1 * mass_2 / (mass_1 + mass_2)
    e = 2 / (nu - 1)
    return (
        2 * math.pi * math.gamma(2 - e) * (force / (2 * K * temperature)) ** e
        * math.sqrt(K * temperature / (2 * math.pi * mu))
    )


NU9 = {
    1: (0.323340617931029, -0.0328271375797736, 0.814239287751401, 0.317587320928458),
    2: (0.323477450522463, -0.0337835063536159, 0.819439840606957, 0.318725418829662),
}


@pytest.mark.parametrize("order", [1, 2])
def test_published_values_of_a_nu_nine_mixture(order):
    k11 = force_constant(9)
    model = Viscora.InversePower(9, [[k11, 1.5 * k11], [1.5 * k11, 2 * k11]])
    masses = [M1, 2 * M1]
    got = reduced(Viscora.transport_coefficients(masses, model, [0.5, 0.5], T, P, order), masses, L1, T, P)
    assert got == pytest.approx(NU9[order], rel=2e-14)


def test_first_diffusion_coefficient_with_geometric_mean_force_constants():
    nu, masses, forces = 9.0, [M1, 3 * M1], [force_constant(9), 3 * force_constant(9)]
    model = Viscora.InversePower(nu, forces)
    n = P / (K * T)
    mu = masses[0] * masses[1] / sum(masses)
    # Omega^(1)(1) = Z f_1 a, f_1 = A_1 / 2, a = 2 - 2/(nu-1), of the pair's sqrt(K1 K2).
    omega_11 = pair_scale(*masses, nu, math.sqrt(forces[0] * forces[1])) * ANGULAR[9][0] / 2 * (2 - 2 / (nu - 1))
    first = 3 * K * T / (16 * n * mu * omega_11)
    assert Viscora.diffusion_coefficient(masses, model, [0.4, 0.6], T, P, 0) == pytest.approx(first, rel=1e-14)


@pytest.mark.parametrize("nu", [5, 9, 12])
def test_first_viscosity_of_inverse_power_molecules(nu):
    k = force_constant(nu)
    model = Viscora.InversePower(nu, [k, k])
    e = 2 / (nu - 1)
    eta = (
        5 * math.sqrt(M1 * K * T / math.pi) * (2 * K * T / k) ** e
        / (8 * ANGULAR[nu][1] * math.gamma(4 - e))
    )
    assert Viscora.viscosity([M1, M1], model, [0.5, 0.5], T, P, 1) == pytest.approx(eta, rel=1e-14)


def test_maxwell_molecules_are_exact_at_every_order():
    k11 = force_constant(5)
    model = Viscora.InversePower(5, [[k11, 1.5 * k11], [1.5 * k11, 2 * k11]])
    masses, x = [M1, 4 * M1], [0.3, 0.7]
    assert_exact_at_every_order(masses, model, x, T, P)


def test_maxwell_simple_gas_in_closed_form():
    k = force_constant(5)
    model = Viscora.InversePower(5, [k, k])
    # Omega^(2)(2) = Z f_2 (3/2)_2 of the like pair (mu = m / 2), f_2 = A_2 / 2.
    omega_22 = pair_scale(M1, M1, 5, k) * ANGULAR[5][1] / 2 * 1.5 * 2.5
    for N in (1, 3):
        r = Viscora.transport_coefficients([M1, M1], model, [0.5, 0.5], T, P, N)
        assert r.viscosity == pytest.approx(5 * K * T / (8 * omega_22), rel=1e-14)
        assert r.thermal_conductivity == pytest.approx(75 * K**2 * T / (32 * M1 * omega_22), rel=1e-14)


def test_viscosity_goes_as_t_to_the_equivalent_omega_in_a_sweep():
    # Every pair's scale goes as T^(1/2 - 2/(nu-1)): the whole system scales.
    nu, k = 9.0, force_constant(9)
    model = Viscora.InversePower(nu, [k, 2 * k])
    masses, x = [M1, 2 * M1], [0.4, 0.6]
    temperatures = np.array([200.0, 800.0])
    sweep = Viscora.transport_coefficients(masses, model, x, temperatures, P, 4)
    assert sweep.viscosity[1] / sweep.viscosity[0] == pytest.approx(4.0 ** (0.5 + 2 / (nu - 1)), rel=1e-14)
    one = Viscora.transport_coefficients(masses, model, x, 800.0, P, 4)
    assert (sweep.D12[1], sweep.k_T[1], sweep.thermal_conductivity[1], sweep.viscosity[1]) == (
        one.D12, one.k_T, one.thermal_conductivity, one.viscosity
    )


def test_converged_coefficients_of_an_inverse_power_law():
    k = force_constant(9)
    model = Viscora.InversePower(9, [k, 2 * k])
    masses, x = [M1, 2 * M1], [0.5, 0.5]
    r = Viscora.transport_coefficients(masses, model, x, T, P, "converged", rtol=1e-8)
    fixed = Viscora.transport_coefficients(masses, model, x, T, P, r.order)
    assert max(r.errors.values()) < 1e-8
    assert r.viscosity == pytest.approx(fixed.viscosity, rel=1e-7)
    # Nearer the rigid-sphere limit than the published N = 2 value, as the orders converge.
    assert reduced(r, masses, L1, T, P)[3] == pytest.approx(reduced(fixed, masses, L1, T, P)[3], rel=1e-7)


def test_design_precision_refuses_an_inverse_power_law():
    model = Viscora.InversePower(9, [1e-96, 2e-96])
    with pytest.raises(ValueError, match="diameters: precision 'design' takes rigid spheres only, got a InversePower"):
        Viscora.thermal_conductivity([M1, M1], model, [0.5, 0.5], T, P, 2, precision="design")


@pytest.mark.parametrize("nu", [3.0, 2.5, -1.0, math.inf, math.nan])
def test_nu_at_or_below_three_or_not_finite_is_refused(nu):
    with pytest.raises(ValueError, match="^nu: must be finite and above 3"):
        Viscora.InversePower(nu, [1e-96, 2e-96])


@pytest.mark.parametrize("forces", [[1e-96, 0.0], [-1e-96, 1e-96], [1e-96, math.nan], [[1e-96, math.inf], [math.inf, 1e-96]]])
def test_force_constants_not_positive_and_finite_are_refused(forces):
    with pytest.raises(ValueError, match="^force_constants: must be positive and finite"):
        Viscora.InversePower(9, forces)


def test_an_exponent_whose_integrals_converge_slowly_is_refused_naming_nu():
    # nu - 1 = 2.5 is not an integer: sin^(nu-1) is not analytic where the inner rule ends.
    model = Viscora.InversePower(3.5, [1e-96, 1e-96])
    with pytest.raises(ValueError, match="^nu: the angular integrals of nu = 3.5"):
        Viscora.diffusion_coefficient([M1, M1], model, [0.5, 0.5], T, P, 1)


def test_force_constants_of_other_than_two_species_are_refused_by_a_binary_solver():
    with pytest.raises(ValueError, match="^force_constants: the model has 3 species"):
        Viscora.viscosity([M1, M1], Viscora.InversePower(9, [1e-96, 1e-96, 1e-96]), [0.5, 0.5], T, P, 1)


def test_an_asymmetric_matrix_of_force_constants_is_refused():
    with pytest.raises(ValueError, match="^force_constants: the matrix of the pairs must be symmetric"):
        Viscora.InversePower(9, [[1e-96, 2e-96], [3e-96, 1e-96]])


def test_model_pickles_compares_and_reprs_as_built():
    for model in (Viscora.InversePower(9, [1e-96, 2e-96]), Viscora.InversePower(5.5, [[1e-96, 3e-96], [3e-96, 2e-96]])):
        again = pickle.loads(pickle.dumps(model))
        assert again == model and type(again) is Viscora.InversePower
        assert eval(repr(model), vars(Viscora)) == model
    base = Viscora.InversePower(9, [1e-96, 2e-96])
    assert base.nu == 9.0 and base.force_constants == [1e-96, 2e-96]
    for other in (Viscora.InversePower(9.5, [1e-96, 2e-96]), Viscora.InversePower(9, [1e-96, 3e-96]),
                  Viscora.VHS([3.6e-10, 2.2e-10], 0.75, 273.0)):
        assert base != other


def test_per_species_force_constants_are_the_matrix_of_their_geometric_means():
    masses, x = [M1, 2 * M1], [0.3, 0.7]
    k1, k2 = force_constant(9), 3 * force_constant(9)
    per_species = Viscora.InversePower(9, [k1, k2])
    matrix = Viscora.InversePower(9, [[k1, math.sqrt(k1 * k2)], [math.sqrt(k1 * k2), k2]])
    assert Viscora.transport_coefficients(masses, per_species, x, T, P, 2) == (
        Viscora.transport_coefficients(masses, matrix, x, T, P, 2)
    )
