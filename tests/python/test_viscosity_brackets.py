"""The viscosity brackets in exact rationals: their definition against the coefficient families
and against the closed forms of the accurate mode, then the viscosity they give.

Independent of the compiled module: everything here is viscosity_oracle in fractions.
"""

import math
from decimal import Decimal, localcontext
from fractions import Fraction

import pytest

import generate_viscosity_data
import viscosity_oracle as vo

# Checks of the module's numbers, which do not depend on the interpreter: CI runs them once.
pytestmark = pytest.mark.numerics

MASS_FRACTIONS = [Fraction(1, 3), Fraction(1, 7), Fraction(9, 10), Fraction(1, 2)]
PAIRS = [(p, q) for p in range(4) for q in range(4)]


def omega(l, r):
    return {(l, r): Fraction(1)}


def combination(*terms):
    out = {}
    for c, coefficients in terms:
        for k, v in coefficients.items():
            out[k] = out.get(k, 0) + c * v
    return {k: v for k, v in out.items() if v}


# ---------------------------------------------------------------- values worked out by hand


@pytest.mark.parametrize("p, q, expected", [
    (0, 0, {(2, 2): 4}),
    (0, 1, {(2, 2): 7, (2, 3): -2}),
    (1, 0, {(2, 2): 7, (2, 3): -2}),
    (1, 1, {(2, 2): Fraction(301, 12), (2, 3): -7, (2, 4): 1}),
])
def test_pure_gas_brackets_of_the_lowest_orders(p, q, expected):
    assert vo.definition("pure", p, q) == expected


@pytest.mark.parametrize("M1", MASS_FRACTIONS)
def test_mixture_brackets_of_the_lowest_order(M1):
    M2 = 1 - M1
    assert vo.definition("prime", 0, 0, M1, M2) == combination((Fraction(80, 3) * M1 * M2, omega(1, 1)),
                                                               (8 * M2 * M2, omega(2, 2)))
    assert vo.definition("cross", 0, 0, M1, M2) == combination((8 * M1 * M2, omega(2, 2)),
                                                               (Fraction(-80, 3) * M1 * M2, omega(1, 1)))


# ---------------------------------------------------------------- definition against the families


@pytest.mark.parametrize("M1", MASS_FRACTIONS)
@pytest.mark.parametrize("p, q", PAIRS)
def test_families_match_the_definition_at_every_l_and_r(p, q, M1):
    M2 = 1 - M1
    assert vo.definition("prime", p, q, M1, M2) == vo.family_prime(p, q, M1, M2)
    assert vo.definition("cross", p, q, M1, M2) == vo.family_cross(p, q, M1, M2)


@pytest.mark.parametrize("p, q", PAIRS)
def test_pure_gas_family_matches_the_definition_and_has_only_even_l(p, q):
    coefficients = vo.definition("pure", p, q)
    assert coefficients == vo.family_pure(p, q)
    assert all(l % 2 == 0 for l, _ in coefficients)


# ---------------------------------------------------------------- definition against the closed forms


@pytest.mark.parametrize("M1", MASS_FRACTIONS)
@pytest.mark.parametrize("p, q", PAIRS + [(4, 4), (4, 2)])
def test_closed_forms_match_the_definition(p, q, M1):
    M2 = 1 - M1
    assert vo.closed_prime(p, q, M1, M2) == vo.reduced(vo.definition("prime", p, q, M1, M2))
    assert M1 ** (q + 1) * M2 ** (p + 1) * vo.closed_cross(p, q) == vo.reduced(vo.definition("cross", p, q, M1, M2))


@pytest.mark.parametrize("p, q", PAIRS + [(4, 4)])
def test_pure_gas_closed_form_matches_the_definition(p, q):
    assert vo.closed_pure(p, q) == vo.reduced(vo.definition("pure", p, q))


def test_closed_forms_are_symmetric_at_higher_orders():
    masses = (Fraction(2, 9), Fraction(5, 7))  # off M1 + M2 = 1 too: the same polynomial either way round
    for p, q in [(7, 3), (9, 8), (12, 1)]:
        assert vo.closed_prime(p, q, *masses) == vo.closed_prime(q, p, *masses)
        assert vo.closed_cross(p, q) == vo.closed_cross(q, p)


def _series_product(a, b, top):
    out = {}
    for (i, j), v in a.items():
        for (k, l), w in b.items():
            if i + k <= top and j + l <= top:
                out[i + k, j + l] = out.get((i + k, j + l), 0) + v * w
    return out


