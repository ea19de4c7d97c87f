"""The first approximation of K-species rigid-sphere transport in its classical closed forms.

Standard library only and independent of the module: the composition-free binary
diffusivities [D_ij]_1, the Curtiss-Hirschfelder coefficients in their cofactor form
(any K) and the ternary closed form, Blanc's law, and the bordered determinants of the
viscosity and the thermal conductivity (A* = B* = 1 for rigid spheres). The closed forms
are evaluated in exact rationals on the doubles of their inputs (the pair coefficients,
which carry the irrational square roots, are formed once in double), so any difference
from the module is its own rounding.
"""

import math
from fractions import Fraction

from thermal_oracle import solve

K_SI = 1.380649e-23


def reduced_mass(mi, mk):
    return mi * mk / (mi + mk)


def first_maxwell_stefan(mi, mk, sigma, temperature, n):
    """[D_ik]_1 = 3 / (8 n sigma^2) (k T / (2 pi mu))^(1/2), m^2/s."""
    return 3 / (8 * n * sigma**2) * math.sqrt(K_SI * temperature / (2 * math.pi * reduced_mass(mi, mk)))


def pair_viscosity(mi, mk, sigma, temperature):
    """eta_ik = (5/16) (2 mu k T / pi)^(1/2) / sigma^2; eta_ii is the pure gas's [eta]_1."""
    return 5 / 16 * math.sqrt(2 * reduced_mass(mi, mk) * K_SI * temperature / math.pi) / sigma**2


def pair_conductivity(mi, mk, sigma, temperature):
    """lambda_ik = (15 k / (8 mu)) eta_ik; lambda_ii is the pure gas's [lambda]_1."""
    return 15 * K_SI / (8 * reduced_mass(mi, mk)) * pair_viscosity(mi, mk, sigma, temperature)


def _determinant(matrix):
    a = [row[:] for row in matrix]
    size, det = len(a), Fraction(1)
    for c in range(size):
        pivot = next((r for r in range(c, size) if a[r][c] != 0), None)
        if pivot is None:
            return Fraction(0)
        if pivot != c:
            a[c], a[pivot] = a[pivot], a[c]
            det = -det
        det *= a[c][c]
        for r in range(c + 1, size):
            f = a[r][c] / a[c][c]
            a[r] = [a[r][j] - f * a[c][j] for j in range(size)]
    return det


def curtiss_hirschfelder(x, m, D):
    """D_ij = (mbar / m_j) (K^ji - K^ii) / |K| with K_ii = 0, K_ij = x_i / D_ij + (m_j / m_i) sum_{k != i} x_k / D_ik.

    K^ij is the cofactor of entry (i, j); the diagonal of the result is 0. Inputs are
    rationals (x, m, and the binary D as a K x K table; its diagonal is not read).
    """
    size = len(x)
    mbar = sum(xi * mi for xi, mi in zip(x, m))
    Kmat = [[Fraction(0) if i == j else
             x[i] / D[i][j] + (m[j] / m[i]) * sum(x[k] / D[i][k] for k in range(size) if k != i)
             for j in range(size)] for i in range(size)]
    det = _determinant(Kmat)

    def cofactor(i, j):
        minor = [[Kmat[r][c] for c in range(size) if c != j] for r in range(size) if r != i]
        return (-1) ** (i + j) * _determinant(minor)

    return [[Fraction(0) if i == j else (mbar / m[j]) * (cofactor(j, i) - cofactor(i, i)) / det
             for j in range(size)] for i in range(size)]


def curtiss_hirschfelder_ternary(x, m, D, i, j):
    """D_ij = D_ij [1 + x_k ((m_k / m_j) D_ik - D_ij) / (x_i D_jk + x_j D_ik + x_k D_ij)], (i, j, k) distinct."""
    k = 3 - i - j
    return D[i][j] * (1 + x[k] * ((m[k] / m[j]) * D[i][k] - D[i][j]) /
                      (x[i] * D[j][k] + x[j] * D[i][k] + x[k] * D[i][j]))


def blanc(x, D, s):
    """The trace coefficient of species s, (sum_{j != s} x_j / D_sj)^-1."""
    return 1 / sum(x[j] / D[s][j] for j in range(len(x)) if j != s)


def first_viscosity(x, m, eta):
    """[eta]_1 = x^T H^-1 x with H_ii = x_i^2 / eta_i + sum_k (2 x_i x_k / eta_ik) M_i M_k (5/3 + m_k / m_i),
    H_ik = -(2 x_i x_k / eta_ik) M_i M_k (5/3 - 1), M_i = m_i / (m_i + m_k)."""
    size = len(x)
    H = [[Fraction(0)] * size for _ in range(size)]
    for i in range(size):
        H[i][i] = x[i] ** 2 / eta[i][i]
        for k in range(size):
            if k == i:
                continue
            Mi, Mk = m[i] / (m[i] + m[k]), m[k] / (m[i] + m[k])
            w = 2 * x[i] * x[k] / eta[i][k] * Mi * Mk
            H[i][i] += w * (Fraction(5, 3) + m[k] / m[i])
            H[i][k] = -w * (Fraction(5, 3) - 1)
    b = solve(H, list(x))
    return sum(xi * bi for xi, bi in zip(x, b))


def first_conductivity(x, m, lam):
    """[lambda]_1 = -4 x^T L^-1 x with
    L_ii = -4 x_i^2 / lambda_i - sum_k 2 x_i x_k [(15/2) m_i^2 + (25/4) m_k^2 - 3 m_k^2 + 4 m_i m_k] / ((m_i + m_k)^2 lambda_ik),
    L_ik = 2 x_i x_k m_i m_k (55/4 - 7) / ((m_i + m_k)^2 lambda_ik)."""
    size = len(x)
    L = [[Fraction(0)] * size for _ in range(size)]
    for i in range(size):
        L[i][i] = -4 * x[i] ** 2 / lam[i][i]
        for k in range(size):
            if k == i:
                continue
            d = (m[i] + m[k]) ** 2 * lam[i][k]
            L[i][i] -= 2 * x[i] * x[k] * (Fraction(15, 2) * m[i] ** 2 + Fraction(25, 4) * m[k] ** 2
                                          - 3 * m[k] ** 2 + 4 * m[i] * m[k]) / d
            L[i][k] = 2 * x[i] * x[k] * m[i] * m[k] * (Fraction(55, 4) - 7) / d
    b = solve(L, list(x))
    return -4 * sum(xi * bi for xi, bi in zip(x, b))


def pair_table(function, masses, diameters, *args):
    """The K x K table of function(m_i, m_k, sigma_ik, *args) as rationals."""
    size = len(masses)
    return [[Fraction(function(masses[i], masses[k], diameters[i][k], *args)) for k in range(size)]
            for i in range(size)]

