"""Molecular models in place of the diameters: variable hard and soft spheres.

Oracles that do not share the module's code: transport values in reduced units published for
three model mixtures at N = 1 and 2 (computed by an independent velocity-space solver), the
first approximations in closed form (Bird's variable-hard-sphere viscosity and its soft-sphere
analogue, the first diffusion coefficient of any separable model), the exact properties of
Maxwell molecules (omega = 1: no coupling between Sonine orders), and rigid spheres recovered
bit for bit. Then the objects themselves: checks, repr, equality and pickling.
"""

import math
import pickle

import numpy as np
import pytest

import Viscora
from binary_results import assert_exact_at_every_order, reduced

# Checks of the module's numbers, which do not depend on the interpreter: CI runs them once.
pytestmark = pytest.mark.numerics

K = 1.380649e-23  # J/K, the exact SI value
M1 = 6.63e-26  # kg
D1 = 3.6e-10  # m
T = 300.0
P = 1e5


# name: (masses, model, x1, {N: (D12, k_T, lambda, eta)}) in reduced units.
PUBLISHED = {
    "hard-spheres": (
        [M1, 4 * M1],
        Viscora.VHS([D1, 1.5 * D1], [0.70, 0.80], T / 2),
        0.3,
        {
            1: (0.147381905834707, -0.050701756228666, 0.322541754794648, 0.250853640429976),
            2: (0.147619605721897, -0.0528623773363663, 0.325105275169897, 0.251569055756787),
        },
    ),
    "soft-spheres": (
        [M1, 10 * M1],
        Viscora.VSS([D1, 2 * D1], 0.75, [1.4, 1.6], T),
        0.5,
        {
            1: (0.10109215338485, -0.0805387953876716, 0.223859046301706, 0.186155512708433),
            2: (0.101306099197414, -0.0846552707444054, 0.227234901561301, 0.186935363557077),
        },
    ),
}


@pytest.mark.parametrize("order", [1, 2])
@pytest.mark.parametrize("name", list(PUBLISHED))
def test_published_values_of_model_mixtures(name, order):
    masses, model, x1, values = PUBLISHED[name]
    got = reduced(Viscora.transport_coefficients(masses, model, [x1, 1 - x1], T, P, order), masses, D1, T, P)
    assert got == pytest.approx(values[order], rel=2e-14)


def pair_scale(mass_1, mass_2, d, omega, T_ref, temperature=T):
    """Z = pi d^2 (T_ref / T)^(omega - 1/2) (k T / 2 pi mu)^(1/2) of one pair."""
    mu = mass_1 * mass_2 / (mass_1 + mass_2)
    return math.pi * d**2 * (T_ref / temperature) ** (omega - 0.5) * math.sqrt(K * temperature / (2 * math.pi * mu))


@pytest.mark.parametrize("alpha", [1.0, 1.4, 2.0])
@pytest.mark.parametrize("omega", [0.5, 0.75, 1.0])
def test_first_diffusion_coefficient_of_a_separable_model(omega, alpha):
    masses, d2, T_ref = [M1, 3 * M1], 1.3 * D1, 200.0
    model = Viscora.VSS([D1, d2], omega, alpha, T_ref)
    n = P / (K * T)
    mu = masses[0] * masses[1] / sum(masses)
    # Omega^(1)(1) = Z f_1 a with f_1 = 1 / (alpha + 1), a = 5/2 - omega.
    omega_11 = pair_scale(*masses, (D1 + d2) / 2, omega, T_ref) / (alpha + 1) * (2.5 - omega)
    first = 3 * K * T / (16 * n * mu * omega_11)
    assert Viscora.diffusion_coefficient(masses, model, [0.4, 0.6], T, P, 0) == pytest.approx(first, rel=1e-14)


def simple_gas(model_of):
    """A binary mixture of one species twice is the simple gas."""
    return [M1, M1], model_of([D1, D1]), [0.5, 0.5]


@pytest.mark.parametrize("ratio", [1.0, 2.0])
@pytest.mark.parametrize("omega", [0.5, 0.75, 0.81, 1.0])
def test_bird_first_viscosity_of_hard_spheres(omega, ratio):
    T_ref = T / ratio
    masses, model, x = simple_gas(lambda d: Viscora.VHS(d, omega, T_ref))
    bird = (
        15 * math.sqrt(math.pi * M1 * K * T_ref) / (2 * math.pi * D1**2 * (5 - 2 * omega) * (7 - 2 * omega))
        * ratio**omega
    )
    assert Viscora.viscosity(masses, model, x, T, P, 1) == pytest.approx(bird, rel=1e-14)


