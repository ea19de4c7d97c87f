#pragma once
// The bracket sums of the viscosity system in multiple precision, each with a
// proven bound on its error, so that a caller can round the exact value once.
//
// Basis. b^(p) = S^(p-1)_{5/2}(c1^2) c1°c1 for species 1 (p = 1 .. N), the
// same of species 2 for p = -1 .. -N. Indices below are basis indices
// 1 <= p, q <= N; the Sonine orders are a = p - 1, b = q - 1. Z is the collision
// scale of the pair, Omega^(l)(r) = Z f_l (A)_r with its speed exponent A and
// angular factors f_l, y_m (coefficients/collision.hpp); for rigid spheres
// Z = (kT / 2 pi mu)^(1/2) pi sigma^2, A = 2, f_l = phi_l / 2,
// phi_l = 1 - (1 + (-1)^l) / (2(l+1)).
//
// The closed forms below are written for rigid spheres. A separable model
// changes them by these substitutions only, with beta = 7/2 - A (the relative
// speed integral leaves Delta^(A - 7/2) in place of Delta^(-3/2)):
//   (3/2)_m in g, eps, delta and D           ->  (beta)_m
//   C(j+n-1, n) C(j+K-1, K-n), C(j+K-1, K)   ->  (j+A-2)_K / (n! (K-n)!), (j+A-2)_K / K!
//   the pieces of j = 4, 3, 2                ->  times A(A+1)/6, A/2, 1
//   2^m / (m+1) = <y^m> in both series       ->  Y_m = 2 y_m of the pair
// so that the prime series is [w^K] = rise_j(K) sum_n (-1)^n C(K, n) x^n Y_(n+k),
// rise_j(K) = (j+A-2)_K / K! (A)_(j-2) / (2)_(j-2), the cross series
// rise_j(K) 2^K Y_(K+k), and eta takes the like pair's A and Y. For Maxwell
// molecules (A = 3/2) the brackets of different Sonine order vanish.
//
//   prime(p, q) = [b^(p), b^(q)]'_12 / Z12               (species2: [ , ]'_21, M1 and M2 exchanged)
//   cross(p, q) = [b^(p), b^(-q)]''_12 / (Z12 M1^q M2^p)  (mass-free)
//   pure(p, q)  = [b^(p), b^(q)]_1 / Z1                    (mass-free; the same for species 2 with Z2)
//
// The system they make, with Z1 = sigma1^2 sqrt(pi kT / m1),
// Z2 = sigma2^2 sqrt(pi kT / m2), Z12 = sigma12^2 sqrt(pi kT / (2 m0 M1 M2)):
//
//   b(p, q)   = x1^2 Z1 pure(p, q) + x1 x2 Z12 prime(p, q)              p, q > 0
//   b(-p, -q) = x2^2 Z2 pure(p, q) + x1 x2 Z12 prime(p, q, species2)   p, q > 0
//   b(p, -q)  = b(-q, p) = x1 x2 Z12 M1^q M2^p cross(p, q)             p, q > 0
//   beta(p)   = (5 / n) (x1 [p = 1] + x2 [p = -1]),   eta = (1/2) k T n (x1 b_1 + x2 b_-1)
//
// Closed forms. The generating function of the prime brackets follows from
// the Gaussian integral over the centre-of-mass velocity at fixed relative
// velocities g, g' and the isotropic scattering of rigid spheres (an average
// over y = 1 - cos chi, uniform in [0, 2]):
//
//   sum_{a,b} s^a t^b prime = 8 Delta^(-3/2) (J(0) - <J(y)>),   Delta = (1 - M2 s)(1 - M2 t) - M1^2 st
//   J(y) = M2^2 (3U^2 - Vs Vt) / C^4 + (10/3) M1 M2 U / C^3 + (5/4) M1^2 / C^2
//   U  = (1-s)(1-t) - y U1,  U1 = 1 - M2 (s+t) + (M1^2 + M2^2) st
//   Vs = (1-s)^2 + 2 M1 s (1 - M2 s) y  (Vt the same in t),  C = (1 - st)(1 + kappa y),  kappa = x st / (1 - st)
//
// with x = 2 M1 M2. Expanding <y^k (1 + kappa y)^-j> = sum_n (-1)^n C(j+n-1, n) 2^(n+k) kappa^n / (n+k+1)
// makes J(0) - <J> a sum of six pieces, a polynomial P in s, t times the series
// in w = st of (1-w)^-j <y^k (1 + kappa y)^-j>, or of (1-w)^-j (1 - <(1 + kappa y)^-j>):
//
//   (j, k)  P                                       (j, k)  P
//   (4, 0)' 2 M2^2 (1-s)^2 (1-t)^2                  (3, 0)' (10/3) M1 M2 (1-s)(1-t)
//   (4, 1)  M2^2 [6 (1-s)(1-t) U1 + (1-s)^2 vt + (1-t)^2 vs]     (3, 1)  (10/3) M1 M2 U1
//   (4, 2)  -M2^2 [3 U1^2 - vs vt]                  (2, 0)' (5/4) M1^2
//
// (' the complement), vs = 2 M1 s (1 - M2 s), vt the same in t, and
//
//   [w^K] = sum_{n=0}^{K} (-1)^n C(j+n-1, n) C(j+K-1, K-n) 2^(n+k) x^n / (n+k+1)    (n >= 1 for ', negated).
//
// Every P is symmetric in s and t. Gathering its monomials s^a t^b (a >= b) by
// their shift d = a - b, at w^b, into psi_d(K), d = 0, 1, 2, gives
//
//   prime(p, q) = 8 sum_K sum_d psi_d(K) [delta(a-K-d, b-K) + delta(a-K, b-K-d)]    (one term for d = 0)
//   delta(i, j) = [s^i t^j] Delta^(-3/2)
//               = (3/2)_i (3/2)_j M2^(i+j) sum_m (M1/M2)^(2m) / ((3/2)_m m! (i-m)! (j-m)!)   (all terms positive)
//
// The cross bracket is the same construction with Delta'' = 1 - M2 s - M1 t
// and C'' = 1 - 2 M1 M2 st y; in sigma = M2 s, tau = M1 t it is 8 M1 M2 times
// a mass-free function, (1 - sigma - tau)^(-3/2) (J''(0) - <J''(y)>) with
//
//   J'' = (3U^2 - Vs Vt) / C^4 + (10/3) U / C^3 + (5/4) / C^2,  U = -1 + y U1,  U1 = 1 - sigma - tau + 2 sigma tau,
//   Vs = 1 - y vs,  vs = 2 sigma (1 - sigma),  C = 1 - 2 sigma tau y,
//
// pieces (4, 0)' 2, (4, 1) 6 U1 - vs - vt, (4, 2) -(3 U1^2 - vs vt), (3, 0)' -10/3,
// (3, 1) -(10/3) U1, (2, 0)' 5/4, and in w = sigma tau the positive series
// [w^K] <y^k C^-j> = C(j+K-1, K) 4^K 2^k / (K+k+1) (complements: its negative for
// K >= 1, none at K = 0). With chi_d(K) gathered as above and D(i, j) = (3/2)_(i+j) / (i! j!):
//
//   cross(p, q) = 8 sum_K sum_d chi_d(K) [D(a-K-d, b-K) + D(a-K, b-K-d)]
//   pure(p, q)  = 2^-(a+b) 8 sum_K sum_d eta_d(K) [D(a-K-d, b-K) + D(a-K, b-K-d)]
//   eta_d(K)    = 2^(2K+d) psi_d(K)|_{M1 = M2 = 1/2} + chi_d(K) / 4
//
// since a simple gas is the prime plus the cross bracket at M1 = M2 = 1/2, where
// delta(i, j) = 2^-(i+j) D(i, j). chi and eta are mass-free (formed from the
// exact per-index constants of ViscosityWeights, with guard bits for their
// cancellation, and rounded once); psi and delta depend on M1 and M2.
//
// The formula. prime() is the exact value of these expressions at the given
// doubles M1, M2 taken as two independent numbers: they equal the brackets
// where M1 + M2 = 1, and the doubles of a mixture need not sum to 1 exactly
// (tests/python/viscosity_oracle.closed_prime evaluates the same expressions).
//
// Cancellation. delta and D are positive sums; psi alternates, and prime()
// loses about one bit per order for M1 near M2, fewer for unequal masses: the
// bound sits about N + 12 bits above 2^-precision |value| at M1 = M2 (N = 82: 94),
// 39 at 1:65, 22 at 1:1e6. cross() and pure() stay within 30 bits up to
// N = 200. A working precision of 64 ceil((128 + N) / 64) bits therefore
// leaves the bound more than 85 bits below the value up to N = 200.

