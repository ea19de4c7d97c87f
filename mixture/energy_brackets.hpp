#pragma once
// The bracket sums of the diffusion and viscosity systems as integrals over
// the collision energy, for cross sections that are not powers of the energy.
//
// With s = E / kT and the reduced cross sections f_l(s) = Q^(l)(s kT) /
// (2 pi sigma^2) (sigma the length of the pair's scale Z = pi sigma^2
// (kT / 2 pi mu)^(1/2)), the collision integrals are Omega(l, r) =
// Z integral e^-s s^(r+1) f_l(s) ds, and each bracket sum of
// coefficients/diffusion_sums.hpp becomes
//
//   H = integral_0^infinity e^-s s K(s) ds,
//
// with a kernel K that is the closed form's r-sum undone: the rising
// factorials there are Laplace transforms of associated Laguerre
// polynomials, integral e^-s s^b L_M^(alpha)(s) ds = G(b+1) (alpha-b)_M / M!.
// With P_M^(alpha) = M! L_M^(alpha) (P_0 = 1, P_1 = 1 + alpha - s,
// P_(k+1) = (2k + 1 + alpha - s) P_k - k (k + alpha) P_(k-1)), n = p + q,
// M = n - 2i, and y_m(s) = Y^(m)(s kT) / (2 pi sigma^2) (y_0 = 0):
//
//   H_ij:     K = sum_{i<=min(p,q)} T_i / ((p-i)! (q-i)!),
//             T_i = 2^i / i! [(y_i - y_(i+1)) s^(i+1) P_M^(i+3/2)
//                             - (n - i + 3/2) y_i s^i P_M^(i+1/2)]
//   H_simple: 2^-n times the same with i! l1e_i for -y_i and i! l2e_i for
//             y_i - y_(i+1), where l1e_i = sum_{even l<=i} f_l / (l! (i-l)!)
//             and l2e_i = sum_{even l<=i+1} f_l / ((l-1)! (i+1-l)!)
//   H_i:      1/2 sum_{s'<=min(p,q)} M2^(n-s') / ((p-s')! (q-s')!)
//             sum_{i<=s'} D^(s'-i) / (s'-i)! (U_(m,i) + (2n + 3 - 2s') V_(m,i)),
//             m = n - s' - i, U = 2^(i+1) M1^i M2 Q1_i s^(i+1) P_m^(i+3/2),
//             V = 2^i M1^(i+1) Q2_i s^i P_m^(i+1/2)
//
// with Q1_i, Q2_i, D and S as in the closed form, f_l(s) in place of f_l.
// The alternating l-sums of the closed form are single y's here
// (sum_l (-1)^l C(i, l) f_l = -y_i), so every f-dependent factor is a sum
// of positive terms. For rigid spheres (f_l and y_m constant) the integrals
// are those of the closed forms exactly.
//
// The integrals are taken by a rule whose weights include e^-s s. The
// kernels are evaluated in double up to about N = 20, where the Laguerre
// values and the sums over i keep about 1e-13; beyond, and for H_i at M1 <
// M2 (whose D^k alternate), in multiple precision, with the cross sections
// still in double.

#include <mpfr.h>

#include <cstddef>
#include <vector>

