"""Thermal diffusion and thermal conductivity, against oracles that do not share the module's code.

The oracles of thermal_oracle.py are checked first against published limits: the light trace
species (Lorentz gas) solved from its own one-dimensional Galerkin system in exact rationals,
D12 = 13/12 and 425/384 of the first approximation at N = 1 and 2; a simple gas's conductivity
(75/64) (k / sigma^2) (kT / (pi m))^(1/2) and its second approximation 45/44; isotopes,
alpha_T = -(105/118) (m2 - m1) / (m2 + m1). The module must then reproduce the whole Sonine
system's exact solution at small N to within the rounding of a double solve, and the limits
at finite but extreme mass ratios and compositions, to within their distance from the limit.
"""

import math
from decimal import Decimal, localcontext
from fractions import Fraction

import pytest

import Viscora

from thermal_oracle import (K_SI, K_SI_DOUBLE, K_STORED, PI_STORED, PI_TEXT, Mixture, isotope_factor, lorentz,
                            machin_pi, relative_error, single_gas_conductivity)

# Checks of the module's numbers, which do not depend on the interpreter: CI runs them once.
pytestmark = pytest.mark.numerics

T, P = 300.0, 1e5
AMU = 1.66053906660e-27

# name: (masses, diameters, mole fractions)
MIXTURES = {
    "He-Ar": ([4.002602 * AMU, 39.948 * AMU], [[2.18e-10, 2.91e-10], [2.91e-10, 3.64e-10]], [0.5, 0.5]),
    "sample": ([5.5, 10.1], [[1.5, 2.0], [2.0, 2.5]], [0.3, 0.7]),
    "ratio-1:65": ([1e-27, 6.5e-26], [[3.0e-10, 3.5e-10], [3.5e-10, 4.0e-10]], [0.5, 0.5]),
    "heavy-first-65:1": ([6.5e-26, 1e-27], [[4.0e-10, 3.5e-10], [3.5e-10, 3.0e-10]], [0.9, 0.1]),
    "equal-masses": ([4e-26, 4e-26], [[3.0e-10, 3.3e-10], [3.3e-10, 3.6e-10]], [0.25, 0.75]),
}
FIELDS = ["D12", "D_T", "k_T", "alpha_T", "thermal_conductivity"]
SOLVERS = ["thermal_diffusion_ratio", "thermal_conductivity", "transport_coefficients"]

SELF = ([6.6e-26, 6.6e-26], [[3.6e-10, 3.6e-10], [3.6e-10, 3.6e-10]])


def transport(masses, diameters, fractions, order, precision="accurate"):
    return Viscora.transport_coefficients(masses, diameters, fractions, T, P, order, precision=precision)


def first_approximation_d12(masses, diameters):
    """3 / (8 n sigma12^2) (kT / (2 pi mu12))^(1/2) with the SI k_B and pi."""
    n = P / (T * K_SI_DOUBLE)
    mu = masses[0] * masses[1] / (masses[0] + masses[1])
    return 3 / (8 * n * diameters[0][1] ** 2) * math.sqrt(K_SI_DOUBLE * T / (2 * math.pi * mu))


# The light trace species: k_T / x1 of the Galerkin system (-5/13 at N = 1, published; the
# others derived here), tending to -1/2.
LORENTZ_K_T = {1: Fraction(-5, 13), 2: Fraction(-38, 85), 3: Fraction(-23, 49), 4: Fraction(-12, 25)}
# alpha_T / ((m2 - m1) / (m2 + m1)) of isotopes with equal diameters (-105/118 at N = 1,
# published; N = 2 and 3 from the oracle's exact solution, as it tends to the limit).
ISOTOPES = {1: Fraction(-105, 118), 2: Fraction(-4935665, 5229334),
            3: Fraction(-31403192624945, 32997288393034)}


# ---------------------------------------------------------------- the oracles against published limits


def test_pi_digits_are_machins():
    assert abs(Fraction(PI_TEXT) - machin_pi(110)) < Fraction(1, 10**108)