# 1e-6, the smallest alpha taken: nearly every collision scatters straight back, eta grows as 1/alpha
# and the solve keeps about 1e-10 of it.
@pytest.mark.parametrize("alpha, rel", [(1.4, 1e-14), (1.6, 1e-14), (2.0, 1e-14), (1e-6, 1e-10)])
def test_first_viscosity_of_soft_spheres(alpha, rel):
    omega, T_ref = 0.74, 273.0
    masses, model, x = simple_gas(lambda d: Viscora.VSS(d, omega, alpha, T_ref))
    eta = (
        5 * (alpha + 1) * (alpha + 2) * math.sqrt(M1 * K * T / math.pi)
        / (4 * alpha * (5 - 2 * omega) * (7 - 2 * omega) * D1**2)
        * (T / T_ref) ** (omega - 0.5)
    )
    assert Viscora.viscosity(masses, model, x, T, P, 1) == pytest.approx(eta, rel=rel)


@pytest.mark.parametrize("omega, ratio", [(0.5, 1.016033792181), (0.75, 1.003954912781), (0.81, 1.002279204302)])
def test_simple_gas_viscosity_at_order_eight_over_the_first(omega, ratio):
    masses, model, x = simple_gas(lambda d: Viscora.VHS(d, omega, 273.0))
    eta = [Viscora.viscosity(masses, model, x, T, P, N) for N in (1, 8)]
    assert eta[1] / eta[0] == pytest.approx(ratio, abs=2e-12)


MAXWELL = {
    "hard-spheres": lambda d: Viscora.VHS(d, 1.0, 273.0),
    "soft-spheres": lambda d: Viscora.VSS(d, 1.0, 1.5, 273.0),
}


@pytest.mark.parametrize("name", list(MAXWELL))
def test_maxwell_molecules_are_exact_at_every_order(name):
    masses, model, x = [M1, 4 * M1], MAXWELL[name]([D1, 1.2 * D1]), [0.3, 0.7]
    assert_exact_at_every_order(masses, model, x, T, P)


@pytest.mark.parametrize("name", list(MAXWELL))
def test_maxwell_simple_gas_in_closed_form(name):
    masses, model, x = simple_gas(MAXWELL[name])
    alpha = 1.0 if name == "hard-spheres" else 1.5
    f_2 = 2 * alpha / ((alpha + 1) * (alpha + 2))
    # Omega^(2)(2) = Z f_2 (3/2)_2 of the like pair (mu = m / 2).
    omega_22 = pair_scale(M1, M1, D1, 1.0, 273.0) * f_2 * 1.5 * 2.5
    for N in (1, 3):
        r = Viscora.transport_coefficients(masses, model, x, T, P, N)
        assert r.viscosity == pytest.approx(5 * K * T / (8 * omega_22), rel=1e-14)
        assert r.thermal_conductivity == pytest.approx(75 * K**2 * T / (32 * M1 * omega_22), rel=1e-14)


RIGID = [[3.6e-10, 2.9e-10], [2.9e-10, 2.2e-10]]
RIGID_MODELS = {
    "RigidSpheres": Viscora.RigidSpheres(RIGID),
    "VHS-at-T": Viscora.VHS(RIGID, 0.5, T),
    "VHS-elsewhere": Viscora.VHS(RIGID, [0.5, 0.5], 1234.5),
    "VSS": Viscora.VSS(RIGID, 0.5, 1.0, 77.0),
}


@pytest.mark.parametrize("name", list(RIGID_MODELS))
def test_rigid_spheres_are_recovered_bit_for_bit(name):
    masses, x = [6.63e-26, 6.646e-27], [0.3, 0.7]
    for N in (1, 5):
        assert Viscora.transport_coefficients(masses, RIGID_MODELS[name], x, T, P, N) == (
            Viscora.transport_coefficients(masses, RIGID, x, T, P, N)
        )
    A, delta = Viscora.diffusion_system(masses, RIGID_MODELS[name], x, T, P, 3)
    A0, delta0 = Viscora.diffusion_system(masses, RIGID, x, T, P, 3)
    assert np.array_equal(A, A0) and np.array_equal(delta, delta0)


