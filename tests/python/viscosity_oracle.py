"""The viscosity brackets of a binary rigid-sphere mixture in exact rationals, two ways.

Standard library only (fractions, math). Indices p, q here are Sonine orders, starting at 0:
the functions are F_p(c) = S_{5/2}^{(p)}(c^2) c°c, so the basis function b^(p) of the viscosity
system is F_{p-1}. Mass fractions M1, M2 are Fractions; the definition needs M1 + M2 = 1.

1. ``definition``: the brackets from their definition, by polynomial algebra. With the centre-of-mass
   velocity G and the relative velocity g (dimensionless, Gaussian weight exp(-G^2 - g^2)),
   c1 = sqrt(M1) G - sqrt(M2) g, c2 = sqrt(M2) G + sqrt(M1) g and c1' = sqrt(M1) G - sqrt(M2) g',
   where g' has the length of g and makes the angle chi with it. The integrand G(c):F(c1') is
   expanded in G, g and u = cos(chi), the Gaussian moments of G are taken exactly, and the
   coefficient of u^l g^(2r) times 8 is the coefficient of Omega^(l)(r) (the u^0 part cancels
   against F(c1)). The result holds for any interaction; rigid spheres only enter in ``reduced``.

2. ``family_*``: the coefficient families (the viscosity analogues of A, A' and A''') as closed
   sums over a mass-free coefficient B(p, q, r, l), for any interaction.

3. ``closed_*``: the rigid-sphere bracket sums over l and r in the closed form that the accurate
   mode evaluates, from the generating function of the brackets. ``closed_prime`` takes M1 and M2
   as two independent numbers and is the exact value of the polynomial the C++ sums compute,
   also off M1 + M2 = 1.

Reduced brackets: a bracket divided by its collision scale Z = (kT / 2 pi mu)^(1/2) pi sigma^2,
since for rigid spheres Omega^(l)(r) = Z (r+1)! phi_l / 2 with phi_l = 1 - (1 + (-1)^l) / (2(l+1)).
"""

import math
from collections import defaultdict
from fractions import Fraction
from functools import lru_cache

# ---------------------------------------------------------------- 1. the definition

# A polynomial is a dict from exponents (e1, e2, k, a, b, m, n) to Fraction, standing for
# s1^e1 s2^e2 X^k (sin(chi) Gx)^a Gz^b g^m u^n, with s1 = sqrt(M1), s2 = sqrt(M2), X = G^2, the
# relative velocity along z and g' in the xz-plane: G.e = Gz, G.e' = sin(chi) Gx + u Gz.


def _mul(P, Q):
    out = defaultdict(Fraction)
    for kp, cp in P.items():
        for kq, cq in Q.items():
            out[tuple(x + y for x, y in zip(kp, kq))] += cp * cq
    return {k: v for k, v in out.items() if v}


def _add(P, Q, c=1):
    out = defaultdict(Fraction, P)
    for k, v in Q.items():
        out[k] += c * v
    return {k: v for k, v in out.items() if v}


def _poly(*terms):
    return {key: Fraction(c) for c, key in terms}


def _key(e1=0, e2=0, k=0, a=0, b=0, m=0, n=0):
    return (e1, e2, k, a, b, m, n)


_ONE = _poly((1, _key()))
_C1_SQ = _poly((1, _key(e1=2, k=1)), (-2, _key(1, 1, b=1, m=1)), (1, _key(e2=2, m=2)))
_C2_SQ = _poly((1, _key(e2=2, k=1)), (2, _key(1, 1, b=1, m=1)), (1, _key(e1=2, m=2)))
_C1P_SQ = _poly((1, _key(e1=2, k=1)), (-2, _key(1, 1, a=1, m=1)), (-2, _key(1, 1, b=1, m=1, n=1)),
                (1, _key(e2=2, m=2)))
_C1_C1P = _poly((1, _key(e1=2, k=1)), (-1, _key(1, 1, b=1, m=1)), (-1, _key(1, 1, a=1, m=1)),
                (-1, _key(1, 1, b=1, m=1, n=1)), (1, _key(e2=2, m=2, n=1)))
_C2_C1P = _poly((1, _key(1, 1, k=1)), (-1, _key(e2=2, a=1, m=1)), (-1, _key(e2=2, b=1, m=1, n=1)),
                (1, _key(e1=2, b=1, m=1)), (-1, _key(1, 1, m=2, n=1)))