def test_delta_squared_is_the_series_of_delta_to_the_minus_three():
    # delta(p, q) = [s^p t^q] Delta^(-3/2): its square is Delta^(-3) = sum_k C(k+2, 2) z^k, Delta = 1 - z.
    M1, M2 = Fraction(3, 11), Fraction(8, 11)
    top = 5
    d = {(i, j): vo.delta(i, j, M1, M2) for i in range(top + 1) for j in range(top + 1)}
    z = {(1, 0): M2, (0, 1): M2, (1, 1): M1 * M1 - M2 * M2}
    cube, power = {}, {(0, 0): Fraction(1)}
    for k in range(2 * top + 1):
        for key, v in power.items():
            cube[key] = cube.get(key, 0) + math.comb(k + 2, 2) * v
        power = _series_product(power, z, top)
    assert _series_product(d, d, top) == {k: v for k, v in cube.items() if v}


# ---------------------------------------------------------------- the viscosity they give


def solve(matrix, rhs):
    """Gauss-Jordan elimination in exact arithmetic."""
    n = len(matrix)
    rows = [list(row) + [rhs[i]] for i, row in enumerate(matrix)]
    for c in range(n):
        pivot = next(r for r in range(c, n) if rows[r][c] != 0)
        rows[c], rows[pivot] = rows[pivot], rows[c]
        for r in range(n):
            if r != c and rows[r][c]:
                f = rows[r][c] / rows[c][c]
                rows[r] = [x - f * y for x, y in zip(rows[r], rows[c])]
    return [rows[i][n] / rows[i][i] for i in range(n)]


def viscosity(N, x1, masses, scales, kT=Fraction(1), n=Fraction(1)):
    """eta of the 2N x 2N system, the basis b^(p) = S^(p-1) c°c of species 1 (p > 0) and 2 (p < 0).

    scales = (Z1, Z2, Z12), the collision scales (kT / 2 pi mu)^(1/2) pi sigma^2 of 1-1, 2-2, 1-2.
    """
    x2 = 1 - x1
    M1, M2 = masses
    Z1, Z2, Z12 = scales
    order = list(range(1, N + 1)) + [-p for p in range(1, N + 1)]

    def entry(p, q):
        a, b = abs(p) - 1, abs(q) - 1
        if p > 0 and q > 0:
            return x1 * x1 * Z1 * vo.closed_pure(a, b) + x1 * x2 * Z12 * vo.closed_prime(a, b, M1, M2)
        if p < 0 and q < 0:
            return x2 * x2 * Z2 * vo.closed_pure(a, b) + x1 * x2 * Z12 * vo.closed_prime(a, b, M2, M1)
        if p < 0:
            a, b = b, a
        return x1 * x2 * Z12 * M1 ** (b + 1) * M2 ** (a + 1) * vo.closed_cross(a, b)

    matrix = [[entry(p, q) for q in order] for p in order]
    rhs = [5 / n * (x1 if p == 1 else x2 if p == -1 else 0) for p in order]
    b = solve(matrix, rhs)
    return kT * n / 2 * (x1 * b[0] + x2 * b[N])


@pytest.mark.parametrize("x1", [Fraction(1), Fraction(1, 2), Fraction(1, 5), Fraction(999, 1000)])
def test_one_gas_first_approximation(x1):
    # Identical species: every scale Z = sigma^2 (pi kT / m)^(1/2); [eta]_1 = (5/16) (m kT / pi)^(1/2) / sigma^2
    # is 5/16 in units of kT / Z.
    half = Fraction(1, 2)
    if x1 == 1:
        b11 = vo.closed_pure(0, 0)
        assert Fraction(1, 2) * 5 / b11 == Fraction(5, 16)
    else:
        assert viscosity(1, x1, (half, half), (1, 1, 1)) == Fraction(5, 16)


@pytest.mark.parametrize("x1", [Fraction(1, 2), Fraction(2, 7)])
def test_one_gas_second_approximation_is_205_over_202(x1):
    half = Fraction(1, 2)
    assert viscosity(2, x1, (half, half), (1, 1, 1)) == Fraction(5, 16) * Fraction(205, 202)


def test_one_gas_converges_to_the_known_limit():
    ratios = []
    for N in range(1, 9):
        A = [[vo.closed_pure(p, q) for q in range(N)] for p in range(N)]
        ratios.append(solve(A, [Fraction(5)] + [Fraction(0)] * (N - 1))[0] / 2 / Fraction(5, 16))
    assert ratios[1] == Fraction(205, 202)
    assert all(a < b for a, b in zip(ratios, ratios[1:]))
    assert abs(float(ratios[-1]) - 1.016034) < 5e-7


PI = Decimal("3.14159265358979323846264338327950288419716939937510582097494459")


