"""Multicomponent transport: published values of three ternaries, the binary functions at K = 2,
a duplicated species, a vanishing species, the classical first approximation, the frame's
identities, sweeps, converged values and the refusal of bad input."""

import math
import warnings
from fractions import Fraction

import numpy as np
import pytest

import Viscora
import multicomponent_oracle as oracle
from multicomponent_checks import ROUNDING, assert_copy_reproduces_the_binary, assert_two_species_agree

# Checks of the module's numbers, which do not depend on the interpreter: CI runs them once.
pytestmark = pytest.mark.numerics

K_SI = 1.380649e-23
T, P = 300.0, 1e5
M1, S1 = 1e-26, 3e-10  # the unit mass and diameter of the reduced values
N_DENSITY = P / (T * K_SI)
UNIT = dict(
    D=math.sqrt(K_SI * T / M1) / (S1 * S1 * N_DENSITY),
    lam=K_SI * math.sqrt(K_SI * T / M1) / (S1 * S1),
    eta=math.sqrt(M1 * K_SI * T) / (S1 * S1),
)


def si(masses, sigmas, x, pairs=None):
    """SI inputs of a mixture in reduced units (k = T = n = m1 = sigma1 = 1): sigma_ik the mean of the
    two unless `pairs` gives it."""
    size = len(masses)
    d = [[(sigmas[i] + sigmas[k]) / 2 for k in range(size)] for i in range(size)]
    for (i, k), v in (pairs or {}).items():
        d[i][k] = d[k][i] = v
    return [m * M1 for m in masses], [[v * S1 for v in row] for row in d], list(x)


def solve(mixture, order, **kw):
    return Viscora.multicomponent_transport(*mixture, T, P, order, **kw)


T1 = si([1, 2, 10], [1, 1, 2], [0.2, 0.3, 0.5])
T2 = si([1, 5, 10], [1, 1.2, 1.7], [0.4, 0.35, 0.25])
T3 = si([1, 4, 40], [1, 0.5, 2], [0.6, 0.3, 0.1], {(0, 1): 0.8, (0, 2): 1.6, (1, 2): 1.2})
TERNARIES = {"T1": T1, "T2": T2, "T3": T3}

# Values at N = 1 in reduced units, from an independent velocity-space quadrature: D12, D13, D23,
# k_T1, k_T2, k_T3, lambda, lambda', eta.
FIRST_ORDER = [
    ("T1", [0.190899659643, 0.0741961991938, 0.0538555057314, -0.0670578828225, -0.0790005577446,
            0.146058440567, 0.138787153955, 0.144257521781, 0.161243513346]),
    ("T2", [0.142228335772, 0.0910037607023, 0.039192780926, -0.119498246825, 0.0160199957664,
            0.103478251059, 0.217125009349, 0.224574239854, 0.222296963619]),
    ("T3", [0.270982305843, 0.061818109711, 0.0543881834948, -0.132038557808, 0.00368193843235,
            0.128356619376, 0.39674833659, 0.410051800516, 0.371073310546]),
]
DIGITS = 3e-11  # the published values carry 11 to 12 digits


@pytest.mark.parametrize("name, expected", FIRST_ORDER, ids=[c[0] for c in FIRST_ORDER])
def test_ternaries_match_published_first_order_values(name, expected):
    r = solve(TERNARIES[name], 1)
    got = [r.maxwell_stefan[0, 1] / UNIT["D"], r.maxwell_stefan[0, 2] / UNIT["D"], r.maxwell_stefan[1, 2] / UNIT["D"],
           *r.thermal_diffusion_ratios, r.thermal_conductivity / UNIT["lam"],
           r.thermal_conductivity_zero_forces / UNIT["lam"], r.viscosity / UNIT["eta"]]
    assert got == pytest.approx(expected, rel=DIGITS, abs=1e-13)