@pytest.mark.parametrize("order", range(9))
def test_lorentz_galerkin_solution_does_not_depend_on_the_basis(order):
    # Sonine polynomials and powers of x span the same space: the same Galerkin solution.
    assert lorentz(order, basis="sonine") == lorentz(order, basis="powers")


# 13/12 and 425/384 are the published second and third approximations; the others derived here.
@pytest.mark.parametrize("order, expected", [(0, Fraction(1)), (1, Fraction(13, 12)), (2, Fraction(425, 384)),
                                             (3, Fraction(1715, 1536)), (4, Fraction(18375, 16384))])
def test_lorentz_galerkin_reproduces_the_diffusion_approximations(order, expected):
    assert lorentz(order)[0] == expected


@pytest.mark.parametrize("order, expected", list(LORENTZ_K_T.items()))
def test_lorentz_galerkin_thermal_diffusion_ratio(order, expected):
    assert lorentz(order)[1] == expected


def test_lorentz_galerkin_tends_to_the_exact_solution():
    # A = g / nu exactly: D12 = 32/(9 pi) of the first approximation, k_T / x1 = -1/2.
    values = [lorentz(order) for order in (5, 10, 20, 40)]
    d_limit, k_limit = 32 / (9 * math.pi), Fraction(-1, 2)
    assert all(a[0] < b[0] < d_limit for a, b in zip(values, values[1:]))
    assert all(a[1] > b[1] > k_limit for a, b in zip(values, values[1:]))
    assert float(values[-1][0]) == pytest.approx(d_limit, rel=2e-4)
    assert float(values[-1][1]) == pytest.approx(-0.5, rel=1e-3)


@pytest.mark.parametrize("order", [1, 2])
def test_whole_system_oracle_reaches_the_lorentz_limit(order):
    # Mass ratio and mole fraction 1e-14: off the limit by about 1e-14.
    m1, m2, sigma, x1 = Fraction(1, 10**30), Fraction(1, 10**16), Fraction(3, 10**10), Fraction(1, 10**14)
    got = Mixture.exact([m1, m2], [[sigma, sigma], [sigma, sigma]], [x1, 1 - x1], T, P).transport(order)
    d_ratio, k_ratio = lorentz(order)
    # The first approximation, 3 / (8 n sigma12^2) (kT / (2 pi mu12))^(1/2), with n = p / (kT).
    dec = lambda f: Decimal(f.numerator) / Decimal(f.denominator)
    with localcontext() as ctx:
        ctx.prec = 60
        kT = dec(K_SI * Fraction(T))
        mu = dec(m1 * m2 / (m1 + m2))
        first = 3 * kT / (8 * Decimal(P) * dec(sigma**2)) * (kT / (2 * Decimal(PI_TEXT) * mu)).sqrt()
    assert relative_error(Fraction(got["k_T"]) / x1, k_ratio) < 1e-12
    assert relative_error(got["D12"], Fraction(first) * d_ratio) < 1e-12


@pytest.mark.parametrize("x1", [Fraction(1, 2), Fraction(1, 10)])
def test_whole_system_oracle_identical_species(x1):
    mass, sigma = Fraction(SELF[0][0]), Fraction(SELF[1][0][0])
    mix = Mixture.exact([mass, mass], [[sigma, sigma], [sigma, sigma]], [x1, 1 - x1], T, P)
    first, second = mix.transport(1), mix.transport(2)
    assert abs(first["k_T"]) < 1e-80 and abs(second["k_T"]) < 1e-80
    assert relative_error(first["thermal_conductivity"], single_gas_conductivity(mass, sigma, T)) < 1e-80
    ratio = Fraction(second["thermal_conductivity"]) / Fraction(first["thermal_conductivity"])
    assert relative_error(ratio, Fraction(45, 44)) < 1e-80