def sonine_coefficients(p):
    """S_{5/2}^{(p)}(x) = sum_k coefficient[k] x^k."""
    out = []
    for k in range(p + 1):
        c = Fraction((-1) ** k, math.factorial(p - k) * math.factorial(k))
        for j in range(k, p):
            c *= Fraction(2 * j + 7, 2)
        out.append(c)
    return out


def _sonine_of(p, square):
    out, power = {}, _ONE
    for k, c in enumerate(sonine_coefficients(p)):
        out = _add(out, power, c)
        power = _mul(power, square)
    return out


def _double_factorial(n):
    return math.prod(range(n, 0, -2)) if n > 0 else 1


def _gauss(P):
    """Average over G with weight exp(-G^2) / pi^(3/2); sin(chi)^2 = 1 - u^2."""
    out = defaultdict(Fraction)
    for (e1, e2, k, a, b, m, n), c in P.items():
        if a % 2 or b % 2:
            continue
        w = Fraction(_double_factorial(a - 1) * _double_factorial(b - 1), 2 ** ((a + b) // 2))
        for i in range(k):
            w *= Fraction(a + b + 3, 2) + i
        for j in range(a // 2 + 1):
            out[(e1, e2, m, n + 2 * j)] += c * w * math.comb(a // 2, j) * (-1) ** j
    return out


@lru_cache(maxsize=None)
def _definition_polynomial(kind, p, q):
    """{(l, r, i, j): c}: the bracket is sum c M1^i M2^j Omega^(l)(r)."""
    square, dot = (_C1_SQ, _C1_C1P) if kind == "prime" else (_C2_SQ, _C2_C1P)
    traceless = _add(_mul(dot, dot), _mul(square, _C1P_SQ), Fraction(-1, 3))  # (a°a):(b°b) = (a.b)^2 - a^2 b^2/3
    P = _gauss(_mul(_mul(_sonine_of(q, square), _sonine_of(p, _C1P_SQ)), traceless))
    out = defaultdict(Fraction)
    for (e1, e2, m, n), c in P.items():
        if n > 0:
            assert e1 % 2 == 0 and e2 % 2 == 0 and m % 2 == 0
            out[(n, m // 2, e1 // 2, e2 // 2)] += 8 * c
    return dict(out)


def definition(kind, p, q, M1=None, M2=None):
    """The bracket from its definition as {(l, r): c}, standing for sum c Omega^(l)(r).

    kind "prime": [F_p(c1), F_q(c1)]'_12; "cross": [F_p(c1), F_q(c2)]''_12 (F_p of species 1,
    F_q of species 2); "pure": [F_p, F_q]_1 of a simple gas, which is prime + cross at equal masses.
    """
    if kind == "pure":
        half = Fraction(1, 2)
        a, b = definition("prime", p, q, half, half), definition("cross", p, q, half, half)
        return {k: v for k in set(a) | set(b) if (v := a.get(k, 0) + b.get(k, 0))}
    assert M1 + M2 == 1
    out = defaultdict(Fraction)
    for (l, r, i, j), c in _definition_polynomial(kind, p, q).items():
        out[(l, r)] += c * Fraction(M1) ** i * Fraction(M2) ** j
    return {k: v for k, v in out.items() if v}


def phi(l):
    """Omega^(l)(r) of rigid spheres over Z (r+1)!/2."""
    return 1 - Fraction(1 + (-1) ** l, 2 * (l + 1))


def reduced(coefficients):
    """A bracket {(l, r): c} of rigid spheres over its collision scale Z."""
    return sum((c * math.factorial(r + 1) / 2 * phi(l) for (l, r), c in coefficients.items()), Fraction(0))


# ---------------------------------------------------------------- 2. the coefficient families


def _gamma_ratio(a, b):
    """Gamma(a) / Gamma(b) for half-integers a, b > 0 (Fractions)."""
    out = Fraction(1)
    while a > b:
        a -= 1
        out *= a
    while b > a:
        b -= 1
        out /= b
    return out


# (c, i0, e, m, nu): the pieces c (st)^i0 y^e g^(2m) d^(-nu) of the cross generating function.
_PIECES = [(Fraction(5, 2), 0, 0, 0, Fraction(7, 2)), (Fraction(-10, 3), 0, 0, 1, Fraction(9, 2)),
           (Fraction(10, 3), 0, 1, 1, Fraction(7, 2)), (Fraction(20, 3), 1, 1, 1, Fraction(9, 2)),
           (Fraction(2, 3), 0, 0, 2, Fraction(11, 2)), (Fraction(-4, 3), 0, 1, 2, Fraction(9, 2)),
           (Fraction(-2, 3), 0, 1, 2, Fraction(7, 2)), (Fraction(-8, 3), 1, 1, 2, Fraction(11, 2)),
           (Fraction(1), 0, 2, 2, Fraction(7, 2)), (Fraction(8, 3), 1, 2, 2, Fraction(9, 2)),
           (Fraction(8, 3), 2, 2, 2, Fraction(11, 2))]


@lru_cache(maxsize=None)
def coefficient_b(p, q, r, l):
    """The mass-free coefficient B(p, q, r, l) of the cross bracket."""
    total = Fraction(0)
    for n in range(l, p + q + 3):
        for c, i0, e, m, nu in _PIECES:
            j = n - e
            i, h = i0 + j, r - m - j
            if j < 0 or h < 0 or i > min(p, q):
                continue
            big_n = p + q - 2 * i - h
            if big_n < 0:
                continue
            total += (math.comb(n, l) * c * 2 ** j * (-1) ** h * math.factorial(p + q - 2 * i)
                      * _gamma_ratio(nu + p + q - 2 * i0 - j, nu + r - m)
                      / (math.factorial(j) * math.factorial(h) * math.factorial(big_n)
                         * math.factorial(p - i) * math.factorial(q - i)))
    return (-1) ** l * total


def _indices(p, q):
    return [(l, r) for l in range(1, p + q + 3) for r in range(p + q + 3)]


def family_cross(p, q, M1, M2):
    """[F_p(c1), F_q(c2)]''_12 = 8 M1^(q+1) M2^(p+1) sum B(p, q, r, l) Omega^(l)(r)."""
    w = 8 * Fraction(M1) ** (q + 1) * Fraction(M2) ** (p + 1)
    return {(l, r): w * b for l, r in _indices(p, q) if (b := coefficient_b(p, q, r, l))}


def family_pure(p, q):
    """[F_p, F_q]_1 = 2^(2-p-q) sum over even l of B(p, q, r, l) Omega^(l)(r)."""
    w = Fraction(4, 2 ** (p + q))
    return {(l, r): w * b for l, r in _indices(p, q) if l % 2 == 0 and (b := coefficient_b(p, q, r, l))}


def _sonine_weight(p, k):
    """Gamma(p + 7/2) / (Gamma(k + 7/2) (p - k)!)."""
    return _gamma_ratio(Fraction(2 * p + 7, 2), Fraction(2 * k + 7, 2)) / math.factorial(p - k)


def family_prime(p, q, M1, M2):
    """[F_p(c1), F_q(c1)]'_12 = 8 sum Omega^(l)(r) M2^r sum_{k1, k2} (-1)^(k1+k2+r) w w M1^(k1+k2+2-r) B."""
    M1, M2 = Fraction(M1), Fraction(M2)
    out = defaultdict(Fraction)
    for k1 in range(p + 1):
        for k2 in range(q + 1):
            w = (-1) ** (k1 + k2) * _sonine_weight(p, k1) * _sonine_weight(q, k2)
            for l, r in _indices(k1, k2):
                if b := coefficient_b(k1, k2, r, l):
                    out[(l, r)] += 8 * (-1) ** r * w * M2 ** r * M1 ** (k1 + k2 + 2 - r) * b
    return {k: v for k, v in out.items() if v}


# ---------------------------------------------------------------- 3. the closed forms of the sums
#
# The generating function sum s^p t^q [F_p, F_q]'_12 / Z, from the Gaussian integral over G at
# fixed g, g' and the uniform average over y = 1 - cos(chi) in [0, 2] (rigid spheres scatter
# isotropically), is
#
#   8 Delta^(-3/2) (J(0) - <J(y)>),  Delta = (1 - M2 s)(1 - M2 t) - M1^2 st,
#   J(y) = M2^2 (3U^2 - Vs Vt) / C^4 + (10/3) M1 M2 U / C^3 + (5/4) M1^2 / C^2,
#   U = (1-s)(1-t) - y U1,  U1 = 1 - M2 (s+t) + (M1^2 + M2^2) st,  Vs = (1-s)^2 + 2 M1 s (1 - M2 s) y,
#   C = (1 - st)(1 + kappa y),  kappa = 2 M1 M2 st / (1 - st).
#
# With <y^k (1 + kappa y)^-j> = sum_n (-1)^n C(j+n-1, n) kappa^n 2^(n+k) / (n+k+1), J(0) - <J>
# becomes a sum of polynomials in s and t times power series in st (PRIME_PIECES), and the
# coefficient of s^p t^q a short sum over the coefficients delta(p, q) of Delta^(-3/2):
#
#   delta(p, q) = (3/2)_p (3/2)_q sum_m M1^(2m) M2^(p+q-2m) / ((3/2)_m m! (p-m)! (q-m)!)   (all terms positive).
#
# The cross bracket is the same construction with Delta'' = 1 - M2 s - M1 t and C'' = 1 - 2 M1 M2 st y;
# in sigma = M2 s, tau = M1 t it is mass-free: [F_p(c1), F_q(c2)]''_12 / Z = M1^(q+1) M2^(p+1) cross(p, q).


def _pmul(A, B):
    out = defaultdict(Fraction)
    for (i, j), a in A.items():
        for (k, l), b in B.items():
            out[(i + k, j + l)] += a * b
    return dict(out)


def _padd(*terms):
    out = defaultdict(Fraction)
    for c, A in terms:
        for k, v in A.items():
            out[k] += c * v
    return {k: v for k, v in out.items() if v}


def prime_pieces(M1, M2):
    """J(0) - <J(y)> as [(polynomial in s, t, j, k, complement)]: the polynomial times the series in
    st of (1-st)^-j <y^k (1 + kappa y)^-j>, or of (1-st)^-j (1 - <(1 + kappa y)^-j>) if complement."""
    M1, M2 = Fraction(M1), Fraction(M2)
    U0 = {(0, 0): 1, (1, 0): -1, (0, 1): -1, (1, 1): 1}
    U1 = {(0, 0): 1, (1, 0): -M2, (0, 1): -M2, (1, 1): M1 * M1 + M2 * M2}
    vs, vt = {(1, 0): 2 * M1, (2, 0): -2 * M1 * M2}, {(0, 1): 2 * M1, (0, 2): -2 * M1 * M2}
    sq_s, sq_t = {(0, 0): 1, (1, 0): -2, (2, 0): 1}, {(0, 0): 1, (0, 1): -2, (0, 2): 1}
    W1 = _padd((6, _pmul(U0, U1)), (1, _pmul(sq_s, vt)), (1, _pmul(sq_t, vs)))  # 3U^2 - Vs Vt = 2 U0^2 - y W1 + y^2 W2
    W2 = _padd((3, _pmul(U1, U1)), (-1, _pmul(vs, vt)))
    c4, c3, c2 = M2 * M2, Fraction(10, 3) * M1 * M2, Fraction(5, 4) * M1 * M1
    return [(_padd((2 * c4, _pmul(U0, U0))), 4, 0, True), (_padd((c4, W1)), 4, 1, False),
            (_padd((-c4, W2)), 4, 2, False), (_padd((c3, U0)), 3, 0, True), (_padd((c3, U1)), 3, 1, False),
            ({(0, 0): c2}, 2, 0, True)]


def cross_pieces():
    """The same for the cross bracket over M1 M2, in sigma = M2 s and tau = M1 t (kappa = -2 sigma tau)."""
    U1 = {(0, 0): 1, (1, 0): -1, (0, 1): -1, (1, 1): 2}
    vs, vt = {(1, 0): 2, (2, 0): -2}, {(0, 1): 2, (0, 2): -2}
    W1 = _padd((6, U1), (-1, vs), (-1, vt))
    W2 = _padd((3, _pmul(U1, U1)), (-1, _pmul(vs, vt)))
    return [({(0, 0): Fraction(2)}, 4, 0, True), (W1, 4, 1, False), (_padd((-1, W2)), 4, 2, False),
            ({(0, 0): Fraction(-10, 3)}, 3, 0, True), (_padd((Fraction(-10, 3), U1)), 3, 1, False),
            ({(0, 0): Fraction(5, 4)}, 2, 0, True)]


def series_term(j, k, K, n):
    """The n-th term of [w^K] (1-w)^-j <y^k (1 + kappa y)^-j> over x^n, kappa = x w / (1-w)."""
    return (-1) ** n * math.comb(j + n - 1, n) * Fraction(2 ** (n + k), n + k + 1) * math.comb(j + K - 1, K - n)


def prime_series(j, k, K, complement, x):
    """[w^K] of (1-w)^-j <y^k (1 + kappa y)^-j>, or of (1-w)^-j (1 - <(1 + kappa y)^-j>), kappa = x w / (1-w)."""
    total = sum((series_term(j, k, K, n) * x ** n for n in range(1 if complement else 0, K + 1)), Fraction(0))
    return -total if complement else total


def cross_series(j, k, K, complement):
    """The same in the cross bracket, with (1-w)^-j dropped and kappa = -2 w."""
    if complement and K == 0:
        return Fraction(0)
    term = math.comb(j + K - 1, K) * Fraction(2 ** (2 * K + k), K + k + 1)
    return -term if complement else term


def _shift_sequences(pieces, series, top):
    """psi_d(K), d = 0, 1, 2: the pieces gathered by the shift of s^a t^b = (st)^min(a,b) s^(a-b) (or t^(b-a))."""
    psi = [[Fraction(0)] * (top + 1) for _ in range(3)]
    for poly, j, k, complement in pieces:
        for (a, b), c in poly.items():
            assert poly.get((b, a)) == c  # symmetric in s and t: t^(b-a) mirrors s^(b-a)
            if b > a:
                continue
            for K in range(top + 1 - b):
                psi[a - b][K + b] += c * series(j, k, K, complement)
    return psi


def delta(p, q, M1, M2):
    """[s^p t^q] ((1 - M2 s)(1 - M2 t) - M1^2 st)^(-3/2)."""
    if p < 0 or q < 0:
        return Fraction(0)
    h = Fraction(3, 2)
    ph = lambda n: math.prod((h + i for i in range(n)), start=Fraction(1))
    return ph(p) * ph(q) * sum((Fraction(M1) ** (2 * m) * Fraction(M2) ** (p + q - 2 * m)
                                / (ph(m) * math.factorial(m) * math.factorial(p - m) * math.factorial(q - m))
                                for m in range(min(p, q) + 1)), Fraction(0))


def _gathered(psi, kernel, p, q):
    total = Fraction(0)
    for K in range(min(p, q) + 1):
        total += psi[0][K] * kernel(p - K, q - K)
        for d in (1, 2):
            total += psi[d][K] * (kernel(p - K - d, q - K) + kernel(p - K, q - K - d))
    return 8 * total


def closed_prime(p, q, M1, M2):
    """[F_p(c1), F_q(c1)]'_12 / Z of rigid spheres, as the polynomial in M1 and M2 the C++ sums compute."""
    M1, M2 = Fraction(M1), Fraction(M2)
    x = 2 * M1 * M2
    psi = _shift_sequences(prime_pieces(M1, M2), lambda j, k, K, c: prime_series(j, k, K, c, x), min(p, q))
    return _gathered(psi, lambda i, j: delta(i, j, M1, M2), p, q)


def gamma_d(i, j):
    """[s^i t^j] (1 - s - t)^(-3/2) = (3/2)_(i+j) / (i! j!)."""
    if i < 0 or j < 0:
        return Fraction(0)
    return math.prod((Fraction(3, 2) + k for k in range(i + j)), start=Fraction(1)) / (
        math.factorial(i) * math.factorial(j))


def closed_cross(p, q):
    """[F_p(c1), F_q(c2)]''_12 / (Z M1^(q+1) M2^(p+1)) of rigid spheres: mass-free."""
    return _gathered(_shift_sequences(cross_pieces(), cross_series, min(p, q)), gamma_d, p, q)


def closed_pure(p, q):
    """[F_p, F_q]_1 / Z of a simple gas of rigid spheres: prime plus cross at M1 = M2 = 1/2."""
    half = Fraction(1, 2)
    return closed_prime(p, q, half, half) + closed_cross(p, q) / 2 ** (p + q + 2)