def test_ternary_fick_thermal_and_curtiss_hirschfelder_values():
    r = solve(T1, 1)
    D = r.diffusion_matrix / UNIT["D"]
    assert [D[0, 0], D[0, 1], D[0, 2], D[1, 1], D[1, 2], D[2, 2]] == pytest.approx(
        [0.562937713274, 0.00313571571204, -0.0228937944164, 0.261284445271, -0.031479562061, 0.00469329922397],
        rel=DIGITS)
    assert r.thermal_diffusion / (M1 * N_DENSITY * UNIT["D"]) == pytest.approx(
        [-0.00826819328288, -0.0152698482645, 0.0235380415474], rel=DIGITS)
    ch = r.multicomponent_diffusion / UNIT["D"]
    assert [ch[0, 1], ch[1, 0]] == pytest.approx([0.324685158586, 0.449178789432], rel=DIGITS)


def test_first_approximation_of_curtiss_hirschfelder_matches_published_values():
    ch = solve(T1, 0).multicomponent_diffusion / UNIT["D"]
    assert [ch[0, 1], ch[1, 0], ch[0, 2], ch[2, 0], ch[1, 2], ch[2, 1]] == pytest.approx(
        [0.306624672569, 0.430695557514, 0.0640998397518, 0.0754022567043, 0.0487207642277, 0.0501082168467],
        rel=DIGITS)


# ---------------------------------------------------------------- the first approximation, closed forms

CLOSED = 2e-14


@pytest.mark.parametrize("name", TERNARIES)
def test_order_zero_maxwell_stefan_is_the_binary_first_approximation(name):
    masses, diameters, x = TERNARIES[name]
    r = solve(TERNARIES[name], 0)
    for i in range(3):
        for k in range(3):
            if i != k:
                assert r.maxwell_stefan[i, k] == pytest.approx(
                    oracle.first_maxwell_stefan(masses[i], masses[k], diameters[i][k], T, N_DENSITY), rel=CLOSED)
    assert r.thermal_diffusion_ratios is None and r.viscosity is None


QUATERNARY = si([1, 3, 7, 20], [1, 1.3, 0.8, 2.2], [0.15, 0.4, 0.3, 0.15], {(1, 3): 1.5})


@pytest.mark.parametrize("mixture", [T1, T2, T3, QUATERNARY], ids=["T1", "T2", "T3", "K4"])
def test_order_zero_curtiss_hirschfelder_is_the_cofactor_form(mixture):
    masses, diameters, x = mixture
    r = solve(mixture, 0)
    D = [[Fraction(v) if not math.isnan(v) else None for v in row] for row in r.maxwell_stefan]
    xs, ms = [Fraction(v) for v in x], [Fraction(v) for v in masses]
    expected = oracle.curtiss_hirschfelder(xs, ms, D)
    size = len(x)
    for i in range(size):
        for j in range(size):
            assert r.multicomponent_diffusion[i, j] == pytest.approx(float(expected[i][j]), rel=CLOSED, abs=0)
    if size == 3:
        for i in range(3):
            for j in range(3):
                if i != j:
                    assert float(oracle.curtiss_hirschfelder_ternary(xs, ms, D, i, j)) == pytest.approx(
                        float(expected[i][j]), rel=1e-15)


@pytest.mark.parametrize("mixture", [T1, T2, T3, QUATERNARY], ids=["T1", "T2", "T3", "K4"])
def test_order_one_viscosity_and_conductivity_are_the_bordered_determinants(mixture):
    masses, diameters, x = mixture
    r = solve(mixture, 1)
    xs, ms = [Fraction(v) for v in x], [Fraction(v) for v in masses]
    eta = oracle.pair_table(oracle.pair_viscosity, masses, diameters, T)
    lam = oracle.pair_table(oracle.pair_conductivity, masses, diameters, T)
    assert r.viscosity == pytest.approx(float(oracle.first_viscosity(xs, ms, eta)), rel=CLOSED)
    assert r.thermal_conductivity == pytest.approx(float(oracle.first_conductivity(xs, ms, lam)), rel=CLOSED)


