"""The shear viscosity of the mixture, against oracles that do not share the module's code.

The whole 2N x 2N system is rebuilt from viscosity_oracle's closed forms in exact rationals (they
are checked against the brackets' definition by test_viscosity_brackets.py), on the mixture's
doubles taken as the exact binary fractions they are, with the square roots and pi in 90-digit
decimals, and solved at that precision: the module's eta must be its solution to within the
rounding of a double solve. Then the published values: a simple gas's first approximation
(5/16) (m k T / pi)^(1/2) / sigma^2, its second 205/202 of it and the limit 1.016034; a binary
mixture's first approximation from the textbook 2 x 2 determinant; and the limits of extreme mass
ratios and compositions.
"""

import math
from decimal import Decimal, localcontext
from fractions import Fraction

import pytest
from hypothesis import given, settings
from hypothesis import strategies as st

import Viscora

import viscosity_oracle as vo
from test_thermal import BAD_INPUTS, GOOD, SELF
from test_thermal import MIXTURES as THERMAL_MIXTURES
from thermal_oracle import DIGITS, K_SI, K_SI_DOUBLE, PI_TEXT, Mixture, relative_error, solve

# Checks of the module's numbers, which do not depend on the interpreter: CI runs them once.
pytestmark = pytest.mark.numerics

T, P = 300.0, 1e5

# name: (masses, diameters, mole fractions): the thermal tests' mixtures and a trace of a very light species
MIXTURES = {
    **THERMAL_MIXTURES,
    "trace-light-1:1e6": ([1.6e-30, 1.6e-24], [[2.0e-10, 3.0e-10], [3.0e-10, 4.0e-10]], [1e-6, 1 - 1e-6]),
}


def viscosity(masses, diameters, fractions, order, **kwargs):
    return Viscora.viscosity(masses, diameters, fractions, T, P, order, **kwargs)


def dec(x):
    return Decimal(x.numerator) / Decimal(x.denominator)


# ---------------------------------------------------------------- oracle: the whole system, exactly


def entry_terms(mix, p, q):
    """Entry (p, q) of the viscosity system as pairs (R, Q) standing for the sum of R sqrt(pi Q).

    Basis index p > 0 is S^(p-1) c1°c1 of species 1, p < 0 the same of species 2. The collision
    scales are Z1 = sigma1^2 sqrt(pi k T / m1), Z2 likewise and Z12 = sigma12^2 sqrt(pi k T / (2 m0 M1 M2)).
    """
    x1, x2, M1, M2 = mix.x1, mix.x2, mix.M1, mix.M2
    z1 = (mix.s1 * mix.s1, K_SI * mix.T / mix.m1)
    z2 = (mix.s2 * mix.s2, K_SI * mix.T / mix.m2)
    z12 = (mix.s12 * mix.s12, K_SI * mix.T / (2 * mix.m0 * M1 * M2))
    a, b = abs(p) - 1, abs(q) - 1
    if p > 0 and q > 0:
        return [(x1 * x1 * vo.closed_pure(a, b) * z1[0], z1[1]),
                (x1 * x2 * vo.closed_prime(a, b, M1, M2) * z12[0], z12[1])]
    if p < 0 and q < 0:
        return [(x2 * x2 * vo.closed_pure(a, b) * z2[0], z2[1]),
                (x1 * x2 * vo.closed_prime(a, b, M2, M1) * z12[0], z12[1])]
    if p < 0:  # the cross bracket is symmetric: species 1's index first
        a, b = b, a
    # [b^(a+1) of species 1, b^(b+1) of species 2]'' = Z12 M1^(b+1) M2^(a+1) cross
    return [(x1 * x2 * M1 ** (b + 1) * M2 ** (a + 1) * vo.closed_cross(a, b) * z12[0], z12[1])]


