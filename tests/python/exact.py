"""The bracket coefficients A, A' and A''' and the diffusion brackets in exact rationals.

Straight from their closed-form sums with fractions.Fraction and math.factorial,
independently of the factor lists and the cancellation the module uses: the oracle of
the coefficient tests and of the accurate diffusion system.
"""

import math
from fractions import Fraction


def fact(n):
    return math.factorial(n) if n > 0 else 1


def pow_frac(base, exponent):
    return Fraction(base) ** exponent


# ---------------------------------------------------------------- exact coefficients (lists of terms)


def a_terms(p, q, r, l):
    g = min(p, q, r, p + q + 1 - r)
    terms = []
    for i in range(l - 1, g + 1):
        c = (i - l + 1) * (p + q + 1 - r - i) - l * (r - i)
        num = ((-1) ** (r + l + i) * pow_frac(8, i) * fact(p + q - 2 * i) * fact(r + 1)
               * fact(2 * p + 2 * q + 4 - 2 * i) * pow_frac(4, r) * c)
        den = (fact(p - i) * fact(q - i) * fact(l) * fact(i - l + 1) * fact(r - i) * fact(p + q + 1 - r - i)
               * fact(2 * r + 2) * fact(p + q + 2 - i) * pow_frac(4, p + q + 1))
        terms.append(num / den)
    return terms


def a3_terms(p, q, r, l):
    if p == 0 or q == 0 or l % 2:
        return []
    g = min(p, q, r, p + q + 1 - r)
    scale = Fraction(1, 2) ** (p + q + 1)
    terms = []
    for i in range(l - 1, g + 1):
        c = (i - l + 1) * (p + q + 1 - r - i) - l * (r - i)
        num = (2 * (-1) ** (r + i) * pow_frac(8, i) * fact(p + q - 2 * i) * fact(r + 1)
               * fact(2 * p + 2 * q + 4 - 2 * i) * pow_frac(2, 2 * r) * c)
        den = (fact(p - i) * fact(q - i) * fact(l) * fact(i - l + 1) * fact(r - i) * fact(p + q + 1 - r - i)
               * fact(2 * r + 2) * fact(p + q + 2 - i) * pow_frac(4, p + q + 1))
        terms.append(scale * num / den)
    return terms


def a_prime_terms(p, q, r, l, m1, m2):
    d = (m1 - m2) / m2
    s = (m1 * m1 + m2 * m2) / ((m1 + m1) * m2)
    upper_i = min(p, q, r, p + q + 1 - r)
    upper_k = min(p, q, p + q + 1 - r)
    terms = []
    for i in range(l - 1, upper_i + 1):
        for j in range(l - 1, min(i, l) + 1):
            for k in range(0, upper_k - i + 1):
                e = (p + q + 1 - r - i - k) * m1 if j == l else -(r - i) * m2
                num = ((-1) ** (r + i) * pow_frac(8, i) * pow_frac(4, r + k) * fact(p + q - 2 * i - k) * fact(r + 1)
                       * fact(2 * (p + q + 2 - i - k)) * s ** (i - j) * d ** k * m1 ** i * m2 ** (p + q - i - k) * e)
                den = (pow_frac(4, p + q + 1) * fact(p - i - k) * fact(q - i - k) * fact(r - i)
                       * fact(p + q + 1 - r - i - k) * fact(2 * r + 2) * fact(p + q + 2 - i - k) * fact(j)
                       * fact(i - j) * fact(k))
                terms.append(num / den)
    return terms


def coeff_a(p, q, r, l):
    return sum(a_terms(p, q, r, l), Fraction(0))


def coeff_a3(p, q, r, l):
    return sum(a3_terms(p, q, r, l), Fraction(0))


def coeff_a_prime(p, q, r, l, m1, m2):
    return sum(a_prime_terms(p, q, r, l, m1, m2), Fraction(0))


def f_order(l):
    """f_l of the rigid-sphere collision integrals: 1/2 for odd l, l / (2(l + 1)) for even l."""
    return Fraction(1, 2) if l % 2 else Fraction(l, 2 * (l + 1))


def bracket(p, q, coeff, even_only=False):
    """sum over l and r of f_l (r+1)! coeff(p, q, r, l): a bracket integral over its collision scale Z."""
    orders = range(2, min(p, q) + 2, 2) if even_only else range(1, min(p, q) + 2)
    return sum((f_order(l) * fact(r + 1) * coeff(p, q, r, l) for l in orders for r in range(l, p + q + 3 - l)),
               Fraction(0))
