#pragma once
// The bracket sums of the diffusion system in multiple precision, each with a
// proven bound on its error, so that a caller can round the exact value once.
//
// With the rigid-sphere collision integrals Omega(l, r) = (r+1)! f_l Z, every
// bracket integral of the system is Z times one of three sums over the
// collision order l and the speed moment r:
//
//   H_ij(p, q)     = sum_l sum_r f_l (r+1)! A(p, q, r, l)
//   H_simple(p, q) = sum_{l even} sum_r f_l (r+1)! A'''(p, q, r, l)
//   H_i(p, q)      = sum_l sum_r f_l (r+1)! A'(p, q, r, l)     (mass fractions M1, M2)
//
// (named for the mixture's bracket integrals, which are these times their
// collision scales and prefactors)
//
// Term by term in double these sums lose digits fast, because they alternate.
// Here the sums over r are done in closed form: after reordering, each is an
// m-th forward difference of h(x) = 4^x x!^2 / (2x)! = sqrt(pi) G(x+1)/G(x+1/2),
// and Delta^m G(x+a)/G(x+b) = (a-b)(a-b-1)...(a-b-m+1) G(x+a)/G(x+b+m). The
// sums over l and over the A' index j then only weight per-index constants.
// With n = p + q, g_m = (-1)^m (1/2)(1/2 - 1)...(1/2 - m + 1) (g_0 = 1) and
// f_l = 1/2 for odd l, l / (2(l+1)) for even l:
//
//   H_ij(p, q)  = sum_{i=0}^{min(p,q)} g_{n-2i} L_i(n) / ((p-i)! (q-i)!)
//   L_i(n)      = 2^(i-1) (i+1)! [(2n+3-2i) l1_i + 2(i+2) l2_i]
//   l1_i        = sum_{l=1}^{i+1} (-1)^l f_l (i-l+1) / (l! (i-l+1)!),  l2_i the same with l for (i-l+1)
//   H_simple(p, q) = 2^-n H_ij(p, q) with l1, l2 summed over even l only    (p, q >= 1)
//   H_i(p, q)   = 1/2 sum_{s=0}^{min(p,q)} M2^(n-s) / ((p-s)! (q-s)!)
//                 sum_{i=0}^{s} D^(s-i)/(s-i)! g_{n-s-i} (a_i + (2n+3-2s) d_i)
//   a_i = 2^(i+1) (i+1)! (i+2) M1^i M2 Q1_i,   d_i = 2^i (i+1)! M1^(i+1) Q2_i
//   Q1_i = sum_{j=0}^{i} f_{j+1} S^(i-j) / (j! (i-j)!),   Q2_i = sum_{j=1}^{i} f_j S^(i-j) / (j! (i-j)!)
//
// with D = (M1 - M2)/M2 and S = (M1^2 + M2^2)/(2 M1 M2). The weights g, L are
// exact rationals; every other factor is positive except D^k, so cancellation
// is left only in H_i() for M1 < M2, where it grows by about two bits per
// order. A sum is accepted by its caller once its error bound allows a
// correct rounding; otherwise the caller asks again at a higher precision.

#include <mpfr.h>

#include <cmath>
#include <memory>
#include <vector>

namespace viscora::accurate {

// An mpfr_t with value semantics for moves; never copied.
class Real {
public:
    explicit Real(mpfr_prec_t precision) { mpfr_init2(v_, precision); }
    ~Real() {
        if (owned_) mpfr_clear(v_);
    }
    Real(Real&& other) noexcept {
        *v_ = *other.v_;  // takes over the limbs
        other.owned_ = false;
    }
    Real& operator=(Real&&) = delete;
    Real(const Real&) = delete;
    Real& operator=(const Real&) = delete;

    mpfr_ptr get() { return v_; }
    mpfr_srcptr get() const { return v_; }
    operator mpfr_ptr() { return v_; }
    operator mpfr_srcptr() const { return v_; }

private:
    mpfr_t v_;
    bool owned_ = true;
};

// A non-negative bound m * 2^e with a wide exponent, for error bounds of
// values that underflow a double. Its double arithmetic may round a bound
// down by a few units in the last place; every bound built from it carries a
// factor of two of margin for that and for second-order rounding terms.
class Bound {
public:
    Bound() = default;
    static Bound pow2(long e) { return Bound(0.5, e + 1); }
    // 2^EXP(x) > |x|, or zero for x = 0.
    static Bound above(mpfr_srcptr x) { return mpfr_zero_p(x) ? Bound() : pow2(mpfr_get_exp(x)); }

    Bound& operator+=(const Bound& b);
    Bound operator*(const Bound& b) const;
    Bound scaled(double factor) const { return Bound(m_ * factor, e_); }
    bool zero() const { return m_ == 0.0; }
    // The least k with bound <= 2^k (for a non-zero bound).
    long ceil_log2() const;

private:
    Bound(double m, long e);
    double m_ = 0.0;  // in [0.5, 1) or 0
    long e_ = 0;
};

// A multiple-precision approximation and a bound on its absolute error.
struct Approx {
    explicit Approx(mpfr_prec_t precision) : value(precision) {}
    Real value;
    Bound error;
};

// The exact rational weights, shared by every precision (built once per call).
class ExactWeights;

// The tables of one mixture (mass fractions M1, M2, orders up to N) at one
// working precision. Built once and then only read, so one instance serves
// any number of threads.
class BracketSums {
public:
    BracketSums(const ExactWeights& exact, double M1, double M2, mpfr_prec_t precision);
    ~BracketSums();
    BracketSums(const BracketSums&) = delete;
    BracketSums& operator=(const BracketSums&) = delete;

    mpfr_prec_t precision() const { return precision_; }
    int order() const { return N_; }

    // 0 <= p, q <= N. For H_i, species2 exchanges M1 and M2 (its species-2
    // form).
    void H_ij(int p, int q, Approx& out) const;
    void H_i(int p, int q, bool species2, Approx& out) const;
    void H_simple(int p, int q, Approx& out) const;  // p, q >= 1

private:
    struct Species;  // the tables of one orientation of (M1, M2)
    void fill_inner(Species& species) const;
    void weighted(const std::vector<Real>& weights, int p, int q, Approx& out) const;

    int N_;
    mpfr_prec_t precision_;
    std::vector<Real> g_;         // g_m, m <= 2N
    std::vector<Real> inv_fact_;  // 1/j!, j <= N
    std::vector<Real> h_ij_;      // g_{n-2i} L_i(n), at offset_[n] + i
    std::vector<Real> h_simple_;  // the same over even l
    std::vector<std::size_t> offset_;  // of row n in h_ij_ and h_simple_
    std::unique_ptr<Species> species_[2];
};

class ExactWeights {
public:
    explicit ExactWeights(int N);
    ~ExactWeights();
    int order() const { return N_; }

private:
    friend class BracketSums;
    struct Data;
    int N_;
    std::unique_ptr<Data> data_;
};

}  // namespace viscora::accurate