# ---------------------------------------------------------------- K = 2 is the binary

BINARIES = {
    "unequal": ([1e-26, 1e-25], [[3e-10, 4.5e-10], [4.5e-10, 6e-10]], [0.3, 0.7]),
    "light_in_heavy": ([1e-27, 1e-25], [[2e-10, 3e-10], [3e-10, 4e-10]], [0.05, 0.95]),
    "heavy_abundant_first": ([2e-25, 3e-26], [[5e-10, 4e-10], [4e-10, 3e-10]], [0.8, 0.2]),
    "equal_masses": ([4e-26, 4e-26], [[3e-10, 3.5e-10], [3.5e-10, 4e-10]], [0.5, 0.5]),
}


@pytest.mark.parametrize("order", [1, 3, 8, 20])
@pytest.mark.parametrize("name", BINARIES)
def test_two_species_agree_with_the_binary_functions(name, order):
    masses, diameters, x = BINARIES[name]
    a = Viscora.multicomponent_transport(masses, diameters, x, T, P, order)
    b = Viscora.transport_coefficients(masses, diameters, x, T, P, order)
    assert_two_species_agree(a, b, masses, x, T, P)
    y2 = x[1] * masses[1] / (x[0] * masses[0] + x[1] * masses[1])
    assert a.diffusion_matrix[0, 0] == pytest.approx(y2 * y2 * b.D12 / (x[0] * x[1]), rel=ROUNDING)


def test_two_species_at_order_zero_agree_with_the_binary_coefficient():
    masses, diameters, x = BINARIES["unequal"]
    a = Viscora.multicomponent_transport(masses, diameters, x, T, P, 0)
    assert a.maxwell_stefan[0, 1] == pytest.approx(
        Viscora.diffusion_coefficient(masses, diameters, x, T, P, 0), rel=ROUNDING)


@pytest.mark.parametrize("x", [[0.0, 1.0], [1.0, 0.0], [1e-30, 1.0], [1.0, 1e-30]],
                         ids=["first_vanishes", "second_vanishes", "first_tiny", "second_tiny"])
def test_two_species_at_infinite_dilution_agree_with_the_binary(x):
    masses, diameters, _ = BINARIES["unequal"]
    a = Viscora.multicomponent_transport(masses, diameters, x, T, P, 4)
    b = Viscora.transport_coefficients(masses, diameters, x, T, P, 4)
    assert a.maxwell_stefan[0, 1] == pytest.approx(b.D12, rel=ROUNDING)
    assert a.thermal_diffusion_ratios[0] == pytest.approx(b.k_T, rel=ROUNDING, abs=1e-300)
    assert a.thermal_conductivity == pytest.approx(b.thermal_conductivity, rel=ROUNDING)
    assert a.viscosity == pytest.approx(b.viscosity, rel=ROUNDING)
    s = 0 if x[0] < x[1] else 1
    if x[s] > 0:  # the trace's thermal diffusion factor, k_Ts / x_s, is the binary's alpha_T
        sign = 1 if s == 0 else -1
        assert sign * a.thermal_diffusion_ratios[s] / x[s] == pytest.approx(b.alpha_T, rel=ROUNDING)
    assert a.diffusion_matrix[s, s] == (math.inf if x[s] == 0 else pytest.approx(b.D12 / x[s], rel=ROUNDING))


# ---------------------------------------------------------------- a duplicated species

DUPLICATES = [  # (m2, sigma2, x1, x2 split into x2, x3)
    ("heavy", 10, 2, 0.5, (0.3, 0.2)),
    ("small_heavier", 4, 0.5, 0.5, (0.1, 0.4)),
    ("dilute_light", 10, 2, 0.1, (0.45, 0.45)),
]