#include <mpfr.h>

#include <memory>
#include <vector>

#include "arith/real.hpp"
#include "coefficients/collision.hpp"

namespace viscora::accurate {

// Values v_d(K), d = 0, 1, 2, with a bound on the absolute error of each.
struct Series {
    std::vector<Real> value[3];
    std::vector<Bound> error[3];
};

// The exact tables of the viscosity sums of orders up to N.
class ViscosityWeights {
public:
    explicit ViscosityWeights(int N);  // N >= 1, rigid spheres
    // The pairs' integrals need f_l and y_m up to l, m = N + 2.
    ViscosityWeights(int N, const MixtureIntegrals& pairs);
    ~ViscosityWeights();
    int order() const { return N_; }

private:
    friend class ViscositySums;
    struct Data;
    int N_;
    std::unique_ptr<Data> data_;
};

// The tables of one mixture (mass fractions M1, M2 > 0, finite) at one
// working precision. Built once and then only read, so one instance serves
// any number of threads.
class ViscositySums {
public:
    ViscositySums(const ViscosityWeights& exact, double M1, double M2, mpfr_prec_t precision);
    ViscositySums(int N, double M1, double M2, mpfr_prec_t precision);
    ~ViscositySums();
    ViscositySums(const ViscositySums&) = delete;
    ViscositySums& operator=(const ViscositySums&) = delete;

    mpfr_prec_t precision() const { return precision_; }
    int order() const { return N_; }

    // 1 <= p, q <= N.
    void prime(int p, int q, bool species2, Approx& out) const;
    void cross(int p, int q, Approx& out) const;
    void pure(int p, int q, bool species2, Approx& out) const;  // species2: the like pair of species 2
    void pure(int p, int q, Approx& out) const { pure(p, q, false, out); }

private:
    struct Species;  // the tables of one orientation of (M1, M2)
    void weighted(const Series& weights, const std::vector<Real>& g, int a, int b, Approx& out) const;

    int N_;
    mpfr_prec_t precision_;
    std::vector<Real> g_;            // (beta)_m of the unlike pair, m <= 2N
    std::vector<Real> g_like_[2];    // the same of each like pair
    std::vector<Real> inv_fact_;     // 1/k!, k <= N
    Series chi_;                     // chi_d(K), K < N
    Series eta_[2];                  // eta_d(K) of each like pair, K < N
    std::unique_ptr<Species> species_[2];
    bool maxwell_unlike_ = false, maxwell_like_[2] = {false, false};
    bool unit_sum_ = false;  // M1 + M2 = 1 exactly
};

}  // namespace viscora::accurate