def test_per_species_diameters_are_mixed_by_their_mean():
    masses, x = [6.63e-26, 6.646e-27], [0.3, 0.7]
    per_species = Viscora.RigidSpheres([3.6e-10, 2.2e-10])
    matrix = [[3.6e-10, (3.6e-10 + 2.2e-10) / 2], [(3.6e-10 + 2.2e-10) / 2, 2.2e-10]]
    assert Viscora.viscosity(masses, per_species, x, T, P, 3) == Viscora.viscosity(masses, matrix, x, T, P, 3)


def test_per_species_indices_are_mixed_by_their_mean():
    masses, x = [6.63e-26, 2e-26], [0.6, 0.4]
    mixed = Viscora.VSS([3.6e-10, 2.2e-10], [0.7, 0.8], [1.2, 1.6], 250.0)
    pairs = Viscora.VSS([3.6e-10, 2.2e-10], [[0.7, 0.75], [0.75, 0.8]], [[1.2, 1.4], [1.4, 1.6]], 250.0)
    assert Viscora.transport_coefficients(masses, mixed, x, T, P, 3) == (
        Viscora.transport_coefficients(masses, pairs, x, T, P, 3)
    )


@pytest.mark.binding
def test_temperature_sweep_of_a_model_matches_each_state():
    masses, model, x = [6.63e-26, 6.646e-27], Viscora.VHS([4.17e-10, 2.33e-10], [0.81, 0.66], 273.0), [0.3, 0.7]
    temperatures = np.array([150.0, 273.0, 1000.0])
    sweep = Viscora.transport_coefficients(masses, model, x, temperatures, P, 4)
    for k, t in enumerate(temperatures):
        one = Viscora.transport_coefficients(masses, model, x, t, P, 4)
        assert (sweep.D12[k], sweep.k_T[k], sweep.thermal_conductivity[k], sweep.viscosity[k]) == (
            one.D12, one.k_T, one.thermal_conductivity, one.viscosity
        )


def test_hard_sphere_viscosity_goes_as_t_to_the_omega():
    masses, model, x = simple_gas(lambda d: Viscora.VHS(d, 0.81, 273.0))
    eta = [Viscora.viscosity(masses, model, x, t, P, 6) for t in (200.0, 800.0)]
    assert eta[1] / eta[0] == pytest.approx(4.0**0.81, rel=1e-14)


def test_converged_coefficients_of_a_model():
    masses, model, x = [6.63e-26, 6.646e-27], Viscora.VHS([4.17e-10, 2.33e-10], [0.81, 0.66], 273.0), [0.3, 0.7]
    r = Viscora.transport_coefficients(masses, model, x, T, P, "converged", rtol=1e-8)
    fixed = Viscora.transport_coefficients(masses, model, x, T, P, r.order)
    assert max(r.errors.values()) < 1e-8
    assert r.viscosity == pytest.approx(fixed.viscosity, rel=1e-7)


@pytest.mark.binding
@pytest.mark.parametrize(
    "function", ["diffusion_system", "diffusion_coefficient", "thermal_diffusion_ratio", "thermal_conductivity"]
)
def test_design_precision_takes_rigid_spheres_only(function):
    masses, x = [6.63e-26, 6.646e-27], [0.3, 0.7]
    with pytest.raises(ValueError, match="diameters: precision 'design' takes rigid spheres only"):
        getattr(Viscora, function)(masses, Viscora.VHS(RIGID, 0.5, T), x, T, P, 2, precision="design")
    design = getattr(Viscora, function)(masses, Viscora.RigidSpheres(RIGID), x, T, P, 2, precision="design")
    plain = getattr(Viscora, function)(masses, RIGID, x, T, P, 2, precision="design")
    if function == "diffusion_system":
        assert all(np.array_equal(a, b) for a, b in zip(design, plain))
    else:
        assert design == plain


MODELS = {
    "RigidSpheres": Viscora.RigidSpheres([3.6e-10, 2.2e-10]),
    "VHS": Viscora.VHS([[3.6e-10, 2.9e-10], [2.9e-10, 2.2e-10]], 0.74, 273.0),
    "VSS": Viscora.VSS([3.6e-10, 2.2e-10], [0.7, 0.8], 1.5, 273.15),
}