@pytest.mark.parametrize("order", [1, 2, 4, 8])
@pytest.mark.parametrize("name, m2, s2, x1, split", DUPLICATES, ids=[c[0] for c in DUPLICATES])
def test_a_species_split_in_two_copies_reproduces_the_binary(name, m2, s2, x1, split, order):
    ternary = si([1, m2, m2], [1, s2, s2], [x1, *split])
    binary = si([1, m2], [1, s2], [x1, 1 - x1])
    t = solve(ternary, order)
    b = Viscora.transport_coefficients(*binary, T, P, order)
    tight = 1e-13
    assert_copy_reproduces_the_binary(t, b, tight)
    _, k2, k3 = t.thermal_diffusion_ratios
    assert k2 / split[0] == pytest.approx(k3 / split[1], rel=tight)
    bin_full = solve(binary, order)
    assert t.diffusion_matrix[0, 0] == pytest.approx(bin_full.diffusion_matrix[0, 0], rel=tight)
    assert t.thermal_diffusion[0] == pytest.approx(bin_full.thermal_diffusion[0], rel=tight)


def test_duplicated_species_matches_the_published_first_order_values():
    t = solve(si([1, 10, 10], [1, 2, 2], [0.5, 0.3, 0.2]), 1)
    assert [t.maxwell_stefan[0, 1] / UNIT["D"], t.maxwell_stefan[0, 2] / UNIT["D"], t.thermal_diffusion_ratios[0],
            t.thermal_conductivity / UNIT["lam"], t.viscosity / UNIT["eta"]] == pytest.approx(
        [0.0738186935327, 0.0738186935327, -0.154183786739, 0.155474392472, 0.151892829568], rel=DIGITS)


# ---------------------------------------------------------------- a vanishing species

TRACES = [  # bath masses, diameters, x1; the trace's mass and diameter; its D_3 and k_T3 / x3 at N = 1
    ("light_trace", (1, 10), (1, 2), 0.5, 4, 1.2, 0.0567929108395, -0.09496722186),
    ("heavy_trace", (1, 4), (1, 0.5), 0.6, 40, 2, 0.0592493444927, 2.12092163578),
]


@pytest.mark.parametrize("order", [1, 3, 6])
@pytest.mark.parametrize("case", TRACES, ids=[c[0] for c in TRACES])
def test_a_vanishing_species_leaves_the_binary_of_the_others(case, order):
    _, bath_m, bath_s, x1, m3, s3, _, _ = case
    t = solve(si([*bath_m, m3], [*bath_s, s3], [x1, 1 - x1, 0.0]), order)
    b = Viscora.transport_coefficients(*si(bath_m, bath_s, [x1, 1 - x1]), T, P, order)
    tight = 1e-13
    assert t.maxwell_stefan[0, 1] == pytest.approx(b.D12, rel=tight)
    assert t.thermal_diffusion_ratios[0] == pytest.approx(b.k_T, rel=tight)
    assert t.thermal_diffusion_ratios[2] == 0
    assert t.thermal_conductivity == pytest.approx(b.thermal_conductivity, rel=tight)
    assert t.viscosity == pytest.approx(b.viscosity, rel=tight)
    assert t.diffusion_matrix[2, 2] == math.inf
    assert np.isfinite(t.maxwell_stefan[2, :2]).all() and np.isfinite(t.multicomponent_diffusion).all()


@pytest.mark.parametrize("case", TRACES, ids=[c[0] for c in TRACES])
def test_a_trace_species_has_its_published_coefficient_and_thermal_factor(case):
    _, bath_m, bath_s, x1, m3, s3, D3, factor = case
    x3 = 1e-30  # below 2^-64: the divided rows, at a finite mole fraction
    t = solve(si([*bath_m, m3], [*bath_s, s3], [x1, 1 - x1, x3]), 1)
    assert x3 * t.diffusion_matrix[2, 2] / UNIT["D"] == pytest.approx(D3, rel=DIGITS)
    assert t.thermal_diffusion_ratios[2] / x3 == pytest.approx(factor, rel=DIGITS)
    zero = solve(si([*bath_m, m3], [*bath_s, s3], [x1, 1 - x1, 0.0]), 1)
    blanc = 1 / (x1 / zero.maxwell_stefan[2, 0] + (1 - x1) / zero.maxwell_stefan[2, 1])
    assert blanc / UNIT["D"] == pytest.approx(D3, rel=DIGITS)