namespace viscora::energy {

// Nodes s_j and weights w_j of integral_0^infinity e^-s s g(s) ds ~
// sum_j w_j g(s_j).
struct Rule {
    std::vector<double> s, w;
};

// Gauss–Laguerre with n nodes (weight e^-x on [0, infinity)), 1 <= n <= 250:
// nodes by Newton's method on the three-term recurrence, weights from the
// derivative, so that small weights keep their relative precision.
Rule gauss_laguerre(int n);

// A composite rule: tanh-sinh of the given level on [0, c] and on [c, c +
// reach], where c is the critical energy of orbiting over kT (the cross
// sections are singular there; 0 for none, then one piece [0, reach]), and
// Gauss–Laguerre with n nodes on [c + reach, infinity) in s - c - reach.
// Tanh-sinh takes the algebraic behaviour of the cross sections at s -> 0
// and at c; Gauss–Laguerre converges like exp(-2 sqrt(2 n d)) for an
// integrand whose nearest singularity lies a distance d before its start,
// hence the reach. Refining means raising both: level + 1 and 2n roughly
// double the nodes.
Rule composite_rule(int laguerre_nodes, int level, double critical = 0.0, double reach = 8.0);

// For level >= 1: the weights of the rule of level - 1, which the rule of
// `level` embeds, on the latter's node list (0 at the nodes it lacks). The
// brackets at both weights tell the rule's error; the Gauss–Laguerre tail is
// the same in both, so its part is not in their difference (its nodes take
// e^-s s times a polynomial of degree 2n - 1 exactly, and cross sections
// vary slowly there).
std::vector<double> coarse_weights(int laguerre_nodes, int level, double critical = 0.0, double reach = 8.0);

// The reduced cross sections of a pair at the nodes of a rule: f[j L + l - 1]
// = f_l(s_j), y[j L + m - 1] = y_m(s_j), l, m = 1, ..., L (L >= N + 1 for
// brackets of order N).
struct Sections {
    int L = 0;
    std::vector<double> f, y;
};

// A bracket sum for every p, q <= N, rounded to double.
struct Matrix {
    int N = 0;
    std::vector<double> values;  // at p (N + 1) + q
    double operator()(int p, int q) const { return values[static_cast<std::size_t>(p * (N + 1) + q)]; }
};

// The kernels are summed over the rule's nodes and combined in double
// (precision 0) or in MPFR with that many bits; the cross sections enter as
// doubles either way.
Matrix H_ij(const Rule& rule, const Sections& unlike, int N, mpfr_prec_t precision = 0);
// Zero where p or q is 0.
Matrix H_simple(const Rule& rule, const Sections& like, int N, mpfr_prec_t precision = 0);
// Species 1's form at mass fractions M1, M2; exchange them for species 2's.
Matrix H_i(const Rule& rule, const Sections& unlike, int N, double M1, double M2, mpfr_prec_t precision = 0);

// The bracket sums of the viscosity system (coefficients/viscosity_sums.hpp,
// basis indices 1 <= p, q <= N, the same normalisation) with f_l(s), y_m(s)
// in place of the separable model's f_l (A)_r; values at p (N + 1) + q, row
// and column 0 unused (0). The sections need L >= N + 1.
//
// Kernels. Each closed form is a sum of terms c (A)_kappa q(beta) Lambda,
// beta = 7/2 - A, with Lambda linear in the angular factors and c, q free of
// A. Since integral e^-s s^(kappa+1) P_M^(kappa+5/2)(s) s^(A-2) ds / G(A) =
// (A)_kappa (beta)_M, such a term is the energy integral of
// s^kappa T[q](s) Lambda(s) against e^-s s, where T maps (beta)_M to
// P_M^(kappa+5/2)(s). In the cross and pure sums q is (beta)_(i+j); in the
// prime sum it is delta(i, j) = [s^i t^j] Delta^-beta, and Delta = 1 - u with
// u bilinear gives delta = sum_M (beta)_M [s^i t^j] u^M / M! in closed form.
// The rises (j+A-2)_K (A)_(j-2) = (A)_(j-2+K) give kappa. The prime
// series' alternating sums of Y_m are averages <y^k (1 - x y)^K> of
// non-negative functions, taken here through the f_l with the binomial
// weights of 1 - x y = (1 - x) + x cos chi (see energy_brackets.cpp), so that
// the errors of the cross sections are not amplified by 2^K.
//
// Species 1's prime sum; exchange M1, M2 for species 2's.
Matrix prime(const Rule& rule, const Sections& unlike, int N, double M1, double M2, mpfr_prec_t precision = 0);
// Mass-free (normalised by M1^q M2^p as the closed form's): M1, M2 are only
// checked.
Matrix cross(const Rule& rule, const Sections& unlike, int N, double M1, double M2, mpfr_prec_t precision = 0);
Matrix pure(const Rule& rule, const Sections& like, int N, mpfr_prec_t precision = 0);

// An estimate of each entry's absolute error beside its value, with its
// parts (error = rounding + sections + rule):
//  - rounding: the kernels', (2 N + 32) u times the sum of the magnitudes of
//    every product formed on the way (u = 2^-53 in double, 2^-precision in
//    MPFR); against the closed forms (double kernels, N = 8 to 40) it stood
//    10 to 3e4 times above the error, most where the terms cancel;
//  - sections: the cross sections' errors carried through, the bracket of
//    the sections scaled at each node by its relative error (node_error,
//    e.g. cross_sections::Table::node_error; empty: exact). The integrands
//    of the diagonal entries are non-negative at each energy for the
//    positive semi-definite brackets (H_simple, H_i, pure, prime), so that
//    this bounds their error to first order, and the Cauchy–Schwarz bound
//    sqrt(E_pp E_qq) holds off the diagonal; every entry takes the larger of
//    |E_pq| and that (an estimate, not a bound, for H_ij and cross);
//  - rule: |value - the value at the coarse weights| (coarse_weights; empty:
//    not estimated), the coarser rule's error, which bounds the finer one's
//    where the rule converges.
struct Estimate {
    Matrix value, error, rounding, sections, rule;
};

enum class Sum { H_ij, H_simple, H_i, prime, cross, pure };

// M1, M2 serve H_i, prime and cross (species 1's form); the others ignore them.
Estimate estimate(Sum sum, const Rule& rule, const Sections& sections, int N, double M1, double M2,
                  mpfr_prec_t precision, const std::vector<double>& coarse, const std::vector<double>& node_error);

}  // namespace viscora::energy