def exact_viscosity(mixture, order):
    """eta = (1/2) k T n (x1 b_1 + x2 b_-1) of B b = beta, beta_+-1 = (5 / n) x_1,2, in 90 digits."""
    mix = Mixture.of_doubles(*mixture, T, P)
    indices = list(range(1, order + 1)) + [-p for p in range(1, order + 1)]
    with localcontext() as ctx:
        ctx.prec = DIGITS
        root_pi = Decimal(PI_TEXT).sqrt()
        value = lambda terms: sum(dec(r) * dec(q).sqrt() for r, q in terms) * root_pi
        matrix = [[value(entry_terms(mix, p, q)) for q in indices] for p in indices]
        n = dec(mix.n)
        rhs = [5 / n * (dec(mix.x1) if p == 1 else dec(mix.x2) if p == -1 else 0) for p in indices]
        b = solve(matrix, rhs)
        return dec(K_SI * mix.T) * n / 2 * (dec(mix.x1) * b[0] + dec(mix.x2) * b[order])


def one_gas_first_approximation(mass, diameter):
    """(5/16) (m k T / pi)^(1/2) / sigma^2 with the SI k_B and pi, in 90 digits."""
    with localcontext() as ctx:
        ctx.prec = DIGITS
        root = (dec(Fraction(mass) * K_SI * Fraction(T)) / Decimal(PI_TEXT)).sqrt()
        return Decimal(5) / 16 * root / dec(Fraction(diameter) ** 2)


def test_oracle_is_the_one_gas_first_approximation():
    mass, sigma = SELF[0][0], SELF[1][0][0]
    got = exact_viscosity((*SELF, [0.3, 0.7]), 1)
    assert relative_error(got, one_gas_first_approximation(mass, sigma)) < 1e-80


# ---------------------------------------------------------------- the module against the exact solution


@pytest.mark.parametrize("name", list(MIXTURES))
@pytest.mark.parametrize("order", [1, 2, 3])
def test_viscosity_is_the_exact_solution_of_its_system(name, order):
    # The entries are rounded once and the system is solved in double: a few units of 1e-16
    # times its condition, which the module's scaling keeps small.
    assert relative_error(viscosity(*MIXTURES[name], order), exact_viscosity(MIXTURES[name], order)) < 1e-14


@settings(max_examples=20, deadline=None)
@given(ratio=st.floats(-6, 6), x1=st.floats(0.001, 0.999), sigma=st.lists(st.floats(1.0, 5.0), min_size=3, max_size=3))
def test_random_mixtures_are_the_exact_solution(ratio, x1, sigma):
    mixture = ([1e-26, 1e-26 * 10.0 ** ratio],
               [[sigma[0] * 1e-10, sigma[2] * 1e-10], [sigma[2] * 1e-10, sigma[1] * 1e-10]], [x1, 1 - x1])
    assert relative_error(viscosity(*mixture, 2), exact_viscosity(mixture, 2)) < 1e-13


# ---------------------------------------------------------------- one gas


@pytest.mark.parametrize("x1", [1.0, 0.5, 0.1, 1 / 3, 0.0])
def test_identical_species_first_approximation_for_any_composition(x1):
    got = viscosity(*SELF, [x1, 1 - x1], 1)
    assert relative_error(got, one_gas_first_approximation(SELF[0][0], SELF[1][0][0])) < 1e-14


@pytest.mark.parametrize("x1", [0.5, 0.3, 1.0])
def test_identical_species_second_approximation_is_205_over_202(x1):
    first, second = (viscosity(*SELF, [x1, 1 - x1], order) for order in (1, 2))
    assert second / first == pytest.approx(205 / 202, rel=1e-14)


def test_identical_species_converges_to_1_016034():
    first = viscosity(*SELF, [0.3, 0.7], 1)
    ratios = [viscosity(*SELF, [0.3, 0.7], order) / first for order in (2, 3, 5, 10, 20, 40, 82)]
    assert all(a < b for a, b in zip(ratios[:5], ratios[1:6]))
    assert ratios[-1] == pytest.approx(1.016034, abs=5e-7)
    assert abs(ratios[-1] - ratios[-2]) < 1e-12


# ---------------------------------------------------------------- the first approximation of a mixture