def test_a_trace_species_at_order_zero_follows_blancs_law():
    masses, diameters, _ = si([1, 10, 4], [1, 2, 1.2], [0.5, 0.5, 0.0])
    x = [0.5, 0.5, 1e-30]
    t = Viscora.multicomponent_transport(masses, diameters, x, T, P, 0)
    D = oracle.pair_table(oracle.first_maxwell_stefan, masses, diameters, T, N_DENSITY)
    expected = oracle.blanc([Fraction(v) for v in x], D, 2)
    assert x[2] * t.diffusion_matrix[2, 2] == pytest.approx(float(expected), rel=CLOSED)


def test_a_tiny_species_approaches_its_limit():
    mixture = si([1, 10, 4], [1, 2, 1.2], [0.5, 0.5, 0.0])
    limit = solve(mixture, 3)
    near = solve((mixture[0], mixture[1], [0.5 - 5e-13, 0.5 - 5e-13, 1e-12]), 3)
    assert near.maxwell_stefan[0, 1] == pytest.approx(limit.maxwell_stefan[0, 1], rel=1e-10)
    assert near.maxwell_stefan[0, 2] == pytest.approx(limit.maxwell_stefan[0, 2], rel=1e-10)
    assert near.thermal_conductivity == pytest.approx(limit.thermal_conductivity, rel=1e-10)


# ---------------------------------------------------------------- identities of the frame

@pytest.mark.parametrize("order", [1, 5])
@pytest.mark.parametrize("mixture", [T1, T3, QUATERNARY], ids=["T1", "T3", "K4"])
def test_fields_obey_the_mass_average_frame(mixture, order):
    masses, _, x = mixture
    r = solve(mixture, order)
    y = np.array(x) * masses / np.dot(x, masses)
    D = r.diffusion_matrix
    scale = np.abs(D).max()
    assert np.abs(D @ y).max() <= 1e-14 * scale
    assert np.array_equal(D, D.T)
    assert np.array_equal(r.maxwell_stefan, r.maxwell_stefan.T, equal_nan=True)
    assert np.isnan(np.diag(r.maxwell_stefan)).all() and (np.diag(r.multicomponent_diffusion) == 0).all()
    assert abs(r.thermal_diffusion_ratios.sum()) <= 1e-15 * np.abs(r.thermal_diffusion_ratios).max()
    assert abs(r.thermal_diffusion.sum()) <= 1e-14 * np.abs(r.thermal_diffusion).max()
    assert r.thermal_conductivity_zero_forces > r.thermal_conductivity
    # Curtiss-Hirschfelder from the Fick matrix, and D positive on the admissible forces.
    mbar = np.dot(x, masses)
    for i in range(len(x)):
        for j in range(len(x)):
            if i != j:
                assert r.multicomponent_diffusion[i, j] == pytest.approx(
                    x[i] * mbar / masses[j] * (D[i, i] - D[i, j]), rel=1e-12)
    projector = np.eye(len(x)) - np.outer(np.ones(len(x)), y)
    assert np.linalg.eigvalsh(projector.T @ D @ projector)[1:].min() > 0


