#pragma once
// The bracket sums of the diffusion system in multiple precision, each with a
// proven bound on its error, so that a caller can round the exact value once.
//
// With separable collision integrals Omega(l, r) = Z f_l (a)_r
// (coefficients/collision.hpp; rigid spheres: a = 2, (2)_r = (r+1)!), every
// bracket integral of the system is Z times one of three sums over the
// collision order l and the speed moment r:
//
//   H_ij(p, q)     = sum_l sum_r f_l (a)_r A(p, q, r, l)             (the unlike pair)
//   H_simple(p, q) = sum_{l even} sum_r f_l (a)_r A'''(p, q, r, l)   (a like pair)
//   H_i(p, q)      = sum_l sum_r f_l (a)_r A'(p, q, r, l)            (the unlike pair; mass fractions M1, M2)
//
// (named for the mixture's bracket integrals, which are these times their
// collision scales and prefactors)
//
// Term by term in double these sums lose digits fast, because they alternate.
// Here the sums over r are done in closed form: after reordering, each is an
// m-th forward difference of G(x+a)/G(x+3/2), and
// Delta^m G(x+a)/G(x+b) = (a-b)(a-b-1)...(a-b-m+1) G(x+a)/G(x+b+m). The sums
// over l and over the A' index j then only weight per-index constants. With
// n = p + q and g_m = (3/2 - a)_m (rigid spheres: (-1/2)_m):
//
//   H_ij(p, q)  = sum_{i=0}^{min(p,q)} g_{n-2i} L_i(n) / ((p-i)! (q-i)!)
//   L_i(n)      = 2^(i-1) (a)_i [(2n+3-2i) l1_i + 2(i+a) l2_i]
//   l1_i        = sum_{l=1}^{i+1} (-1)^l f_l (i-l+1) / (l! (i-l+1)!) = -y_i / i!   (l1_0 = 0)
//   l2_i        = the same with l for (i-l+1) = (y_i - y_(i+1)) / i!              (l2_0 = -y_1)
//   H_simple(p, q) = 2^-n H_ij(p, q) of the like pair, l1 and l2 summed over even l only  (p, q >= 1)
//   H_i(p, q)   = 1/2 sum_{s=0}^{min(p,q)} M2^(n-s) / ((p-s)! (q-s)!)
//                 sum_{i=0}^{s} D^(s-i)/(s-i)! g_{n-s-i} (a_i + (2n+3-2s) d_i)
//   a_i = 2^(i+1) (a)_(i+1) M1^i M2 Q1_i,   d_i = 2^i (a)_i M1^(i+1) Q2_i
//   Q1_i = sum_{j=0}^{i} f_{j+1} S^(i-j) / (j! (i-j)!),   Q2_i = sum_{j=1}^{i} f_j S^(i-j) / (j! (i-j)!)
//
// with D = (M1 - M2)/M2 and S = (M1^2 + M2^2)/(2 M1 M2); the forms of l1 and
// l2 follow from sum_l (-1)^l C(n, l) (1 - x^l) = -(1 - x)^n. For Maxwell
// molecules (a = 3/2) g_m vanishes for m > 0, and with it every sum of
// p != q. The per-index constants are exact rationals, rounded once; the
// tables formed from them count their roundings, and every factor is
// positive except D^k and the two terms of L_i, so cancellation is left
// mainly in H_i() for M1 < M2, where it grows by about two bits per order. A
// sum is accepted by its caller once its error bound allows a correct
// rounding; otherwise the caller asks again at a higher precision.

#include <mpfr.h>

#include <memory>
#include <vector>

#include "arith/real.hpp"
#include "coefficients/collision.hpp"

namespace viscora::accurate {

// The exact rational weights, shared by every precision (built once per call).
class ExactWeights;

// The tables of one mixture (mass fractions M1, M2, orders up to N) at one
// working precision. Built once and then only read, so one instance serves
// any number of threads.
class BracketSums {
public:
    // With `deferred`, the second of the two passes that build the tables is
    // left to the caller: fill_row(r) for every r < rows(), distinct rows on
    // any threads at once, each before the integrals that read it
    // (H_i_row, H_ij_row; H_simple reads H_ij's row).
    BracketSums(const ExactWeights& exact, double M1, double M2, mpfr_prec_t precision, bool deferred = false);
    ~BracketSums();
    BracketSums(const BracketSums&) = delete;
    BracketSums& operator=(const BracketSums&) = delete;

    mpfr_prec_t precision() const { return precision_; }
    int order() const { return N_; }

    // 0 <= p, q <= N. For H_i, species2 exchanges M1 and M2 (its species-2
    // form).
    void H_ij(int p, int q, Approx& out) const;
    void H_i(int p, int q, bool species2, Approx& out) const;
    // p, q >= 1; species2: the like pair of species 2.
    void H_simple(int p, int q, bool species2, Approx& out) const;
    void H_simple(int p, int q, Approx& out) const { H_simple(p, q, false, out); }

    std::size_t rows() const;
    // Its cost, in products of the inner sums' loop (rows are numbered the
    // heaviest first).
    double row_cost(std::size_t r) const;
    int row_n(std::size_t r) const;  // the n = p + q of the integrals that read row r
    void fill_row(std::size_t r);
    std::size_t H_i_row(int p, int q, bool species2) const;
    std::size_t H_ij_row(int p, int q) const;

private:
    struct Species;  // the tables of one orientation of (M1, M2)
    void fill_inner(Species& species, int n) const;  // row n of the inner sums of H_i
    // input: the relative error of the weights from inexact angular factors.
    void weighted(const RealTable& weights, int rho, const std::vector<Bound>* errors, const Bound& input,
                  int p, int q, Approx& out) const;

    int N_;
    mpfr_prec_t precision_;
    std::vector<Real> g_;         // g_m, m <= 2N
    std::vector<Real> inv_fact_;  // 1/j!, j <= N
    RealTable h_ij_;              // g_{n-2i} L_i(n), at offset_[n] + i
    std::vector<Bound> h_ij_error_;  // their absolute errors
    RealTable h_simple_[2];          // the same over even l, of each like pair
    int h_simple_rho_ = 0;           // their relative errors, in roundings
    Bound h_simple_input_[2];        // and from inexact angular factors
    Bound h_i_input_;                // that of the terms of H_i
    std::vector<std::size_t> offset_;  // of row n in h_ij_ and h_simple_
    std::unique_ptr<Species> species_[2];
    struct Second;
    std::unique_ptr<Second> second_;
};

class ExactWeights {
public:
    explicit ExactWeights(int N);  // rigid spheres
    // The pairs' integrals need f_l and y_m up to l, m = N + 2.
    ExactWeights(int N, const MixtureIntegrals& pairs);
    ~ExactWeights();
    int order() const { return N_; }

private:
    friend class BracketSums;
    struct Data;
    int N_;
    std::unique_ptr<Data> data_;
};

}  // namespace viscora::accurate