def textbook_first_approximation(masses, diameters, fractions):
    """[eta]_1 = -|H11 H12 x1; H12 H22 x2; x1 x2 0| / |H11 H12; H12 H22| in double.

    H11 = x1^2 / eta1 + (2 x1 x2 / eta12) M1 M2 (5 / (3 A*) + M2 / M1),
    H12 = -(2 x1 x2 / eta12) M1 M2 (5 / (3 A*) - 1), H22 the same as H11 with 1 and 2 exchanged,
    eta_ij = (5/8) k T / Omega^(2)_ij(2) and A* = Omega^(2)(2) / (2 Omega^(1)(1)) of the unlike pair,
    with Omega^(l)(r) = (kT / 2 pi mu)^(1/2) (r+1)!/2 pi sigma^2 (1 - (1 + (-1)^l) / (2 (l + 1))) for
    rigid spheres: eta_ij = (5/16) (2 mu_ij k T / pi)^(1/2) / sigma_ij^2 and A* = 1.
    """
    (m1, m2), (x1, x2), k = masses, fractions, K_SI_DOUBLE
    M1, M2 = m1 / (m1 + m2), m2 / (m1 + m2)

    def omega(mu, sigma, l, r):
        phi = 1 - (1 + (-1) ** l) / (2 * (l + 1))
        return math.sqrt(k * T / (2 * math.pi * mu)) * math.factorial(r + 1) / 2 * math.pi * sigma ** 2 * phi

    pairs = {"1": (m1 / 2, diameters[0][0]), "2": (m2 / 2, diameters[1][1]),
             "12": (m1 * m2 / (m1 + m2), diameters[0][1])}
    eta = {name: 5 / 8 * k * T / omega(*pair, 2, 2) for name, pair in pairs.items()}
    a_star = omega(*pairs["12"], 2, 2) / (2 * omega(*pairs["12"], 1, 1))
    unlike = 2 * x1 * x2 / eta["12"] * M1 * M2
    h11 = x1 * x1 / eta["1"] + unlike * (5 / (3 * a_star) + M2 / M1)
    h22 = x2 * x2 / eta["2"] + unlike * (5 / (3 * a_star) + M1 / M2)
    h12 = -unlike * (5 / (3 * a_star) - 1)
    # The bordered determinant expanded: x^T H^-1 x.
    return (h22 * x1 * x1 - 2 * h12 * x1 * x2 + h11 * x2 * x2) / (h11 * h22 - h12 * h12)


@pytest.mark.parametrize("masses, diameters, fractions", [
    pytest.param(*MIXTURES["He-Ar"], id="He-Ar"),
    pytest.param(*MIXTURES["sample"], id="sample"),
    pytest.param(*MIXTURES["heavy-first-65:1"], id="heavy-first-65:1"),
    pytest.param([1e-26, 1e-26], [[3e-10, 4e-10], [4e-10, 5e-10]], [0.4, 0.6], id="equal-masses-unequal-sizes"),
    pytest.param([1e-26, 1e-20], [[3e-10, 4.5e-10], [4.5e-10, 6e-10]], [0.5, 0.5], id="ratio-1:1e6"),
    pytest.param([1e-20, 1e-26], [[3e-10, 4.5e-10], [4.5e-10, 6e-10]], [0.01, 0.99], id="heavy-trace-1e6:1"),
    pytest.param([2e-26, 3e-26], [[2e-10, 5e-10], [5e-10, 8e-10]], [0.999, 0.001], id="non-additive-diameters"),
])
def test_binary_first_approximation_is_the_textbook_determinant(masses, diameters, fractions):
    got = viscosity(masses, diameters, fractions, 1)
    assert got == pytest.approx(textbook_first_approximation(masses, diameters, fractions), rel=1e-13)


# ---------------------------------------------------------------- reduced units


