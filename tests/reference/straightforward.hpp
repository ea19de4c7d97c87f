#pragma once
// The bracket coefficients A, A' and A''' written with the plain value
// operations of the exact arithmetic: every factorial, power and single factor
// is its own Product, joined by Product x Product, divided into a Frac and
// evaluated. Each operation copies whole products, which makes this the slow
// reference form. It builds the very factor lists, in the same order, that the
// fast kernel in coefficients/ stands for, so the two must agree bit for bit;
// it serves as the speed baseline and as the oracle for that equality.
//
// Meant for arguments whose index arithmetic fits an int (p, q, r, l far
// below 2^26) and whose terms fit a product's capacity.

#include <algorithm>  // std::min
#include <cmath>      // std::pow, std::sqrt
#include <utility>    // std::swap
#include <vector>

#include "arith/products.hpp"
#include "mixture/constants.hpp"
#include "mixture/state.hpp"

namespace viscora::straightforward {

inline Product factorial(int n) { return Product(Fac(n)); }

// The denominator of term i that A and A''' share.
inline Product a_denominator(int p, int q, int r, int l, int i) {
    return factorial(p - i) * factorial(q - i) * factorial(l) * factorial(i - l + 1) * factorial(r - i) *
           factorial(p + q + 1 - r - i) * factorial(2 * r + 2) * factorial(p + q + 2 - i) * ipow(4, p + q + 1);
}

// A(p, q, r, l): sum over i = l-1 .. min(p, q, r, p+q+1-r) of
//   (-1)^(r+l+i) 8^i (p+q-2i)! (r+1)! (2p+2q+4-2i)! 4^r c_i
//   / [(p-i)! (q-i)! l! (i-l+1)! (r-i)! (p+q+1-r-i)! (2r+2)! (p+q+2-i)! 4^(p+q+1)],
// c_i = (i-l+1)(p+q+1-r-i) - l(r-i) being the last numerator factor.
inline double A(int p, int q, int r, int l) {
    const int g = std::min({p, q, r, p + q + 1 - r});
    double sum = 0.0;
    for (int i = l - 1; i <= g; ++i) {
        const Product den = a_denominator(p, q, r, l, i);
        const Product num = ipow(8, i) * factorial(p + q - 2 * i) * ipow(-1, r + l + i) * factorial(r + 1) *
                            factorial(2 * (p + q + 2 - i)) * ipow(4, r);
        const int c = (i - l + 1) * (p + q + 1 - r - i) - l * (r - i);
        Frac term = (num / den) * c;
        sum = term.eval() + sum;
    }
    return sum;
}

// A'(p, q, r, l) for the mass fractions M1, M2: sum over i = l-1 .. I,
// j = l-1 .. min(i, l), k = 0 .. K-i of one fraction each, with
// I = min(p, q, r, p+q+1-r) and K = min(p, q, p+q+1-r).
inline double A_prime(int p, int q, int r, int l, double M1, double M2) {
    const double D = (M1 - M2) / M2;
    const double S = (M1 * M1 + M2 * M2) / ((M1 + M1) * M2);
    const int I = std::min({p, q, r, p + q + 1 - r});
    const int K = std::min({p, q, p + q + 1 - r});
    if (l - 1 > I) return 0.0;
    double sum = 0.0;
    for (int i = l - 1; i <= I; ++i) {
        for (int j = l - 1; j <= std::min(i, l); ++j) {
            for (int k = 0; k <= K - i; ++k) {
                // Integer factors: 8^i, (p+q-2i-k)!, the sign (-1)^(r+i) as a
                // single integer, (r+1)!, (2(p+q+2-i-k))!, 2^(2r), 2^(2k-1)
                // (k >= 1), 2. Real factors: S^(i-j), D^k, 0.5 (k = 0), M1^i,
                // M2^(p+q-i-k), E. Joining keeps each list in its own order,
                // so ipow(2, 2k-1) lands among the integers for k >= 1 and, as
                // its real factor 0.5, right after D^k for k = 0.
                const Product sign((r + i) % 2 != 0 ? -1 : 1);
                const Product ints = ipow(8, i) * factorial(p + q - 2 * i - k) * sign * factorial(r + 1) *
                                     factorial(2 * (p + q + 2 - i - k)) * ipow(2, 2 * r);
                const double E = j == l ? static_cast<double>(p + q + 1 - r - i - k) * M1
                                        : static_cast<double>(-(r - i)) * M2;
                const Product num = ints * std::pow(S, static_cast<double>(i - j)) *
                                    std::pow(D, static_cast<double>(k)) * ipow(2, 2 * k - 1) * Product(2) *
                                    Product(std::pow(M1, static_cast<double>(i))) *
                                    Product(std::pow(M2, static_cast<double>(p + q - i - k))) * Product(E);
                const Product den = factorial(p - i - k) * factorial(q - i - k) * factorial(r - i) *
                                    factorial(p + q + 1 - r - i - k) * factorial(2 * r + 2) *
                                    factorial(p + q + 2 - i - k) * ipow(4, p + q + 1) * factorial(j) *
                                    factorial(i - j) * factorial(k);
                Frac term = num / den;
                sum = term.eval() + sum;
            }
        }
    }
    return sum;
}

// A'''(p, q, r, l): 0 for p = 0, q = 0 or odd l; otherwise (1/2)^(p+q+1) times
// the sum over i = l-1 .. min(p, q, r, p+q+1-r) of the A term with an extra
// leading factor 2, the sign exponent r+i and 2^(2r) in place of 4^r.
inline double A_trippleprime(int p, int q, int r, int l) {
    if (p == 0 || q == 0 || (l & 1) != 0) return 0.0;
    const int g = std::min({p, q, r, p + q + 1 - r});
    double sum = 0.0;
    for (int i = l - 1; i <= g; ++i) {
        const Product den = a_denominator(p, q, r, l, i);
        const int c = (i - l + 1) * (p + q + 1 - r - i) - l * (r - i);
        const Product num = ipow(8, i) * factorial(p + q - 2 * i) * Product(2) * ipow(-1, r + i) *
                            factorial(r + 1) * factorial(2 * (p + q + 2 - i)) * ipow(2, 2 * r) * Product(c);
        Frac term = num / den;
        sum = term.eval() + sum;
    }
    return std::pow(0.5, static_cast<double>(p + q + 1)) * sum;
}

// The collision and bracket integrals formed term by term from their
// formulas, over the coefficients above, on the fields of a mixture.


inline double f_l(int l) { return l % 2 != 0 ? 0.5 : 0.25 * (2 - (1.0 / (l + 1) + 1.0 / (l + 1))); }

inline double factorial_r1(int r) {  // (r + 1)!, the ascending double product
    double value = 1.0;
    for (int k = 1; k <= r + 1; ++k) value *= k;
    return value;
}

inline double z12(const MixtureState& m, double M1, double M2) {
    return (m.sigma12 * m.sigma12 * 0.5) * std::sqrt(TWO_PI_BOLTZMANN * m.T / ((m.m0 * M1) * M2));
}

inline double z_species(const MixtureState& m, int k) {
    const auto i = static_cast<std::size_t>(k - 1);
    return (m.sigma[i] * m.sigma[i]) * std::sqrt(PI_BOLTZMANN * m.T / m.masses[i]);
}

inline double H_ij(const MixtureState& m, int p, int q, int ij) {
    double M1 = m.M1, M2 = m.M2;
    if (ij == 21) std::swap(M1, M2);
    double sum = 0.0;
    for (int l = 1; l <= std::min(p, q) + 1; ++l)
        for (int r = l; r <= p + q + 2 - l; ++r)
            sum = ((factorial_r1(r) * f_l(l)) * z12(m, M1, M2)) * A(p, q, r, l) + sum;
    return sum * ((std::pow(M2, p + 0.5) * 8) * std::pow(M1, q + 0.5));
}

inline double H_i(const MixtureState& m, int p, int q, int ij) {
    double M1 = m.M1, M2 = m.M2;
    if (ij == 21) std::swap(M1, M2);
    double sum = 0.0;
    for (int l = 1; l <= std::min(p, q) + 1; ++l)
        for (int r = l; r <= p + q + 2 - l; ++r)
            sum = ((factorial_r1(r) * f_l(l)) * z12(m, M1, M2)) *
                      A_prime(p, q, r, l, M1, M2) +
                  sum;
    return sum * 8;
}

inline double H_simple(const MixtureState& m, int p, int q, int i) {
    if (std::min(p, q) <= 0) return 0.0;
    double sum = 0.0;
    for (int l = 2; l <= std::min(p, q) + 1; l += 2)
        for (int r = l; r <= p + q + 2 - l; ++r) {
            const double omega = i == 1 || i == 2 ? (f_l(l) * factorial_r1(r)) * z_species(m, i)
                                                  : (factorial_r1(r) * f_l(l)) * z12(m, m.M1, m.M2);
            sum = omega * A_trippleprime(p, q, r, l) + sum;
        }
    return sum * 8;
}

// The lower half of the diffusion matrix of order N for the fields of `m`,
// mirrored; each prefactor is multiplied out left to right.
inline std::vector<std::vector<double>> system(const MixtureState& m, int N) {
    const auto n = static_cast<std::size_t>(2 * N + 1);
    std::vector<std::vector<double>> a(n, std::vector<double>(n, 0.0));
    const double x1 = m.x1, x2 = m.x2;
    for (int p = -N; p <= N; ++p)
        for (int q = -N; q <= p; ++q) {
            double v;
            if (p == 0 && q == 0) v = m.M1 * x1 * x2 * H_i(m, 0, 0, 12);
            else if (p == 0) v = (-std::pow(m.M2, 0.5)) * x1 * x2 * H_i(m, 0, -q, 21);
            else if (q == 0) v = std::pow(m.M1, 0.5) * x1 * x2 * H_i(m, p, 0, 12);
            else if (q > 0) v = x1 * x2 * H_i(m, p, q, 12) + x1 * x1 * H_simple(m, p, q, 1);
            else if (p > 0) v = x1 * x2 * H_ij(m, p, -q, 12);
            else v = x1 * x2 * H_i(m, -p, -q, 21) + x2 * x2 * H_simple(m, -p, -q, 2);
            a[static_cast<std::size_t>(p + N)][static_cast<std::size_t>(q + N)] = v;
            a[static_cast<std::size_t>(q + N)][static_cast<std::size_t>(p + N)] = v;
        }
    return a;
}

}  // namespace viscora::straightforward