def test_diffusion_velocities_solve_the_maxwell_stefan_relations():
    masses, _, x = T2
    r = solve(T2, 4)
    d = np.array([0.3, -0.5, 0.2])  # admissible: sum 0
    grad_lnT = 0.7
    V = -r.diffusion_matrix @ (d + r.thermal_diffusion_ratios * grad_lnT)
    for i in range(3):
        rhs = sum(x[i] * x[j] / r.maxwell_stefan[i, j] * (V[j] - V[i]) for j in range(3) if j != i)
        assert d[i] + r.thermal_diffusion_ratios[i] * grad_lnT == pytest.approx(rhs, rel=1e-12)


# ---------------------------------------------------------------- sweeps and converged values

FIELDS = ["maxwell_stefan", "diffusion_matrix", "multicomponent_diffusion", "thermal_diffusion_ratios",
          "thermal_diffusion", "thermal_conductivity", "thermal_conductivity_zero_forces", "viscosity"]


@pytest.mark.binding
def test_a_sweep_gives_each_state_bit_for_bit():
    masses, diameters, _ = T1
    xs = np.array([[0.2, 0.3, 0.5], [0.6, 0.3, 0.1], [0.1, 0.1, 0.8]])
    temperatures = np.array([[250.0], [900.0]])
    r = Viscora.multicomponent_transport(masses, diameters, xs, temperatures, P, 3)
    assert r.maxwell_stefan.shape == (2, 3, 3, 3) and r.viscosity.shape == (2, 3)
    assert r.thermal_diffusion.shape == (2, 3, 3) and (r.order == 3).all()
    for a in range(2):
        for b in range(3):
            one = Viscora.multicomponent_transport(masses, diameters, xs[b], temperatures[a, 0], P, 3)
            for name in FIELDS:
                assert np.array_equal(getattr(r, name)[a, b], getattr(one, name), equal_nan=True), name


@pytest.mark.binding
def test_a_sweep_over_pressures_gives_each_state_bit_for_bit():
    masses, diameters, x = T2
    pressures = np.array([2e4, 1e5, 3e6])
    r = Viscora.multicomponent_transport(masses, diameters, x, T, pressures, 2)
    assert r.diffusion_matrix.shape == (3, 3, 3) and r.thermal_conductivity.shape == (3,)
    for k, p in enumerate(pressures):
        one = Viscora.multicomponent_transport(masses, diameters, x, T, p, 2)
        for name in FIELDS:
            assert np.array_equal(getattr(r, name)[k], getattr(one, name), equal_nan=True), name
    # D ~ 1/p; lambda and eta do not depend on the pressure.
    assert r.maxwell_stefan[0, 0, 1] * pressures[0] == pytest.approx(r.maxwell_stefan[2, 0, 1] * pressures[2], rel=1e-13)
    assert r.viscosity[0] == pytest.approx(r.viscosity[2], rel=1e-13)


def test_a_sweep_over_a_vanishing_species_and_its_presence():
    masses, diameters, _ = T1
    xs = np.array([[0.5, 0.5, 0.0], [0.5, 0.3, 0.2]])
    r = Viscora.multicomponent_transport(masses, diameters, xs, T, P, 2, threads=2)
    for k in range(2):
        one = Viscora.multicomponent_transport(masses, diameters, xs[k], T, P, 2)
        assert np.array_equal(r.diffusion_matrix[k], one.diffusion_matrix)


def test_results_do_not_depend_on_the_thread_count():
    one = solve(T3, 6, threads=1)
    for threads in (4, 0, None):  # 0 and None: as the work needs
        other = solve(T3, 6, threads=threads)
        for name in FIELDS:
            assert np.array_equal(getattr(one, name), getattr(other, name), equal_nan=True), (threads, name)


def test_converged_values_state_their_errors():
    r = solve(T2, "converged", rtol=1e-6)
    assert r.order >= 24
    assert r.errors["maxwell_stefan"].shape == (3, 3) and np.isnan(np.diag(r.errors["maxwell_stefan"])).all()
    worst = max(np.nanmax(v) if isinstance(v, np.ndarray) else v for v in r.errors.values())
    assert worst <= 1e-6
    fixed = solve(T2, 48)
    assert r.viscosity == pytest.approx(fixed.viscosity, rel=1e-6)
    assert r.maxwell_stefan[0, 1] == pytest.approx(fixed.maxwell_stefan[0, 1], rel=1e-6)