# eta sigma1^2 / (m1 k T)^(1/2) at N = 3, x1 = 1/2, sigma12 = (sigma1 + sigma2) / 2: a number that
# depends on the ratios alone (eta does not depend on the density).
@pytest.mark.parametrize("mass_ratio, diameter_ratio, expected", [
    (2, 1, 0.218787770980),
    (10, 2, 0.154500685253),
    (4, 0.5, 0.598971053457),
])
def test_third_approximation_in_reduced_units(mass_ratio, diameter_ratio, expected):
    m1, s1 = 4e-26, 3e-10
    s2 = s1 * diameter_ratio
    s12 = (s1 + s2) / 2
    got = viscosity([m1, m1 * mass_ratio], [[s1, s12], [s12, s2]], [0.5, 0.5], 3)
    assert got * s1 ** 2 / math.sqrt(m1 * K_SI_DOUBLE * T) == pytest.approx(expected, rel=1e-11)


# ---------------------------------------------------------------- symmetry


@pytest.mark.parametrize("name", list(MIXTURES))
@pytest.mark.parametrize("order", [1, 4, 20])
def test_exchanging_the_species_leaves_the_viscosity(name, order):
    masses, diameters, fractions = MIXTURES[name]
    swapped = ([masses[1], masses[0]], [[diameters[1][1], diameters[0][1]], [diameters[1][0], diameters[0][0]]],
               [fractions[1], fractions[0]])
    assert viscosity(*swapped, order) == pytest.approx(viscosity(masses, diameters, fractions, order), rel=1e-13)


# ---------------------------------------------------------------- extreme mass ratios and compositions


ORDERS = [1, 2, 3, 5, 10, 20, 40, 82]


def extreme(ratio, x1):
    return [1e-26, 1e-26 * ratio], [[3e-10, 3.5e-10], [3.5e-10, 4e-10]], [x1, 1 - x1]


@pytest.mark.parametrize("x1", [0.5, 1e-12, 1 - 1e-12, 0.0, 1.0])
@pytest.mark.parametrize("ratio", [1e-6, 1e-3, 1e3, 1e6])
def test_extreme_mixtures_stay_finite_and_converge(ratio, x1):
    values = [viscosity(*extreme(ratio, x1), order) for order in ORDERS]
    assert all(math.isfinite(v) and v > 0 for v in values)
    steps = [abs(b - a) for a, b in zip(values, values[1:])]
    # Converging: shrinking steps down to the rounding of the solve, N = 40 and 82 within 1e-9.
    assert all(b < a or b < 1e-14 * values[-1] for a, b in zip(steps, steps[1:]))
    assert steps[-1] < 1e-9 * values[-1]


def solvent_alone(ratio, species):
    """The one gas of the solvent species of extreme(ratio, .)."""
    masses, diameters, _ = extreme(ratio, 0.5)
    m, s = masses[species - 1], diameters[species - 1][species - 1]
    return [m, m], [[s, s], [s, s]]


@pytest.mark.parametrize("species", [1, 2])
@pytest.mark.parametrize("ratio", [1e-6, 1e-3, 1e3, 1e6])
@pytest.mark.parametrize("order", [1, 3, 20])
def test_infinite_dilution_is_the_pure_solvent(ratio, species, order):
    # x_s = 0: the solvent's rows are its own one-gas system, the trace's rows drop out of eta.
    x1 = 0.0 if species == 1 else 1.0
    solvent = 2 if species == 1 else 1
    pure = viscosity(*solvent_alone(ratio, solvent), [0.5, 0.5], order)
    assert viscosity(*extreme(ratio, x1), order) == pytest.approx(pure, rel=1e-13)


@pytest.mark.parametrize("x", [1e-12, 1e-30, 1e-300])
@pytest.mark.parametrize("species", [1, 2])
@pytest.mark.parametrize("ratio", [1e-6, 1e-3, 1e3, 1e6])
@pytest.mark.parametrize("order", [1, 5])
def test_a_tiny_mole_fraction_is_close_to_infinite_dilution(ratio, species, x, order):
    # A trace of mole fraction x moves eta by about x max(1, m_trace / m_solvent): a heavy
    # molecule keeps its momentum that much longer among light ones.
    fractions = [x, 1 - x] if species == 1 else [1 - x, x]
    masses = extreme(ratio, 0.5)[0]
    heavier = masses[species - 1] / masses[2 - species]
    limit = viscosity(*extreme(ratio, 0.0 if species == 1 else 1.0), order)
    got = viscosity(*extreme(ratio, 0.5)[:2], fractions, order)
    assert got == pytest.approx(limit, rel=max(x * max(1.0, heavier), 1e-14))


