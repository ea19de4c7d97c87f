// The bracket sums of the diffusion system in multiple precision (see
// accurate.hpp for the closed forms).
//
// Error accounting. Every table value is formed from exact input doubles and
// exact rationals by correctly rounded MPFR operations; its relative error is
// at most rho * u to first order, with u = 2^-precision and rho the count of
// roundings noted beside it (rho u stays far below 1e-2, so second-order terms
// are covered by the factor of two kept in every bound). A sum of terms t with
// a additions is then off by at most (rho_max + a) u sum |t|, and sum |t| is
// bounded from the exponents of the computed terms.
#include "coefficients/accurate.hpp"
#include "coefficients/rounded_rationals.hpp"

#include <gmpxx.h>

#include <algorithm>  // std::min
#include <cmath>      // std::frexp, std::ldexp
#include <cstddef>

namespace viscora::accurate {

// ------------------------------------------------------------------ Bound

Bound::Bound(double m, long e) {
    if (m == 0.0) return;
    int k = 0;
    m_ = std::frexp(m, &k);
    e_ = e + k;
}

Bound& Bound::operator+=(const Bound& b) {
    if (b.zero()) return *this;
    if (zero()) return *this = b;
    // A part more than 2^-1074 below the other is dropped: the factor-two
    // margin of every bound covers it.
    if (e_ >= b.e_) {
        const long d = std::min(e_ - b.e_, 1100L);
        *this = Bound(m_ + std::ldexp(b.m_, static_cast<int>(-d)), e_);
    } else {
        const long d = std::min(b.e_ - e_, 1100L);
        *this = Bound(b.m_ + std::ldexp(m_, static_cast<int>(-d)), b.e_);
    }
    return *this;
}

Bound Bound::operator*(const Bound& b) const {
    if (zero() || b.zero()) return Bound();
    return Bound(m_ * b.m_, e_ + b.e_);
}

long Bound::ceil_log2() const { return m_ == 0.5 ? e_ - 1 : e_; }  // m in [0.5, 1)

// ---------------------------------------------------------- exact weights

namespace {

std::size_t at(int i) { return static_cast<std::size_t>(i); }
unsigned long ul(int i) { return static_cast<unsigned long>(i); }

mpq_class fraction(long num, long den) {
    mpq_class q(num, den);
    q.canonicalize();
    return q;
}

// f_l = 1/2 for odd l, l / (2(l+1)) for even l.
mpq_class f(int l) { return l % 2 != 0 ? fraction(1, 2) : fraction(l, 2L * (l + 1)); }

// The rows (n, i) of the H_ij weights, i <= min(N, n/2), packed by n.
std::size_t weight_rows(int N, std::vector<std::size_t>& offset) {
    offset.assign(at(2 * N + 2), 0);
    std::size_t total = 0;
    for (int n = 0; n <= 2 * N; ++n) {
        offset[at(n)] = total;
        total += at(std::min(N, n / 2) + 1);
    }
    offset[at(2 * N + 1)] = total;
    return total;
}

std::size_t triangle(int i, int j) { return at(i) * at(i + 1) / 2 + at(j); }

}  // namespace

struct ExactWeights::Data {
    std::vector<mpq_class> g;         // g_m, m <= 2N
    std::vector<mpq_class> inv_fact;  // 1/j!, j <= N
    std::vector<std::size_t> offset;  // of row n in h_ij and h_simple
    std::vector<mpq_class> h_ij;      // g_{n-2i} L_i(n)
    std::vector<mpq_class> h_simple;  // the same over even l
    std::vector<mpq_class> q1, q2;    // f_{j+1} / (j! (i-j)!), f_j / (j! (i-j)!), at triangle(i, j)
    std::vector<mpz_class> a_int;     // 2^(i+1) (i+1)! (i+2)
    std::vector<mpz_class> d_int;     // 2^i (i+1)!
};

ExactWeights::ExactWeights(int N) : N_(N), data_(std::make_unique<Data>()) {
    Data& x = *data_;
    x.g.resize(at(2 * N + 1));
    x.g[0] = 1;
    for (int m = 0; m < 2 * N; ++m) x.g[at(m + 1)] = x.g[at(m)] * fraction(2L * m - 1, 2);

    std::vector<mpz_class> fact(at(N + 3));
    fact[0] = 1;
    for (int j = 1; j <= N + 2; ++j) fact[at(j)] = fact[at(j - 1)] * j;
    for (int j = 0; j <= N; ++j) x.inv_fact.push_back(mpq_class(mpz_class(1), fact[at(j)]));

    // l1_i and l2_i, over all l and over even l.
    std::vector<mpq_class> l1(at(N + 1)), l2(at(N + 1)), l1e(at(N + 1)), l2e(at(N + 1));
    for (int i = 0; i <= N; ++i)
        for (int l = 1; l <= i + 1; ++l) {
            mpq_class w = f(l) / (fact[at(l)] * fact[at(i - l + 1)]);
            if (l % 2 != 0) w = -w;
            l1[at(i)] += w * (i - l + 1);
            l2[at(i)] += w * l;
            if (l % 2 == 0) {
                l1e[at(i)] += w * (i - l + 1);
                l2e[at(i)] += w * l;
            }
        }

    x.h_ij.resize(weight_rows(N, x.offset));
    x.h_simple.resize(x.h_ij.size());
    for (int n = 0; n <= 2 * N; ++n)
        for (int i = 0; i <= std::min(N, n / 2); ++i) {
            const mpq_class scale = x.g[at(n - 2 * i)] * fact[at(i + 1)] * fraction(1, 2) *
                                    (mpz_class(1) << static_cast<mp_bitcnt_t>(i));
            const std::size_t k = x.offset[at(n)] + at(i);
            x.h_ij[k] = scale * ((2 * n + 3 - 2 * i) * l1[at(i)] + 2 * (i + 2) * l2[at(i)]);
            x.h_simple[k] = scale * ((2 * n + 3 - 2 * i) * l1e[at(i)] + 2 * (i + 2) * l2e[at(i)]);
        }

    x.q1.resize(triangle(N + 1, 0));
    x.q2.resize(x.q1.size());
    for (int i = 0; i <= N; ++i)
        for (int j = 0; j <= i; ++j) {
            const mpq_class w = x.inv_fact[at(j)] * x.inv_fact[at(i - j)];
            x.q1[triangle(i, j)] = f(j + 1) * w;
            x.q2[triangle(i, j)] = j == 0 ? mpq_class(0) : f(j) * w;
        }
    for (int i = 0; i <= N; ++i) {
        x.a_int.push_back((fact[at(i + 1)] * (i + 2)) << static_cast<mp_bitcnt_t>(i + 1));
        x.d_int.push_back(fact[at(i + 1)] << static_cast<mp_bitcnt_t>(i));
    }
}

ExactWeights::~ExactWeights() = default;

// ------------------------------------------------------------ the tables

struct BracketSums::Species {
    std::vector<Real> pw;  // mu2^j, j <= 2N                       rho 1
    std::vector<Real> e;   // D^k / k!, k <= N                     rho 2k + 3
    std::vector<Real> a;   // 2^(i+1) (i+1)! (i+2) mu1^i mu2 Q1_i  rho 5i + 8
    std::vector<Real> d;   // 2^i (i+1)! mu1^(i+1) Q2_i            rho 5i + 7
    // The inner sums of H_i, which depend on n = p + q and s alone:
    // sum_{i<=s} D^(s-i)/(s-i)! g_{n-s-i} (a_i + (2n+3-2s) d_i), at offset_[n] + s,
    // and the sums of the magnitudes of their terms.
    std::vector<Real> inner;
    std::vector<Bound> inner_magnitude;
};

namespace {

std::vector<Real> reals(std::size_t count, mpfr_prec_t precision) {
    std::vector<Real> out;
    out.reserve(count);
    for (std::size_t k = 0; k < count; ++k) out.emplace_back(precision);
    return out;
}

}  // namespace

BracketSums::BracketSums(const ExactWeights& exact, double M1, double M2, mpfr_prec_t precision)
    : N_(exact.order()), precision_(precision) {
    const ExactWeights::Data& x = *exact.data_;
    const int N = N_;
    g_ = rounded(x.g, precision);                // rho 1
    inv_fact_ = rounded(x.inv_fact, precision);  // rho 1
    h_ij_ = rounded(x.h_ij, precision);          // rho 1
    h_simple_ = rounded(x.h_simple, precision);  // rho 1

    // S = (M1^2 + M2^2) / (2 M1 M2), symmetric in the two: rho 4; S^k: rho 4k + 1.
    Real S(precision), t(precision), u(precision);
    mpfr_set_d(S, M1, MPFR_RNDN);
    mpfr_sqr(S, S, MPFR_RNDN);
    mpfr_set_d(t, M2, MPFR_RNDN);
    mpfr_sqr(t, t, MPFR_RNDN);
    mpfr_add(S, S, t, MPFR_RNDN);
    mpfr_set_d(t, M1, MPFR_RNDN);
    mpfr_mul_d(t, t, M2, MPFR_RNDN);
    mpfr_mul_2ui(t, t, 1, MPFR_RNDN);
    mpfr_div(S, S, t, MPFR_RNDN);
    std::vector<Real> s_pow = reals(at(N + 1), precision);
    for (int k = 0; k <= N; ++k) mpfr_pow_ui(s_pow[at(k)], S, ul(k), MPFR_RNDN);

    // Q1_i and Q2_i: i + 1 positive terms of rho 4(i-j) + 3, so rho 5i + 3.
    std::vector<Real> Q1 = reals(at(N + 1), precision), Q2 = reals(at(N + 1), precision);
    for (int i = 0; i <= N; ++i) {
        mpfr_set_zero(Q1[at(i)], 1);
        mpfr_set_zero(Q2[at(i)], 1);
        for (int j = 0; j <= i; ++j) {
            mpfr_set_q(t, x.q1[triangle(i, j)].get_mpq_t(), MPFR_RNDN);
            mpfr_mul(t, t, s_pow[at(i - j)], MPFR_RNDN);
            mpfr_add(Q1[at(i)], Q1[at(i)], t, MPFR_RNDN);
            mpfr_set_q(t, x.q2[triangle(i, j)].get_mpq_t(), MPFR_RNDN);
            mpfr_mul(t, t, s_pow[at(i - j)], MPFR_RNDN);
            mpfr_add(Q2[at(i)], Q2[at(i)], t, MPFR_RNDN);
        }
    }

    offset_ = x.offset;
    for (int which = 0; which < 2; ++which) {
        const double mu1 = which == 0 ? M1 : M2, mu2 = which == 0 ? M2 : M1;
        auto sp = std::make_unique<Species>();
        sp->pw = reals(at(2 * N + 1), precision);
        for (int j = 0; j <= 2 * N; ++j) {
            mpfr_set_d(t, mu2, MPFR_RNDN);
            mpfr_pow_ui(sp->pw[at(j)], t, ul(j), MPFR_RNDN);
        }
        // D = (mu1 - mu2) / mu2: rho 2.
        Real D(precision);
        mpfr_set_d(D, mu1, MPFR_RNDN);
        mpfr_sub_d(D, D, mu2, MPFR_RNDN);
        mpfr_div_d(D, D, mu2, MPFR_RNDN);
        sp->e = reals(at(N + 1), precision);
        for (int k = 0; k <= N; ++k) {
            mpfr_pow_ui(sp->e[at(k)], D, ul(k), MPFR_RNDN);
            mpfr_mul(sp->e[at(k)], sp->e[at(k)], inv_fact_[at(k)], MPFR_RNDN);
        }
        sp->a = reals(at(N + 1), precision);
        sp->d = reals(at(N + 1), precision);
        mpfr_set_d(u, mu1, MPFR_RNDN);
        for (int i = 0; i <= N; ++i) {
            mpfr_pow_ui(t, u, ul(i), MPFR_RNDN);  // mu1^i
            mpfr_mul_z(sp->a[at(i)], t, x.a_int[at(i)].get_mpz_t(), MPFR_RNDN);
            mpfr_mul_d(sp->a[at(i)], sp->a[at(i)], mu2, MPFR_RNDN);
            mpfr_mul(sp->a[at(i)], sp->a[at(i)], Q1[at(i)], MPFR_RNDN);
            mpfr_pow_ui(t, u, ul(i + 1), MPFR_RNDN);  // mu1^(i+1)
            mpfr_mul_z(sp->d[at(i)], t, x.d_int[at(i)].get_mpz_t(), MPFR_RNDN);
            mpfr_mul(sp->d[at(i)], sp->d[at(i)], Q2[at(i)], MPFR_RNDN);
        }
        fill_inner(*sp);
        species_[which] = std::move(sp);
    }
}

// Every H_i(p, q) of one n shares these sums, so the sums over s of the
// integrals then cost one pass each: O(N^3) for the table instead of O(N^4)
// for the system. Rows n are independent; each is computed whole by one
// thread, in a fixed order, so the values do not depend on the threads.
void BracketSums::fill_inner(Species& sp) const {
    const int N = N_;
    sp.inner = reals(offset_[at(2 * N + 1)], precision_);
    sp.inner_magnitude.assign(offset_[at(2 * N + 1)], Bound());
// Small tables (N <= 16, well under a millisecond) stay on the calling
// thread: a team costs more than they do.
#pragma omp parallel for schedule(dynamic, 1) if (mpfr_buildopt_tls_p() && N > 16)
    for (int n = 2 * N; n >= 0; --n) {
        Real w(precision_), ge(precision_), t(precision_);
        for (int s = 0; s <= std::min(N, n / 2); ++s) {
            const std::size_t k = offset_[at(n)] + at(s);
            Real& inner = sp.inner[k];
            Bound& magnitude = sp.inner_magnitude[k];
            const unsigned long c = ul(2 * n + 3 - 2 * s);
            mpfr_set_zero(inner, 1);
            for (int i = 0; i <= s; ++i) {
                const mpfr_srcptr e = sp.e[at(s - i)];
                if (mpfr_zero_p(e)) continue;  // D = 0: only k = 0 contributes
                mpfr_mul_ui(w, sp.d[at(i)], c, MPFR_RNDN);
                mpfr_add(w, w, sp.a[at(i)], MPFR_RNDN);  // rho 5i + 10
                mpfr_mul(ge, e, g_[at(n - s - i)], MPFR_RNDN);  // rho 2k + 5
                mpfr_mul(t, ge, w, MPFR_RNDN);
                mpfr_add(inner, inner, t, MPFR_RNDN);
                magnitude += Bound::above(t);
            }
        }
    }
}

BracketSums::~BracketSums() = default;

// sum_{i} w(n, i) / ((p-i)! (q-i)!): terms of rho 5, at most N + 1 additions.
void BracketSums::weighted(const std::vector<Real>& weights, int p, int q, Approx& out) const {
    const int n = p + q;
    Real t(precision_);
    Bound magnitude;
    mpfr_set_zero(out.value, 1);
    for (int i = 0; i <= std::min(p, q); ++i) {
        mpfr_mul(t, weights[offset_[at(n)] + at(i)], inv_fact_[at(p - i)], MPFR_RNDN);
        mpfr_mul(t, t, inv_fact_[at(q - i)], MPFR_RNDN);
        mpfr_add(out.value, out.value, t, MPFR_RNDN);
        magnitude += Bound::above(t);
    }
    out.error = magnitude * Bound::pow2(-precision_).scaled(4.0 * N_ + 32);
}

void BracketSums::H_ij(int p, int q, Approx& out) const { weighted(h_ij_, p, q, out); }

void BracketSums::H_simple(int p, int q, Approx& out) const {
    weighted(h_simple_, p, q, out);
    mpfr_div_2ui(out.value, out.value, ul(p + q), MPFR_RNDN);  // exact
    out.error = out.error * Bound::pow2(-(p + q));
}

// The terms have rho <= 5s + 22 and meet at most 2N + 2 additions, so the
// error is below (7N + 24) u sum |t|; the bound takes twice that and more.
void BracketSums::H_i(int p, int q, bool species2, Approx& out) const {
    const Species& sp = *species_[species2 ? 1 : 0];
    const int n = p + q;
    Real w(precision_), t(precision_);
    Bound magnitude;
    mpfr_set_zero(out.value, 1);
    for (int s = 0; s <= std::min(p, q); ++s) {
        const std::size_t k = offset_[at(n)] + at(s);
        mpfr_mul(w, sp.pw[at(n - s)], inv_fact_[at(p - s)], MPFR_RNDN);
        mpfr_mul(w, w, inv_fact_[at(q - s)], MPFR_RNDN);  // rho 5
        mpfr_mul(t, w, sp.inner[k], MPFR_RNDN);
        mpfr_add(out.value, out.value, t, MPFR_RNDN);
        magnitude += Bound::above(w) * sp.inner_magnitude[k];
    }
    mpfr_div_2ui(out.value, out.value, 1, MPFR_RNDN);  // exact
    out.error = magnitude * Bound::pow2(-precision_ - 1).scaled(16.0 * N_ + 64);
}

}  // namespace viscora::accurate
