"""Thermal diffusion and thermal conductivity of a binary rigid-sphere mixture, from two oracles.

Standard library only, and independent of the module:

* `lorentz`: a light trace species among heavy rigid spheres, solved from its own kinetic
  equation (a Galerkin matrix of one-dimensional integrals) in exact rationals;
* `Mixture`: the whole Sonine system of order N, its entries read from the closed-form
  coefficient sums of exact.py in rationals, the square roots and pi in 90-digit decimals,
  solved by Gaussian elimination at that precision.

The system (indices p, q = -N .. N, species 1 at p > 0, species 2 at p < 0, the shared
coefficient at 0) is A d = delta for diffusion and A a = alpha for thermal diffusion:
delta_0 = 3 / (2n) (2kT/m0)^(1/2), alpha_1 = -(5/2) x1 M1^(-1/2) delta_0,
alpha_-1 = -(5/2) x2 M2^(-1/2) delta_0, every other entry 0. Then
D12 = (1/2) x1 x2 (2kT/m0)^(1/2) d_0, D_T the same with a_0, k_T = a_0 / d_0,
alpha_T = k_T / (x1 x2), and with lambda' = -(5/4) k n (2kT/m0)^(1/2) (x1 M1^(-1/2) a_1 +
x2 M2^(-1/2) a_-1) the conductivity is lambda = lambda' - (1/2) k n (2kT/m0)^(1/2) a_0^2 / d_0.
"""

from decimal import Decimal, localcontext
from fractions import Fraction

from exact import bracket, coeff_a, coeff_a3, coeff_a_prime, fact

# Boltzmann's constant, exact in the SI; the accurate precision forms its entries with it
# and with pi itself, its number density with the double nearest to it.
K_SI = Fraction(1380649, 10**29)
K_SI_DOUBLE = 1.380649e-23
# The design precision's stored constants.
K_STORED = 1.38064852e-23
PI_STORED = 3.14159265359

PI_TEXT = ("3.14159265358979323846264338327950288419716939937510"
           "582097494459230781640628620899862803482534211706798214808651")
DIGITS = 90