# ---------------------------------------------------------------- the fields and the precisions


CASES = [
    pytest.param(*MIXTURES["He-Ar"], id="He-Ar"),
    pytest.param(*MIXTURES["heavy-first-65:1"], id="heavy-first-65:1"),
    pytest.param(*MIXTURES["trace-light-1:1e6"], id="trace-light-1:1e6"),
    pytest.param(*extreme(1e3, 0.0), id="x1=0"),
    pytest.param(*extreme(1e3, 1.0), id="x2=0"),
]


@pytest.mark.parametrize("order", [1, 4, 30])
@pytest.mark.parametrize("masses, diameters, fractions", CASES)
def test_transport_coefficients_carries_the_viscosity_bit_for_bit(masses, diameters, fractions, order):
    got = Viscora.transport_coefficients(masses, diameters, fractions, T, P, order)
    assert got.viscosity == viscosity(masses, diameters, fractions, order)
    assert isinstance(got.viscosity, float)


@pytest.mark.binding
@pytest.mark.parametrize("masses, diameters, fractions", CASES)
def test_design_precision_has_no_viscosity(masses, diameters, fractions):
    assert Viscora.transport_coefficients(masses, diameters, fractions, T, P, 2, precision="design").viscosity is None
    with pytest.raises(ValueError, match="design") as refused:
        viscosity(masses, diameters, fractions, 2, precision="design")
    assert "viscosity" in str(refused.value)


# ---------------------------------------------------------------- arguments and errors


@pytest.mark.binding
@pytest.mark.parametrize("order", [0, -1, 401])
def test_orders_without_a_viscosity_system_are_refused(order):
    with pytest.raises(ValueError):
        Viscora.viscosity(**GOOD, order=order)


@pytest.mark.binding
def test_order_zero_names_the_first_approximation():
    with pytest.raises(ValueError, match="order >= 1"):
        Viscora.viscosity(**GOOD, order=0)


@pytest.mark.binding
@pytest.mark.parametrize("argument, value, shown", BAD_INPUTS)
def test_bad_input_is_refused_naming_the_argument(argument, value, shown):
    with pytest.raises(ValueError) as refused:
        Viscora.viscosity(**dict(GOOD, **{argument: value}), order=2)
    assert argument in str(refused.value) and shown in str(refused.value)


@pytest.mark.binding
def test_precision_is_keyword_only_and_checked():
    with pytest.raises(TypeError):
        Viscora.viscosity(*GOOD.values(), 1, "accurate")
    with pytest.raises(ValueError, match="'accurate', 'design'"):
        Viscora.viscosity(**GOOD, order=1, precision="fast")


@pytest.mark.binding
def test_entries_that_underflow_make_a_singular_system():
    # sigma^2 = 1e-340: every entry rounds to zero.
    with pytest.raises(RuntimeError, match="singular"):
        Viscora.viscosity(**dict(GOOD, diameters=[[1e-170, 1e-170], [1e-170, 1e-170]]), order=2)


# eta scales as T^(1/2) / sigma^2 and does not depend on the density: far from 300 K and 1 m^-3
# it is the same number scaled, while it stays in the double range.
@pytest.mark.parametrize("change, scale", [
    (dict(temperature=3e302), 1e150),
    (dict(temperature=3e-198), 1e-100),
    (dict(pressure=1e-300), 1.0),
    (dict(diameters=[[3e-150, 3.5e-150], [3.5e-150, 4e-150]]), 1e280),
], ids=["hot", "cold", "rarefied", "tiny-diameters"])
def test_far_states_scale_exactly_as_eta_does(change, scale):
    got = Viscora.viscosity(**dict(GOOD, **change), order=3)
    assert got == pytest.approx(Viscora.viscosity(**GOOD, order=3) * scale, rel=1e-13)