@pytest.mark.parametrize("order", list(ISOTOPES))
@pytest.mark.parametrize("x1, tolerance", [(Fraction(1, 2), 1e-50), (Fraction(1, 10), 1e-25), (Fraction(9, 10), 1e-25)])
def test_whole_system_oracle_isotope_limit(order, x1, tolerance):
    # m2 = m1 (1 + 1e-30): off the limit by O(1e-30), by O(1e-60) at x1 = 1/2 where the
    # first-order term cancels; the limit does not depend on the composition.
    assert relative_error(isotope_factor(order, x1), ISOTOPES[order]) < tolerance


@pytest.mark.parametrize("name", list(MIXTURES))
@pytest.mark.parametrize("order", [1, 2])
def test_whole_system_oracle_conductivity_two_ways(name, order):
    # lambda' less the diffusion term of the full solve, and lambda' of the solve without row and
    # column 0 (no diffusion flux): the same by the symmetry of A.
    got = Mixture.of_doubles(*MIXTURES[name], T, P).transport(order)
    assert relative_error(got["conductivity_reduced"], got["thermal_conductivity"]) < 1e-80
    assert got["thermal_conductivity"] < got["conductivity_prime"]


# ---------------------------------------------------------------- the module against the exact solution


@pytest.fixture(scope="module")
def exact_solutions():
    cache = {}

    def get(name, order):
        if (name, order) not in cache:
            cache[name, order] = Mixture.of_doubles(*MIXTURES[name], T, P).transport(order)
        return cache[name, order]

    return get


@pytest.mark.parametrize("name", list(MIXTURES))
@pytest.mark.parametrize("order", [1, 2, 3])
def test_transport_coefficients_are_the_exact_solution(name, order, exact_solutions):
    got = transport(*MIXTURES[name], order)
    expected = exact_solutions(name, order)
    assert got.order == order
    for field in FIELDS:
        assert relative_error(getattr(got, field), expected[field]) < 1e-12, field


@pytest.mark.binding
def test_transport_coefficients_is_a_named_tuple():
    got = transport(*MIXTURES["He-Ar"], 2)
    assert isinstance(got, tuple) and isinstance(got, Viscora.TransportCoefficients)
    assert Viscora.TransportCoefficients._fields == ("order", "D12", "D_T", "k_T", "alpha_T", "thermal_conductivity",
                                                     "viscosity", "errors")
    assert all(isinstance(v, float) for v in got[1:-1]) and isinstance(got.order, int) and got.errors is None
    assert transport(*MIXTURES["He-Ar"], 2, precision="design").viscosity is None


# ---------------------------------------------------------------- identical species


@pytest.mark.parametrize("x1", [0.5, 0.1, 1 / 3])
@pytest.mark.parametrize("order", [1, 2, 5, 12, 40])
def test_identical_species_have_no_thermal_diffusion(x1, order):
    got = transport(*SELF, [x1, 1 - x1], order)
    assert abs(got.k_T) <= 1e-12
    assert abs(got.D_T) <= 1e-12 * got.D12


@pytest.mark.parametrize("x1", [0.5, 0.2])
def test_identical_species_conductivity_first_approximation(x1):
    got = Viscora.thermal_conductivity(*SELF, [x1, 1 - x1], T, P, 1)
    assert relative_error(got, single_gas_conductivity(SELF[0][0], SELF[1][0][0], T)) < 1e-13


def test_identical_species_conductivity_second_approximation_is_45_over_44():
    first, second = (Viscora.thermal_conductivity(*SELF, [0.3, 0.7], T, P, order) for order in (1, 2))
    assert second / first == pytest.approx(45 / 44, rel=1e-13)


def test_identical_species_conductivity_converges_to_1_025218():
    first = Viscora.thermal_conductivity(*SELF, [0.3, 0.7], T, P, 1)
    ratios = [Viscora.thermal_conductivity(*SELF, [0.3, 0.7], T, P, order) / first for order in (5, 10, 20, 40, 82)]
    assert all(a < b for a, b in zip(ratios[:3], ratios[1:4]))
    assert ratios[-1] == pytest.approx(1.025218, abs=5e-7)
    assert abs(ratios[-1] - ratios[-2]) < 1e-13


# ---------------------------------------------------------------- limits of the mass ratio


LIGHT_TRACE = ([1e-33, 1e-25], [[3e-10, 3e-10], [3e-10, 3e-10]])