def test_converged_two_species_agree_with_the_binary():
    masses, diameters, x = BINARIES["unequal"]
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", Viscora.ConvergenceWarning)
        a = Viscora.multicomponent_transport(masses, diameters, x, T, P, "converged", rtol=1e-12, max_order=12)
        b = Viscora.transport_coefficients(masses, diameters, x, T, P, "converged", rtol=1e-12, max_order=12)
    assert a.order == b.order == 12
    assert a.maxwell_stefan[0, 1] == pytest.approx(b.D12, rel=1e-12)
    assert a.viscosity == pytest.approx(b.viscosity, rel=1e-12)
    assert a.errors["viscosity"] == pytest.approx(b.errors["viscosity"], rel=1e-2, abs=1e-14)


def test_a_converged_sweep_gives_each_state_and_its_errors_bit_for_bit():
    masses, diameters, _ = T3
    xs = np.array([[0.6, 0.3, 0.1], [0.2, 0.2, 0.6]])
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", Viscora.ConvergenceWarning)
        r = Viscora.multicomponent_transport(masses, diameters, xs, T, P, "converged", rtol=1e-15, max_order=10)
        for k in range(2):
            one = Viscora.multicomponent_transport(masses, diameters, xs[k], T, P, "converged", rtol=1e-15,
                                                   max_order=10)
            assert r.order[k] == one.order == 10
            for name in FIELDS:
                assert np.array_equal(getattr(r, name)[k], getattr(one, name), equal_nan=True), name
                assert np.array_equal(r.errors[name][k], one.errors[name], equal_nan=True), name


def test_converged_values_with_a_vanishing_species_are_the_limits():
    mixture = si([1, 10, 4], [1, 2, 1.2], [0.5, 0.5, 0.0])
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", Viscora.ConvergenceWarning)
        r = solve(mixture, "converged", rtol=1e-15, max_order=12)
        b = Viscora.transport_coefficients(*si([1, 10], [1, 2], [0.5, 0.5]), T, P, "converged", rtol=1e-15,
                                           max_order=12)
    assert r.maxwell_stefan[0, 1] == pytest.approx(b.D12, rel=1e-12)
    assert r.thermal_conductivity == pytest.approx(b.thermal_conductivity, rel=1e-12)
    assert r.diffusion_matrix[2, 2] == math.inf and math.isnan(r.errors["diffusion_matrix"][2, 2])
    assert r.thermal_diffusion_ratios[2] == 0 and r.errors["thermal_diffusion_ratios"][2] == 0


@pytest.mark.binding
def test_an_unmet_tolerance_warns_and_returns_the_estimate():
    with pytest.warns(Viscora.ConvergenceWarning, match="not met"):
        r = solve(T1, "converged", rtol=1e-15, max_order=8)
    assert r.order == 8 and r.errors is not None


# ---------------------------------------------------------------- bad input

GOOD = T1


def _with(**change):
    masses, diameters, x = GOOD
    args = dict(masses=masses, diameters=diameters, mole_fractions=x, temperature=T, pressure=P, order=1)
    args.update(change)
    return args