def machin_pi(digits):
    """pi = 16 atan(1/5) - 4 atan(1/239) to `digits` decimals in integers: the check of PI_TEXT."""
    def atan_inverse(x, scale):
        total, term, k, sign = 0, scale // x, 1, 1
        while term:
            total += sign * (term // k)
            term //= x * x
            k += 2
            sign = -sign
        return total
    scale = 10 ** (digits + 10)
    return Fraction(16 * atan_inverse(5, scale) - 4 * atan_inverse(239, scale), scale)


def _dec(x):
    return Decimal(x.numerator) / Decimal(x.denominator) if isinstance(x, Fraction) else Decimal(x)


def solve(matrix, rhs):
    """The solution of matrix . x = rhs by Gaussian elimination with partial pivoting.

    Exact for Fractions; for Decimals call it inside a decimal context of the wanted precision.
    """
    size = len(rhs)
    exact = lambda v: Fraction(v) if isinstance(v, int) else v  # int / int would be a float
    rows = [[exact(v) for v in row] + [exact(b)] for row, b in zip(matrix, rhs)]
    for col in range(size):
        pivot = max(range(col, size), key=lambda r: abs(rows[r][col]))
        if rows[pivot][col] == 0:
            raise ZeroDivisionError("singular system")
        rows[col], rows[pivot] = rows[pivot], rows[col]
        for r in range(col + 1, size):
            factor = rows[r][col] / rows[col][col]
            if factor:
                rows[r] = [a - factor * b for a, b in zip(rows[r], rows[col])]
    x = [0] * size
    for r in reversed(range(size)):
        x[r] = (rows[r][size] - sum(rows[r][c] * x[c] for c in range(r + 1, size))) / rows[r][r]
    return x


# ---------------------------------------------------------------- the light trace species (Lorentz gas)
#
# Light particles (species 1, m1 -> 0, x1 -> 0) among heavy rigid spheres that stand still on
# their time scale. A collision keeps the light particle's speed and, the scattering of rigid
# spheres being isotropic, forgets its direction; on the part of the perturbation odd in the
# velocity v it acts as multiplication by the collision frequency nu(v) = n2 pi sigma12^2 v.
# With f1 = f1^(0) (1 - v . A) the first-order equation is, in x = W^2 = m1 v^2 / (2kT),
#     nu(v) A(x) = (n / n1) d12 g_D(x) + grad ln T g_T(x),   g_D = 1,  g_T = x - 5/2,
# (uniform pressure: grad ln n1 = grad ln x1 - grad ln T takes 3/2 to 5/2). Its exact solution
# A = g / nu gives D = 32 / (9 pi) times the first approximation and k_T / x1 = -1/2.
# Expanding A in the Sonine polynomials S_3/2^(p)(x), p = 0 .. N, and projecting on S^(q) with
# the flux's weight f1^(0) v^2 d^3v (v^2 = u^2 from the angles, u^2 du from the volume, one u
# from nu, u = W) gives, up to one common factor, the Galerkin system
#     M_pq = int_0^oo x^2 e^-x S^(p) S^(q) dx,    r_q = int_0^oo x^(3/2) e^-x S^(q) g dx / Gamma(5/2),
# both rational. The flux is the q = 0 projection, which by orthogonality is the coefficient
# of S^(0): D12 is proportional to d_0 and k_T = x1 a_0 / d_0.


def rising(a, k):
    """a (a + 1) ... (a + k - 1)."""
    value = Fraction(1)
    for j in range(k):
        value *= a + j
    return value


def sonine(p):
    """The coefficients of S_3/2^(p)(x), lowest power first.

    S_3/2^(p)(x) = sum_k (-x)^k Gamma(p + 5/2) / (Gamma(k + 5/2) (p - k)! k!), so S^(0) = 1, S^(1) = 5/2 - x.
    """
    half = Fraction(5, 2)
    return [(-1) ** k * rising(half + k, p - k) / (fact(p - k) * fact(k)) for k in range(p + 1)]


def lorentz_system(order, basis="sonine"):
    """The Galerkin matrix M and the right-hand sides r_D and r_T of order N = `order`, exact.

    basis "sonine" expands in S_3/2^(p), p = 0 .. N; "powers" in x^p, which spans the same
    polynomials and so has the same solution, with integer entries (i + j + 2)! that
    eliminate much faster.
    """
    if basis == "sonine":
        polys = [sonine(p) for p in range(order + 1)]
    else:
        polys = [[Fraction(0)] * p + [Fraction(1)] for p in range(order + 1)]
    # int x^k e^-x dx = k!;  int x^(3/2 + k) e^-x dx / Gamma(5/2) = (5/2)_k.
    terms = [[(i, c) for i, c in enumerate(s) if c] for s in polys]
    matrix = [[sum(a * b * fact(i + j + 2) for i, a in s for j, b in t) for t in terms] for s in terms]
    moment = lambda k: rising(Fraction(5, 2), k)
    r_diffusion = [sum(c * moment(j) for j, c in enumerate(s)) for s in polys]
    r_thermal = [sum(c * (moment(j + 1) - Fraction(5, 2) * moment(j)) for j, c in enumerate(s)) for s in polys]
    return matrix, r_diffusion, r_thermal


def lorentz(order, basis="powers"):
    """(D12 at order N over D12 at N = 0, k_T / x1 at order N) of the light trace species, exact.

    The flux is the projection of A on S^(0) = 1, sum_p c_p r_D,p for either basis.
    """
    matrix, r_diffusion, r_thermal = lorentz_system(order, basis)
    d = solve(matrix, r_diffusion)
    a = solve(matrix, r_thermal)
    flux_d = sum(c * r for c, r in zip(d, r_diffusion))
    flux_a = sum(c * r for c, r in zip(a, r_diffusion))
    # N = 0: M_00 = 2, r_D,0 = 1 in either basis.
    return flux_d / (r_diffusion[0] ** 2 / matrix[0][0]), flux_a / flux_d


# ---------------------------------------------------------------- the whole system of a mixture


class Mixture:
    """A binary rigid-sphere mixture, its inputs and derived values held as exact fractions."""

    def __init__(self, masses, diameters, fractions, temperature, n, m0, M1, M2):
        F = Fraction
        self.m1, self.m2 = F(masses[0]), F(masses[1])
        self.s1, self.s2, self.s12 = F(diameters[0][0]), F(diameters[1][1]), F(diameters[0][1])
        self.x1, self.x2 = F(fractions[0]), F(fractions[1])
        self.T, self.n, self.m0, self.M1, self.M2 = F(temperature), F(n), F(m0), F(M1), F(M2)
        self._brackets = {}

    @classmethod
    def of_doubles(cls, masses, diameters, fractions, temperature, pressure):
        """The mixture as the module's accurate precision takes it: m0, M1, M2 and n in double."""
        m0 = masses[0] + masses[1]
        n = pressure / (temperature * K_SI_DOUBLE)
        return cls(masses, diameters, fractions, temperature, n, m0, masses[0] / m0, masses[1] / m0)

    @classmethod
    def exact(cls, masses, diameters, fractions, temperature, pressure):
        """Every value exact: for limits (isotopes, trace species) no double can hold."""
        F = Fraction
        m1, m2 = F(masses[0]), F(masses[1])
        m0 = m1 + m2
        return cls(masses, diameters, fractions, temperature, F(pressure) / (F(temperature) * K_SI), m0,
                   m1 / m0, m2 / m0)

    # The bracket sums, each computed once.
    def _bracket(self, kind, a, b):
        key = (kind, a, b)
        if key not in self._brackets:
            M1, M2 = self.M1, self.M2
            coeff = {"i12": lambda *i: coeff_a_prime(*i, M1, M2), "i21": lambda *i: coeff_a_prime(*i, M2, M1),
                     "ij": coeff_a, "simple": coeff_a3}[kind]
            self._brackets[key] = 8 * bracket(a, b, coeff, even_only=kind == "simple")
        return self._brackets[key]

    def entry_terms(self, p, q):
        """Entry (p, q) of A as pairs (R, Q) standing for the sum of R sqrt(pi Q).

        Z12 = (sigma12^2 / 2) sqrt(2 pi k T / (m0 M1 M2)) and Zi = sigma_i^2 sqrt(pi k T / m_i)
        are the collision scales; an integral is 8 Z times its bracket sum.
        """
        x1, x2, M1, M2 = self.x1, self.x2, self.M1, self.M2
        r12, q12 = self.s12 * self.s12 / 2, 2 * K_SI * self.T / (self.m0 * M1 * M2)
        r1, q1 = self.s1 * self.s1, K_SI * self.T / self.m1
        r2, q2 = self.s2 * self.s2, K_SI * self.T / self.m2
        if q > p:
            p, q = q, p
        if p == 0 and q == 0:
            return [(M1 * x1 * x2 * self._bracket("i12", 0, 0) * r12, q12)]
        if p == 0:  # -sqrt(M2) x1 x2 H_i(0, b) of species 2
            return [(-x1 * x2 * self._bracket("i21", 0, -q) * r12, M2 * q12)]
        if q == 0:  # sqrt(M1) x1 x2 H_i(a, 0) of species 1
            return [(x1 * x2 * self._bracket("i12", p, 0) * r12, M1 * q12)]
        if q > 0:
            return [(x1 * x2 * self._bracket("i12", p, q) * r12, q12),
                    (x1 * x1 * self._bracket("simple", p, q) * r1, q1)]
        if p > 0:  # H_ij(a, b) M2^(a + 1/2) M1^(b + 1/2)
            b = -q
            return [(x1 * x2 * M2**p * M1**b * self._bracket("ij", p, b) * r12, M2 * M1 * q12)]
        return [(x1 * x2 * self._bracket("i21", -p, -q) * r12, q12),
                (x2 * x2 * self._bracket("simple", -p, -q) * r2, q2)]

    def entry(self, p, q):
        """Entry (p, q) of A as a Decimal; call inside a context of DIGITS digits."""
        root_pi = Decimal(PI_TEXT).sqrt()
        return sum(_dec(r) * _dec(q_).sqrt() for r, q_ in self.entry_terms(p, q)) * root_pi

    def speed(self):
        """(2 k T / m0)^(1/2)."""
        return _dec(2 * K_SI * self.T / self.m0).sqrt()

    def system(self, order):
        """(A, delta, alpha) of order N as Decimals; call inside a context of DIGITS digits."""
        size = 2 * order + 1
        matrix = [[None] * size for _ in range(size)]
        for p in range(-order, order + 1):
            for q in range(-order, p + 1):
                matrix[p + order][q + order] = matrix[q + order][p + order] = self.entry(p, q)
        delta0 = 3 / (2 * _dec(self.n)) * self.speed()
        delta = [Decimal(0)] * size
        delta[order] = delta0
        alpha = [Decimal(0)] * size
        if order >= 1:
            alpha[order + 1] = -Decimal(5) / 2 * _dec(self.x1) / _dec(self.M1).sqrt() * delta0
            alpha[order - 1] = -Decimal(5) / 2 * _dec(self.x2) / _dec(self.M2).sqrt() * delta0
        return matrix, delta, alpha

    def conductivity_prime(self, a, order):
        """lambda' of the thermal solution a (indexed p + N)."""
        k, n = _dec(K_SI), _dec(self.n)
        weighted = (_dec(self.x1) / _dec(self.M1).sqrt() * a[order + 1]
                    + _dec(self.x2) / _dec(self.M2).sqrt() * a[order - 1])
        return -Decimal(5) / 4 * k * n * self.speed() * weighted

    def transport(self, order):
        """The coefficients of order N >= 1 as Decimals (90 digits) in a dict.

        Keys: D12, D_T, k_T, alpha_T, thermal_conductivity (lambda' - the diffusion term, from the
        full solve), conductivity_prime (lambda'), conductivity_reduced (lambda' of the solution of
        the system without row and column 0, the state of no diffusion flux).
        """
        with localcontext() as ctx:
            ctx.prec = DIGITS
            matrix, delta, alpha = self.system(order)
            d = solve(matrix, delta)
            a = solve(matrix, alpha)
            keep = [i for i in range(2 * order + 1) if i != order]
            reduced = solve([[matrix[i][j] for j in keep] for i in keep], [alpha[i] for i in keep])
            reduced.insert(order, Decimal(0))
            x1, x2, k, n = _dec(self.x1), _dec(self.x2), _dec(K_SI), _dec(self.n)
            half_c = self.speed() / 2
            k_T = a[order] / d[order]
            prime = self.conductivity_prime(a, order)
            return {
                "D12": x1 * x2 * half_c * d[order],
                "D_T": x1 * x2 * half_c * a[order],
                "k_T": k_T,
                "alpha_T": k_T / (x1 * x2),
                "thermal_conductivity": prime - k * n * half_c * a[order] * a[order] / d[order],
                "conductivity_prime": prime,
                "conductivity_reduced": self.conductivity_prime(reduced, order),
            }


def single_gas_conductivity(mass, diameter, temperature):
    """The first approximation to a simple rigid-sphere gas's conductivity, (75/64) (k / sigma^2) (kT / (pi m))^(1/2).

    It is (15/4) (k / m) times the viscosity's first approximation (5/16) (m k T / pi)^(1/2) / sigma^2.
    """
    with localcontext() as ctx:
        ctx.prec = DIGITS
        k = _dec(K_SI)
        root = (k * _dec(Fraction(temperature)) / (Decimal(PI_TEXT) * _dec(Fraction(mass)))).sqrt()
        return Decimal(75) / 64 * k / _dec(Fraction(diameter)) ** 2 * root


def isotope_factor(order, x1=Fraction(1, 2), epsilon=Fraction(1, 10**30)):
    """alpha_T / ((m2 - m1) / (m2 + m1)) of rigid-sphere isotopes, m2 = m1 (1 + epsilon), equal diameters.

    The ratio differs from its limit epsilon -> 0 by O(epsilon); at 90 digits 1e-30 leaves
    about 60 of them.
    """
    m1 = Fraction(1, 10**26)
    m2 = m1 * (1 + epsilon)
    sigma = Fraction(3, 10**10)
    mix = Mixture.exact([m1, m2], [[sigma, sigma], [sigma, sigma]], [x1, 1 - x1], 300, 100000)
    with localcontext() as ctx:
        ctx.prec = DIGITS
        return mix.transport(order)["alpha_T"] / _dec((m2 - m1) / (m2 + m1))


def relative_error(got, expected):
    """|got - expected| / |expected| of floats, Decimals or Fractions, exactly, as a float."""
    expected = Fraction(expected)
    return float(abs(Fraction(got) - expected) / abs(expected))