# Mass ratio 1e-8: off the Lorentz limit by about 1e-8 (up to 1e-8 at N = 40), and by x1 = 1e-9.
@pytest.mark.parametrize("order", [1, 2, 3, 4, 20, 40])
def test_light_trace_species_thermal_diffusion_ratio(order):
    d_ratio, k_ratio = lorentz(order)
    dilute = transport(*LIGHT_TRACE, [1e-9, 1 - 1e-9], order)
    limit = transport(*LIGHT_TRACE, [0.0, 1.0], order)
    assert dilute.k_T / 1e-9 == pytest.approx(float(k_ratio), rel=3e-8)
    assert limit.alpha_T == pytest.approx(float(k_ratio), rel=3e-8)
    assert limit.D12 / first_approximation_d12(*LIGHT_TRACE) == pytest.approx(float(d_ratio), rel=3e-8)


@pytest.mark.parametrize("order", list(ISOTOPES))
@pytest.mark.parametrize("x1", [0.5, 0.2, 0.9])
@pytest.mark.parametrize("epsilon", [1e-4, 1e-5, 1e-6])
def test_isotopes_thermal_diffusion_factor(order, x1, epsilon):
    # m2 = m1 (1 + epsilon): off the limit by about epsilon / 10 away from x1 = 1/2; the double
    # solve gives alpha_T, of size epsilon, to about 1e-16 / epsilon.
    masses = [4e-26, 4e-26 * (1 + epsilon)]
    got = transport(masses, [[3e-10, 3e-10], [3e-10, 3e-10]], [x1, 1 - x1], order)
    difference = (masses[1] - masses[0]) / (masses[1] + masses[0])
    assert got.alpha_T / difference == pytest.approx(float(ISOTOPES[order]), rel=epsilon)


@pytest.mark.parametrize("ratio", [1.001, 2.0, 10.0, 1e4])
@pytest.mark.parametrize("order", [1, 4])
def test_the_lighter_species_goes_to_the_hot_side(ratio, order):
    # With no flux grad x1 = -k_T grad ln T: species 1, the lighter, gathers where it is hot.
    diameters = [[3e-10, 3e-10], [3e-10, 3e-10]]
    assert transport([1e-26, 1e-26 * ratio], diameters, [0.4, 0.6], order).k_T < 0
    assert transport([1e-26 * ratio, 1e-26], diameters, [0.6, 0.4], order).k_T > 0


@pytest.mark.parametrize("name", list(MIXTURES))
@pytest.mark.parametrize("order", [1, 3, 10])
def test_exchanging_the_species_changes_the_sign_of_thermal_diffusion_alone(name, order):
    masses, diameters, fractions = MIXTURES[name]
    swapped = ([masses[1], masses[0]], [[diameters[1][1], diameters[0][1]], [diameters[1][0], diameters[0][0]]],
               [fractions[1], fractions[0]])
    got, other = transport(masses, diameters, fractions, order), transport(*swapped, order)
    assert other.D12 == pytest.approx(got.D12, rel=1e-13)
    assert other.k_T == pytest.approx(-got.k_T, rel=1e-11)
    assert other.alpha_T == pytest.approx(-got.alpha_T, rel=1e-11)
    assert other.D_T == pytest.approx(-got.D_T, rel=1e-11)
    assert other.thermal_conductivity == pytest.approx(got.thermal_conductivity, rel=1e-13)


# ---------------------------------------------------------------- infinite dilution


DILUTION = ([1e-27, 6.5e-26], [[3.0e-10, 3.5e-10], [3.5e-10, 4.0e-10]])
TINY = Fraction(1, 10**40)


def vanishing(species, x):
    return [x, 1 - x] if species == 1 else [1 - x, x]