@pytest.mark.binding
@pytest.mark.parametrize("name", list(MODELS))
def test_models_pickle_compare_and_repr_as_built(name):
    model = MODELS[name]
    again = pickle.loads(pickle.dumps(model))
    assert again == model and type(again) is type(model)
    assert eval(repr(model), vars(Viscora)) == model
    assert model != MODELS["RigidSpheres" if name != "RigidSpheres" else "VHS"]


@pytest.mark.binding
def test_models_differ_in_any_parameter():
    base = Viscora.VSS([3.6e-10, 2.2e-10], 0.7, 1.5, 273.0)
    assert base == Viscora.VSS([3.6e-10, 2.2e-10], 0.7, 1.5, 273.0)
    for other in (
        Viscora.VSS([3.6e-10, 2.3e-10], 0.7, 1.5, 273.0),
        Viscora.VSS([3.6e-10, 2.2e-10], 0.71, 1.5, 273.0),
        Viscora.VSS([3.6e-10, 2.2e-10], 0.7, 1.6, 273.0),
        Viscora.VSS([3.6e-10, 2.2e-10], 0.7, 1.5, 274.0),
    ):
        assert base != other


@pytest.mark.binding
@pytest.mark.parametrize(
    "build, parameter",
    [
        (lambda: Viscora.VHS([3e-10, 2e-10], 0.49, 273.0), "omega"),
        (lambda: Viscora.VHS([3e-10, 2e-10], [0.7, 1.01], 273.0), "omega"),
        (lambda: Viscora.VHS([3e-10, 2e-10], math.nan, 273.0), "omega"),
        (lambda: Viscora.VHS([3e-10, 2e-10], 0.7, 0.0), "T_ref"),
        (lambda: Viscora.VHS([3e-10, 2e-10], 0.7, math.inf), "T_ref"),
        (lambda: Viscora.VHS([3e-10, -2e-10], 0.7, 273.0), "diameters"),
        (lambda: Viscora.VHS([3e-10, 2e-10], [0.7, 0.8, 0.9], 273.0), "omega"),
        (lambda: Viscora.VHS([[3e-10, 2e-10], [2.5e-10, 2e-10]], 0.7, 273.0), "diameters"),
        (lambda: Viscora.VSS([3e-10, 2e-10], 0.7, 0.0, 273.0), "alpha"),
        (lambda: Viscora.VSS([3e-10, 2e-10], 0.7, [1.2, -1.0], 273.0), "alpha"),
        # Below 1e-6 the viscosity's solve loses the digits (at 1e-20 it came out negative).
        (lambda: Viscora.VSS([3e-10, 2e-10], 0.7, 1e-20, 273.0), "alpha"),
        (lambda: Viscora.VSS([3e-10, 2e-10], 0.7, [[1.2, 5e-7], [5e-7, 1.2]], 273.0), "alpha"),
        (lambda: Viscora.RigidSpheres([]), "diameters"),
        (lambda: Viscora.RigidSpheres([3e-10, math.inf]), "diameters"),
    ],
)
def test_bad_parameters_are_refused_by_name(build, parameter):
    with pytest.raises(ValueError, match=f"^{parameter}: "):
        build()


@pytest.mark.binding
def test_unconvertible_parameters_are_type_errors():
    with pytest.raises(TypeError, match="^diameters: "):
        Viscora.RigidSpheres(3e-10)
    with pytest.raises(TypeError, match="^omega: "):
        Viscora.VHS([3e-10, 2e-10], "0.7", 273.0)
    with pytest.raises(TypeError, match="^diameters: "):
        Viscora.viscosity([1e-26, 2e-26], "spheres", [0.5, 0.5], T, P, 1)


@pytest.mark.binding
@pytest.mark.parametrize("species", [1, 3, 10**6])
def test_a_model_of_other_than_two_species_is_refused_by_the_binary_solvers(species):
    model = Viscora.VHS(np.full(species, 3e-10), 0.7, 273.0)
    with pytest.raises(ValueError, match=f"^diameters: the model has {species} species"):
        Viscora.viscosity([1e-26, 2e-26], model, [0.5, 0.5], T, P, 1)
