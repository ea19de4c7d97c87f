"""The bracket coefficients against exact rational arithmetic.

The coefficients A, A' and A''' are evaluated here straight from their closed-form sums
with fractions.Fraction and math.factorial, independently of the factor lists and the
cancellation the module uses. The module's doubles must agree with the exact values up
to the rounding budget of a term: each term is a product of O(p + q) factors rounded one
multiplication at a time, and the terms alternate in sign, so the error is measured in
units in the last place of the sum of the term magnitudes and grows with p + q.
"""

import math
import sys
from fractions import Fraction

import pytest

from exact import a3_terms, a_prime_terms, a_terms, fact

# Checks of the module's numbers, which do not depend on the interpreter: CI runs them once.
pytestmark = pytest.mark.numerics

MAX_ORDER_SUM = 16


def assert_close_to_exact(got, terms, p, q, label):
    exact = sum(terms, Fraction(0))
    if all(t == 0 for t in terms):
        # Empty sums and sums of vanishing terms are exactly zero.
        assert got == 0.0, label
        return
    assert math.isfinite(got), label
    magnitude = float(sum(abs(t) for t in terms))
    tolerance = (p + q + 1) * math.ulp(magnitude)
    error = abs(Fraction(got) - exact)
    assert error <= Fraction(tolerance), (label, got, float(exact), float(error / Fraction(math.ulp(magnitude))))


def index_table(p, q):
    """Every (r, l) the integrals use for (p, q), plus the empty edges just outside."""
    return [(r, l) for l in range(1, min(p, q) + 3) for r in range(0, p + q + 3)]


PAIRS = [(p, s - p) for s in range(MAX_ORDER_SUM + 1) for p in range(s + 1)]


def mass_fractions(m1, m2):
    """The mixture's mass fractions as the exact binary fractions of its doubles."""
    m0 = 0.0 + m1 + m2
    return Fraction(m1 / m0), Fraction(m2 / m0)


MASS_CASES = {
    "equal": (1.0, 1.0),
    "quarter": (0.25, 0.75),
    "0.35": (0.35, 0.65),
    "reference": (5.5, 10.1),
}


@pytest.fixture(scope="module", params=list(MASS_CASES))
def mixture_with_fractions(request, make_mixture):
    m1, m2 = MASS_CASES[request.param]
    return make_mixture(masses=[m1, m2]), mass_fractions(m1, m2)


# ---------------------------------------------------------------- the oracle itself


def test_oracle_reproduces_known_values():
    assert sum(a_terms(1, 1, 1, 1)) == Fraction(-55, 4)
    assert a_terms(1, 1, 1, 1) == [Fraction(-35, 4), Fraction(-5)]
    assert sum(a_terms(5, 5, 6, 3)) == Fraction(1651, 4)
    assert sum(a_terms(2, 5, 6, 1)) == sum(a_terms(5, 2, 6, 1)) == Fraction(655, 192)
    assert sum(a3_terms(2, 3, 2, 2)) == Fraction(945, 256)
    assert sum(a3_terms(1, 1, 2, 0)) == Fraction(7, 8)
    quarter = (Fraction(1, 4), Fraction(3, 4))
    assert sum(a_prime_terms(1, 1, 1, 1, *quarter)) == Fraction(765, 256)
    assert len(a_prime_terms(1, 1, 1, 1, *quarter)) == 4
    assert sum(a_prime_terms(3, 3, 3, 3, *quarter)) == Fraction(20493, 32768)
    decimal = (Fraction(35, 100), Fraction(65, 100))
    assert sum(a_prime_terms(2, 3, 2, 2, *decimal)) == Fraction(61039251, 20480000)


@pytest.mark.parametrize("p, q", [(p, q) for p in range(1, 6) for q in range(1, 6)])
def test_oracle_relates_the_pure_species_coefficient_to_a(p, q):
    for r, l in index_table(p, q):
        if l % 2 == 0:
            assert sum(a3_terms(p, q, r, l), Fraction(0)) == sum(a_terms(p, q, r, l), Fraction(0)) / 2 ** (p + q)