@pytest.mark.parametrize("precision", ["accurate", "design"])
@pytest.mark.parametrize("species", [1, 2])
@pytest.mark.parametrize("order", [1, 3])
def test_infinite_dilution_is_the_limit(species, order, precision):
    got = transport(*DILUTION, vanishing(species, 0.0), order, precision)
    assert got.k_T == 0.0 and got.D_T == 0.0
    if precision == "design":
        # Dimensionless: no constant enters.
        expected = transport(*DILUTION, vanishing(species, 0.0), order)
        assert got.alpha_T == pytest.approx(expected.alpha_T, rel=1e-12)
        return
    limit = Mixture.of_doubles(*DILUTION, vanishing(species, TINY), T, P).transport(order)
    for field in ["D12", "alpha_T", "thermal_conductivity"]:
        assert relative_error(getattr(got, field), limit[field]) < 1e-12, field


@pytest.mark.parametrize("species", [1, 2])
@pytest.mark.parametrize("order", [1, 5, 20])
def test_infinite_dilution_conductivity_is_the_pure_solvents(species, order):
    solvent = 1 if species == 2 else 2
    mass, sigma = DILUTION[0][solvent - 1], DILUTION[1][solvent - 1][solvent - 1]
    pure = Viscora.thermal_conductivity([mass, mass], [[sigma, sigma], [sigma, sigma]], [0.5, 0.5], T, P, order)
    got = Viscora.thermal_conductivity(*DILUTION, vanishing(species, 0.0), T, P, order)
    assert got == pytest.approx(pure, rel=1e-13)


# A trace at a tiny but positive mole fraction is infinitely dilute to double precision: the
# coefficients that stay finite must not lose their digits on the way to that limit, whether
# the trace is the light species or the heavy one.
@pytest.mark.parametrize("x", [1e-12, 1e-100, 1e-300])
@pytest.mark.parametrize("species", [1, 2])
@pytest.mark.parametrize("order", [1, 3])
@pytest.mark.parametrize("mixture", [DILUTION, ([6.5e-26, 1e-27], [[4.0e-10, 3.5e-10], [3.5e-10, 3.0e-10]])],
                         ids=["light-first", "heavy-first"])
def test_a_tiny_mole_fraction_is_close_to_infinite_dilution(mixture, species, x, order):
    limit = transport(*mixture, vanishing(species, 0.0), order)
    got = transport(*mixture, vanishing(species, x), order)
    for field in ["D12", "alpha_T", "thermal_conductivity"]:
        assert getattr(got, field) == pytest.approx(getattr(limit, field), rel=1e-9), field


# ---------------------------------------------------------------- the two precisions and the fields


@pytest.mark.parametrize("name", ["He-Ar", "ratio-1:65"])
@pytest.mark.parametrize("order", [1, 2, 3, 5])
def test_design_precision_agrees_where_it_keeps_its_digits(name, order):
    # k_T and alpha_T are ratios of solutions of one matrix: no constant enters them. D12, D_T
    # and lambda scale as k^(3/2) / pi^(1/2) (n cancels), so the stored constants move them
    # by a known factor.
    accurate, design = transport(*MIXTURES[name], order), transport(*MIXTURES[name], order, "design")
    scale = (K_STORED / K_SI_DOUBLE) ** 1.5 * math.sqrt(math.pi / PI_STORED)
    assert design.k_T == pytest.approx(accurate.k_T, rel=1e-10)
    assert design.alpha_T == pytest.approx(accurate.alpha_T, rel=1e-10)
    for field in ["D12", "D_T", "thermal_conductivity"]:
        assert getattr(design, field) == pytest.approx(getattr(accurate, field) * scale, rel=1e-10), field


FIELD_CASES = [
    pytest.param(*MIXTURES["He-Ar"], id="He-Ar"),
    pytest.param(*MIXTURES["heavy-first-65:1"], id="heavy-first-65:1"),
    pytest.param(*DILUTION, [0.0, 1.0], id="x1=0"),
    pytest.param(*DILUTION, [1.0, 0.0], id="x2=0"),
]


