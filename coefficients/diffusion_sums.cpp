// The bracket sums of the diffusion system in multiple precision (see
// diffusion_sums.hpp for the closed forms).
//
// Error accounting. Every table value is formed from exact input doubles and
// exact rationals by correctly rounded MPFR operations; its relative error is
// at most rho * u to first order, with u = 2^-precision and rho the count of
// roundings noted beside it (rho u stays far below 1e-2, so second-order terms
// are covered by the factor of two kept in every bound). A sum of terms t with
// a additions is then off by at most (rho_max + a) u sum |t|, and sum |t| is
// bounded from the exponents of the computed terms.
#include "coefficients/diffusion_sums.hpp"
#include "coefficients/rounded_rationals.hpp"

#include <gmpxx.h>

#include <algorithm>  // std::min
#include <cstddef>

namespace viscora::accurate {

// ---------------------------------------------------------- exact weights

namespace {

std::size_t at(int i) { return static_cast<std::size_t>(i); }
unsigned long ul(int i) { return static_cast<unsigned long>(i); }

mpq_class fraction(long num, long den) {
    mpq_class q(num, den);
    q.canonicalize();
    return q;
}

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
    std::vector<mpq_class> g;            // g_m(a12), m <= 2N
    std::vector<mpq_class> inv_fact;     // 1/j!, j <= N
    std::vector<std::size_t> offset;     // of row n in h_ij and h_simple
    std::vector<mpq_class> h_ij;         // g_{n-2i} L_i(n)
    std::vector<mpq_class> h_simple[2];  // the same over even l, of each like pair
    std::vector<mpq_class> q1, q2;       // f_{j+1} / (j! (i-j)!), f_j / (j! (i-j)!), at triangle(i, j)
    std::vector<mpq_class> a_int;        // 2^(i+1) (a)_(i+1)
    std::vector<mpq_class> d_int;        // 2^i (a)_i
};

namespace {

// g_m(a) = (3/2 - a)_m, m <= top.
std::vector<mpq_class> g_weights(const mpq_class& a, int top) {
    std::vector<mpq_class> g(at(top + 1));
    g[0] = 1;
    for (int m = 0; m < top; ++m) g[at(m + 1)] = g[at(m)] * (fraction(3, 2) - a + m);
    return g;
}

// g_{n-2i} L_i(n) of one pair at offset[n] + i, L_i(n) = 2^(i-1) (a)_i [(2n+3-2i) l1_i + 2(i+a) l2_i],
// with l1, l2 summed over all l (even_only false) or over even l.
std::vector<mpq_class> h_weights(const PairIntegrals& pair, int N, bool even_only, const std::vector<mpz_class>& fact,
                                 const std::vector<std::size_t>& offset) {
    const std::vector<mpq_class> g = g_weights(pair.a, 2 * N);
    std::vector<mpq_class> l1(at(N + 1)), l2(at(N + 1));
    if (!even_only) {
        // sum_l (-1)^l C(n, l) (1 - x^l) = -(1 - x)^n turns the alternating
        // l-sums into l1_i = -y_i / i!, l2_i = (y_i - y_(i+1)) / i! (l2_0 = -y_1).
        l2[0] = -pair.y[1];
        for (int i = 1; i <= N; ++i) {
            const mpq_class inv(mpz_class(1), fact[at(i)]);
            l1[at(i)] = -pair.y[at(i)] * inv;
            l2[at(i)] = (pair.y[at(i)] - pair.y[at(i + 1)]) * inv;
        }
    } else {
        for (int i = 0; i <= N; ++i)
            for (int l = 2; l <= i + 1; l += 2) {
                const mpq_class w = pair.f[at(l)] / (fact[at(l)] * fact[at(i - l + 1)]);
                l1[at(i)] += w * (i - l + 1);
                l2[at(i)] += w * l;
            }
    }
    std::vector<mpq_class> h(offset[at(2 * N + 1)]);
    mpq_class rise = 1;  // (a)_i
    for (int i = 0; i <= N; ++i) {
        if (i > 0) rise *= pair.a + (i - 1);
        const mpq_class scale = rise * fraction(1, 2) * (mpz_class(1) << static_cast<mp_bitcnt_t>(i));
        const mpq_class l2_scaled = 2 * (i + pair.a) * l2[at(i)];
        for (int n = 2 * i; n <= 2 * N; ++n)
            h[offset[at(n)] + at(i)] = g[at(n - 2 * i)] * scale * ((2 * n + 3 - 2 * i) * l1[at(i)] + l2_scaled);
    }
    return h;
}

}  // namespace

ExactWeights::ExactWeights(int N) : ExactWeights(N, rigid_sphere_mixture(N + 2)) {}

ExactWeights::ExactWeights(int N, const MixtureIntegrals& pairs) : N_(N), data_(std::make_unique<Data>()) {
    Data& x = *data_;
    const PairIntegrals& unlike = pairs.unlike;
    x.g = g_weights(unlike.a, 2 * N);

    std::vector<mpz_class> fact(at(N + 3));
    fact[0] = 1;
    for (int j = 1; j <= N + 2; ++j) fact[at(j)] = fact[at(j - 1)] * j;
    for (int j = 0; j <= N; ++j) x.inv_fact.push_back(mpq_class(mpz_class(1), fact[at(j)]));

    weight_rows(N, x.offset);
    x.h_ij = h_weights(unlike, N, false, fact, x.offset);
    x.h_simple[0] = h_weights(pairs.like1, N, true, fact, x.offset);
    x.h_simple[1] = pairs.like2 == pairs.like1 ? x.h_simple[0] : h_weights(pairs.like2, N, true, fact, x.offset);

    x.q1.resize(triangle(N + 1, 0));
    x.q2.resize(x.q1.size());
    for (int i = 0; i <= N; ++i)
        for (int j = 0; j <= i; ++j) {
            const mpq_class w = x.inv_fact[at(j)] * x.inv_fact[at(i - j)];
            x.q1[triangle(i, j)] = unlike.f[at(j + 1)] * w;
            x.q2[triangle(i, j)] = j == 0 ? mpq_class(0) : unlike.f[at(j)] * w;
        }
    mpq_class rise = 1;  // (a)_i
    for (int i = 0; i <= N; ++i) {
        x.d_int.push_back(rise * (mpz_class(1) << static_cast<mp_bitcnt_t>(i)));
        rise *= unlike.a + i;
        x.a_int.push_back(rise * (mpz_class(1) << static_cast<mp_bitcnt_t>(i + 1)));
    }
}

ExactWeights::~ExactWeights() = default;

// ------------------------------------------------------------ the tables

struct BracketSums::Species {
    std::vector<Real> pw;  // mu2^j, j <= 2N                       rho 1
    std::vector<Real> e;   // D^k / k!, k <= N                     rho 2k + 3
    std::vector<Real> a;   // 2^(i+1) (a)_(i+1) mu1^i mu2 Q1_i  rho 5i + 8
    std::vector<Real> d;   // 2^i (a)_i mu1^(i+1) Q2_i          rho 5i + 7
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
    h_simple_[0] = rounded(x.h_simple[0], precision);  // rho 1
    h_simple_[1] = rounded(x.h_simple[1], precision);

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
            mpfr_mul_q(sp->a[at(i)], t, x.a_int[at(i)].get_mpq_t(), MPFR_RNDN);
            mpfr_mul_d(sp->a[at(i)], sp->a[at(i)], mu2, MPFR_RNDN);
            mpfr_mul(sp->a[at(i)], sp->a[at(i)], Q1[at(i)], MPFR_RNDN);
            mpfr_pow_ui(t, u, ul(i + 1), MPFR_RNDN);  // mu1^(i+1)
            mpfr_mul_q(sp->d[at(i)], t, x.d_int[at(i)].get_mpq_t(), MPFR_RNDN);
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

void BracketSums::H_simple(int p, int q, bool species2, Approx& out) const {
    weighted(h_simple_[species2 ? 1 : 0], p, q, out);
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