@pytest.mark.parametrize("p, q", [(p, q) for p in range(6) for q in range(6)])
def test_oracle_a_prime_is_symmetric(p, q):
    m = mass_fractions(0.35, 0.65)
    for r, l in index_table(p, q):
        assert sum(a_prime_terms(p, q, r, l, *m), Fraction(0)) == sum(a_prime_terms(q, p, r, l, *m), Fraction(0))


# ---------------------------------------------------------------- the module against the oracle


@pytest.mark.parametrize("p, q", PAIRS)
def test_coefficient_a_matches_exact_value(sample, p, q):
    for r, l in index_table(p, q):
        assert_close_to_exact(sample.A(p, q, r, l), a_terms(p, q, r, l), p, q, ("A", p, q, r, l))


@pytest.mark.parametrize("p, q", PAIRS)
def test_coefficient_a_trippleprime_matches_exact_value(sample, p, q):
    for r, l in index_table(p, q) + [(r, 0) for r in range(p + q + 3)]:
        assert_close_to_exact(sample.A_trippleprime(p, q, r, l), a3_terms(p, q, r, l), p, q, ("A'''", p, q, r, l))


@pytest.mark.parametrize("p, q", PAIRS)
def test_coefficient_a_prime_matches_exact_value(mixture_with_fractions, p, q):
    obj, (m1, m2) = mixture_with_fractions
    for r, l in index_table(p, q):
        assert_close_to_exact(obj.A_prime(p, q, r, l), a_prime_terms(p, q, r, l, m1, m2), p, q,
                              ("A'", p, q, r, l, m1))


@pytest.mark.parametrize("p, q, r", [(2, 2, 1), (0, 0, 1), (1, 2, 2), (3, 1, 4)])
def test_coefficient_a_with_order_zero_matches_exact_value(sample, p, q, r):
    # l = 0 starts the sum at i = -1, bringing in 8**-1.
    assert_close_to_exact(sample.A(p, q, r, 0), a_terms(p, q, r, 0), p, q, ("A", p, q, r, 0))


LARGE_INDEX_CASES = [
    ("A", (0, 48, 48, 1)),
    ("A", (48, 0, 48, 1)),
    ("A", (0, 48, 49, 1)),
    ("A", (0, 60, 60, 1)),
    ("A", (0, 100, 100, 1)),
    ("A", (1, 60, 60, 2)),
    ("A_trippleprime", (1, 47, 48, 2)),
    ("A_trippleprime", (2, 60, 60, 2)),
    ("A_prime", (0, 48, 48, 1)),
    ("A_prime", (1, 100, 100, 2)),
]


@pytest.mark.parametrize("method, args", LARGE_INDEX_CASES, ids=[f"{m}{a}" for m, a in LARGE_INDEX_CASES])
def test_large_index_coefficients_stay_finite_and_exact(make_mixture, method, args):
    p, q, r, l = args
    # The denominator of the first term, multiplied out, is far beyond the double range.
    i = l - 1
    assert fact(q - i) * fact(r - i) * fact(2 * r + 2) * fact(p + q + 2 - i) * 4 ** (p + q + 1) > sys.float_info.max
    obj = make_mixture(masses=[0.25, 0.75])
    terms = {
        "A": lambda: a_terms(*args),
        "A_trippleprime": lambda: a3_terms(*args),
        "A_prime": lambda: a_prime_terms(*args, Fraction(1, 4), Fraction(3, 4)),
    }[method]()
    assert sum(terms) != 0
    assert_close_to_exact(getattr(obj, method)(*args), terms, p, q, (method, args))


def test_a_0_48_48_1_is_within_a_few_ulps(sample):
    exact = sum(a_terms(0, 48, 48, 1))
    got = sample.A(0, 48, 48, 1)
    assert abs(Fraction(got) - exact) <= 16 * Fraction(math.ulp(float(exact)))