@pytest.mark.parametrize("precision", ["accurate", "design"])
@pytest.mark.parametrize("order", [1, 4])
@pytest.mark.parametrize("masses, diameters, fractions", FIELD_CASES)
def test_fields_are_the_single_property_values_bit_for_bit(masses, diameters, fractions, order, precision):
    args = (masses, diameters, fractions, T, P, order)
    got = Viscora.transport_coefficients(*args, precision=precision)
    assert got.k_T == Viscora.thermal_diffusion_ratio(*args, precision=precision)
    assert got.thermal_conductivity == Viscora.thermal_conductivity(*args, precision=precision)
    assert got.D12 == Viscora.diffusion_coefficient(*args, precision=precision)


# ---------------------------------------------------------------- arguments and errors


GOOD = dict(masses=[1e-27, 6.5e-26], diameters=[[3.0e-10, 3.5e-10], [3.5e-10, 4.0e-10]], mole_fractions=[0.5, 0.5],
            temperature=T, pressure=P)

# (argument, value, what the message names or shows)
BAD_INPUTS = [
    pytest.param("masses", [1e-27], "masses", id="one-mass"),
    pytest.param("masses", [1e-27, 6.5e-26, 1e-26], "masses", id="three-masses"),
    pytest.param("mole_fractions", [1.0], "mole_fractions", id="one-fraction"),
    pytest.param("mole_fractions", [0.2, 0.3, 0.5], "mole_fractions", id="three-fractions"),
    pytest.param("diameters", [[3.0e-10, 3.5e-10]], "diameters", id="one-row"),
    pytest.param("diameters", [[3.0e-10, 3.5e-10], [3.5e-10, 4.0e-10], [1e-10, 1e-10]], "diameters", id="three-rows"),
    pytest.param("diameters", [[3.0e-10], [3.5e-10, 4.0e-10]], "diameters", id="short-row"),
    pytest.param("diameters", [[3.0e-10, 3.5e-10, 1e-10], [3.5e-10, 4.0e-10]], "diameters", id="long-row"),
    pytest.param("masses", [-1e-27, 6.5e-26], "masses", id="negative-mass"),
    pytest.param("masses", [1e-27, 0.0], "masses", id="zero-mass"),
    pytest.param("masses", [1e-27, math.inf], "masses", id="infinite-mass"),
    pytest.param("masses", [math.nan, 6.5e-26], "masses", id="nan-mass"),
    pytest.param("diameters", [[0.0, 3.5e-10], [3.5e-10, 4.0e-10]], "diameters", id="zero-diameter"),
    pytest.param("diameters", [[3.0e-10, -3.5e-10], [-3.5e-10, 4.0e-10]], "diameters", id="negative-diameter"),
    pytest.param("diameters", [[3.0e-10, 3.5e-10], [3.5e-10, math.inf]], "diameters", id="infinite-diameter"),
    pytest.param("diameters", [[math.nan, 3.5e-10], [3.5e-10, 4.0e-10]], "diameters", id="nan-diameter"),
    pytest.param("diameters", [[3.0e-10, 3.5e-10], [3.6e-10, 4.0e-10]], "diameters", id="asymmetric"),
    pytest.param("temperature", 0.0, "temperature", id="zero-temperature"),
    pytest.param("temperature", -T, "temperature", id="negative-temperature"),
    pytest.param("temperature", math.inf, "temperature", id="infinite-temperature"),
    pytest.param("temperature", math.nan, "temperature", id="nan-temperature"),
    pytest.param("pressure", 0.0, "pressure", id="zero-pressure"),
    pytest.param("pressure", -P, "pressure", id="negative-pressure"),
    pytest.param("pressure", math.inf, "pressure", id="infinite-pressure"),
    pytest.param("pressure", math.nan, "pressure", id="nan-pressure"),
    pytest.param("mole_fractions", [-0.1, 1.1], "mole_fractions", id="negative-fraction"),
    pytest.param("mole_fractions", [math.nan, 0.5], "mole_fractions", id="nan-fraction"),
    pytest.param("mole_fractions", [math.inf, -math.inf], "mole_fractions", id="infinite-fraction"),
    pytest.param("mole_fractions", [0.5, 0.6], "1.1", id="sum-above-1"),
    pytest.param("mole_fractions", [0.25, 0.5], "0.75", id="sum-below-1"),
    pytest.param("mole_fractions", [0.5, 0.5 + 1e-14], "1.00000000000001", id="sum-off-by-45-ulps"),
]