def reduced_units_viscosity(N, mass_ratio, diameter_ratio, x1):
    """eta in (m1 kT)^(1/2) / sigma1^2 with k = T = n = m1 = sigma1 = 1 and sigma12 = (sigma1 + sigma2) / 2.

    Every scale is sqrt(pi) times sigma^2 (1 / (2 mu))^(1/2); the square roots are taken to 60 digits,
    the system is solved exactly with them.
    """
    m1, m2 = Fraction(1), Fraction(mass_ratio)
    s1, s2 = Fraction(1), Fraction(diameter_ratio)
    s12 = (s1 + s2) / 2
    with localcontext() as ctx:
        ctx.prec = 60

        def root(x):
            return Fraction((Decimal(x.numerator) / Decimal(x.denominator)).sqrt())

        mu12 = m1 * m2 / (m1 + m2)
        scales = (s1 * s1 * root(1 / m1), s2 * s2 * root(1 / m2), s12 * s12 * root(1 / (2 * mu12)))
        eta = viscosity(N, Fraction(x1), (m1 / (m1 + m2), m2 / (m1 + m2)), scales)
        return float(Decimal(eta.numerator) / Decimal(eta.denominator) / PI.sqrt())


@pytest.mark.parametrize("mass_ratio, diameter_ratio, expected", [
    (2, 1, 0.218787770980),
    (10, 2, 0.154500685253),
    (4, Fraction(1, 2), 0.598971053457),
])
def test_mixture_viscosity_at_third_order_in_reduced_units(mass_ratio, diameter_ratio, expected):
    assert reduced_units_viscosity(3, mass_ratio, diameter_ratio, Fraction(1, 2)) == pytest.approx(expected, rel=1e-11)


@pytest.mark.parametrize("mass_ratio, diameter_ratio, x1", [
    (2, 1, 0.5), (10, 2, 0.5), (4, 0.5, 0.25), (1e-3, 1.5, 0.9), (1e3, 0.8, 0.01),
])
def test_binary_first_approximation_is_the_textbook_determinant(mass_ratio, diameter_ratio, x1):
    # [eta]_1 = -|H11 H12 x1; H12 H22 x2; x1 x2 0| / |H11 H12; H12 H22|, with the rigid-sphere
    # eta_ij = (5/16) (2 mu_ij kT / pi)^(1/2) / sigma_ij^2 (eta_ii of the pure gas) and A* = 1:
    #   H11 = x1^2 / eta1 + (2 x1 x2 / eta12) M1 M2 (5/3 + M2/M1),  H12 = -(2 x1 x2 / eta12) M1 M2 (5/3 - 1).
    m1, m2, s1, s2, x2 = 1.0, float(mass_ratio), 1.0, float(diameter_ratio), 1 - x1
    M1, M2, s12 = m1 / (m1 + m2), m2 / (m1 + m2), (s1 + s2) / 2
    eta = lambda mu, sigma: 5 / 16 * math.sqrt(2 * mu / math.pi) / sigma ** 2
    eta1, eta2, eta12 = eta(m1 / 2, s1), eta(m2 / 2, s2), eta(m1 * m2 / (m1 + m2), s12)
    h11 = x1 * x1 / eta1 + 2 * x1 * x2 / eta12 * M1 * M2 * (5 / 3 + M2 / M1)
    h22 = x2 * x2 / eta2 + 2 * x1 * x2 / eta12 * M1 * M2 * (5 / 3 + M1 / M2)
    h12 = -2 * x1 * x2 / eta12 * M1 * M2 * (5 / 3 - 1)
    expected = (h22 * x1 * x1 - 2 * h12 * x1 * x2 + h11 * x2 * x2) / (h11 * h22 - h12 * h12)
    got = reduced_units_viscosity(1, Fraction(mass_ratio), Fraction(diameter_ratio), Fraction(x1))
    assert got == pytest.approx(expected, rel=1e-12)


def test_the_cpp_reference_table_is_what_the_oracle_gives_now():
    assert generate_viscosity_data.OUTPUT.read_text() == generate_viscosity_data.render()


@pytest.mark.parametrize("mass_ratio, x1", [
    (Fraction(10) ** 6, Fraction(1, 2)),
    (Fraction(10) ** -6, Fraction(1, 2)),
    (Fraction(10) ** 6, Fraction(1, 10 ** 6)),
    (Fraction(10) ** -6, 1 - Fraction(1, 10 ** 6)),
])
def test_extreme_mixtures_stay_finite_and_converge(mass_ratio, x1):
    values = [reduced_units_viscosity(N, mass_ratio, Fraction(3, 2), x1) for N in range(1, 5)]
    assert all(math.isfinite(v) and v > 0 for v in values)
    steps = [abs(b - a) for a, b in zip(values, values[1:])]
    assert steps[-1] < steps[0] and steps[-1] < 1e-2 * values[-1]