BAD = [
    ("one_species", dict(masses=[M1], diameters=[[S1]], mole_fractions=[1.0]), ValueError, "masses"),
    ("fewer_fractions", dict(mole_fractions=[0.5, 0.5]), ValueError, "mole_fractions"),
    ("fewer_diameter_rows", dict(diameters=T1[1][:2]), ValueError, "diameters"),
    ("short_diameter_row", dict(diameters=[T1[1][0], T1[1][1][:2], T1[1][2]]), ValueError, "diameters"),
    ("asymmetric_diameters", dict(diameters=[[S1, S1, S1], [1.1 * S1, S1, S1], [S1, S1, S1]]), ValueError,
     "symmetric"),
    ("nan_mass", dict(masses=[M1, math.nan, M1]), ValueError, "masses"),
    ("negative_mass", dict(masses=[M1, -M1, M1]), ValueError, "masses"),
    ("infinite_diameter", dict(diameters=[[S1, S1, S1], [S1, math.inf, S1], [S1, S1, S1]]), ValueError,
     "diameters"),
    ("nan_fraction", dict(mole_fractions=[0.5, math.nan, 0.5]), ValueError, "mole_fractions"),
    ("negative_fraction", dict(mole_fractions=[0.6, -0.1, 0.5]), ValueError, "mole_fractions"),
    ("fractions_not_summing_to_one", dict(mole_fractions=[0.2, 0.3, 0.4]), ValueError, "sum"),
    ("two_vanishing", dict(mole_fractions=[1.0, 0.0, 0.0]), ValueError, "vanish"),
    ("nan_temperature", dict(temperature=math.nan), ValueError, "temperature"),
    ("zero_temperature", dict(temperature=0.0), ValueError, "temperature"),
    ("infinite_pressure", dict(pressure=math.inf), ValueError, "pressure"),
    ("density_out_of_range", dict(pressure=1e300, temperature=1e-300), ValueError, "pressure"),
    ("negative_order", dict(order=-1), ValueError, "order"),
    ("order_too_high", dict(order=401), ValueError, "order"),
    ("fractional_order", dict(order=1.5), TypeError, "order"),
    ("unknown_order", dict(order="fast"), ValueError, "order"),
    ("sweep_of_wrong_width", dict(mole_fractions=[[0.5, 0.5]] * 2), ValueError, "mole_fractions"),
    ("shapes_not_broadcasting", dict(mole_fractions=[[0.2, 0.3, 0.5]] * 3, temperature=[300.0, 400.0]),
     ValueError, "broadcast"),
    ("masses_not_numbers", dict(masses="abc"), TypeError, "masses"),
    ("too_many_species", dict(masses=[M1] * 65, diameters=[[S1] * 65] * 65, mole_fractions=[1 / 65] * 65),
     ValueError, "masses"),
    ("too_many_unknowns", dict(masses=[M1 * (1 + k) for k in range(20)], diameters=[[S1] * 20] * 20,
                               mole_fractions=[0.05] * 20, order=300), ValueError, "order"),
]


@pytest.mark.binding
@pytest.mark.parametrize("change, error, match", [c[1:] for c in BAD], ids=[c[0] for c in BAD])
def test_bad_input_is_refused_naming_the_argument(change, error, match):
    with pytest.raises(error, match=match):
        Viscora.multicomponent_transport(**_with(**change))


BAD_OPTIONS = [
    ("zero_rtol", dict(order="converged", rtol=0.0), ValueError, "rtol"),
    ("max_order_zero", dict(order="converged", max_order=0), ValueError, "max_order"),
    ("max_order_too_high", dict(order="converged", max_order=401), ValueError, "max_order"),
    ("max_order_with_fixed_order", dict(max_order=10), ValueError, "max_order"),
    ("negative_threads", dict(threads=-1), ValueError, "threads"),
    ("threads_above_the_solvers_cap", dict(threads=1025), ValueError,
     r"^threads: must be 0 \(automatic\) or a count up to 1024, got 1025$"),
    ("too_many_threads", dict(threads=10**6), ValueError, "threads"),
    ("threads_not_int", dict(threads=2.0), TypeError, "threads"),
]


@pytest.mark.binding
@pytest.mark.parametrize("change, error, match", [c[1:] for c in BAD_OPTIONS], ids=[c[0] for c in BAD_OPTIONS])
def test_bad_options_are_refused_naming_them(change, error, match):
    with pytest.raises(error, match=match):
        Viscora.multicomponent_transport(**_with(**change))