@pytest.mark.binding
@pytest.mark.parametrize("precision", ["accurate", "design"])
@pytest.mark.parametrize("function", SOLVERS)
@pytest.mark.parametrize("argument, value, shown", BAD_INPUTS)
def test_bad_input_is_refused_naming_the_argument(function, precision, argument, value, shown):
    kwargs = dict(GOOD, **{argument: value})
    with pytest.raises(ValueError) as refused:
        getattr(Viscora, function)(**kwargs, order=2, precision=precision)
    assert argument in str(refused.value) and shown in str(refused.value)


@pytest.mark.binding
@pytest.mark.parametrize("function", SOLVERS)
@pytest.mark.parametrize("x1", [0.1, 1 / 3, 0.7, 0.123456789, 0.9999999])
def test_complementary_mole_fractions_are_accepted(function, x1):
    for fractions in ([x1, 1 - x1], [1 - x1, x1]):
        getattr(Viscora, function)(**dict(GOOD, mole_fractions=fractions), order=1)


@pytest.mark.binding
@pytest.mark.parametrize("precision", ["accurate", "design"])
@pytest.mark.parametrize("function", SOLVERS)
def test_order_zero_is_refused(function, precision):
    # N = 1 is the first approximation to thermal diffusion and conductivity; N = 0 has none.
    with pytest.raises(ValueError, match="order"):
        getattr(Viscora, function)(**GOOD, order=0, precision=precision)


# Design precision stops at N = 82, where its factor lists fill; accurate precision at 400.
@pytest.mark.binding
@pytest.mark.parametrize("function", SOLVERS)
@pytest.mark.parametrize("precision, order", [("accurate", -1), ("design", -1), ("accurate", 401), ("design", 83)])
def test_orders_outside_the_range_are_refused(function, precision, order):
    with pytest.raises(ValueError):
        getattr(Viscora, function)(**GOOD, order=order, precision=precision)


@pytest.mark.binding
@pytest.mark.parametrize("function", SOLVERS)
def test_precision_is_keyword_only_and_checked(function):
    with pytest.raises(TypeError):
        getattr(Viscora, function)(*GOOD.values(), 1, "design")
    with pytest.raises(ValueError, match="'accurate', 'design'"):
        getattr(Viscora, function)(**GOOD, order=1, precision="fast")


# Entries that underflow to zero (sigma^2 = 1e-340) or a temperature whose k_B T overflows.
@pytest.mark.binding
@pytest.mark.parametrize("precision", ["accurate", "design"])
@pytest.mark.parametrize("function", SOLVERS + ["diffusion_coefficient"])
@pytest.mark.parametrize("change", [dict(diameters=[[1e-170, 1e-170], [1e-170, 1e-170]]), dict(temperature=1e300)],
                         ids=["underflowing-entries", "overflowing-temperature"])
def test_a_singular_system_is_an_error(function, precision, change):
    with pytest.raises((RuntimeError, ValueError, ArithmeticError), match="singular|double range"):
        getattr(Viscora, function)(**dict(GOOD, **change), order=2, precision=precision)


# Valid input whose solution underflows (diameters of 1e150 m, 1e-200 K): a coefficient that is
# a ratio of two underflowed numbers is an error, or the ratio itself, never a NaN.
@pytest.mark.binding
@pytest.mark.parametrize("precision", ["accurate", "design"])
@pytest.mark.parametrize("change", [dict(diameters=[[1e150, 1e150], [1e150, 1e150]]), dict(temperature=1e-200)],
                         ids=["huge-diameters", "tiny-temperature"])
def test_no_coefficient_is_a_nan(change, precision):
    try:
        got = Viscora.transport_coefficients(**dict(GOOD, **change), order=2, precision=precision)
    except (RuntimeError, ValueError, ArithmeticError):
        return
    assert not any(v is not None and math.isnan(v) for v in got[1:]), got
