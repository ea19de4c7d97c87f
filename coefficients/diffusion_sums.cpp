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
#include "coefficients/table_rows.hpp"

#include <gmpxx.h>

#include <algorithm>  // std::min, std::stable_sort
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


}  // namespace

// The exact rationals of one pair: O(N) of them, so that the O(N^2) tables
// built from them in multiple precision cost no rational arithmetic. Their
// sizes grow with the order by the bits of a and of the angular factors
// (53 per factor for a double omega or alpha).
struct PairWeights {
    std::vector<mpq_class> g;      // g_m(a) = (3/2 - a)_m, m <= 2N
    std::vector<mpq_class> scale;  // 2^(i-1) (a)_i, i <= N
    std::vector<mpq_class> two_ia;  // 2 (i + a), i <= N
    std::vector<mpq_class> f;      // f_l, l <= N + 1
    Bound input;                   // the relative error of the f_l and y_m (zero: exact)
};

struct ExactWeights::Data {
    std::vector<mpq_class> inv_fact;  // 1/j!, j <= N + 1
    std::vector<std::size_t> offset;  // of row n in h_ij and h_simple
    PairWeights unlike, like[2];
    bool same_like = false;           // like[1] is like[0]
    // The H_ij weights g_{n-2i} [(2n+3-2i) A_i + B_i] with A_i = 2^(i-1) (a)_i l1_i,
    // B_i = 2^(i-1) (a)_i 2 (i+a) l2_i of the unlike pair.
    std::vector<mpq_class> A, B;
    // |B_i| as if y_i and y_(i+1) did not cancel: the bound of B's input error.
    std::vector<mpq_class> B_magnitude;
    std::vector<mpq_class> a_int;  // 2^(i+1) (a)_(i+1)
    std::vector<mpq_class> d_int;  // 2^i (a)_i
};

namespace {

PairWeights pair_weights(const PairIntegrals& pair, int N) {
    PairWeights w;
    w.g.resize(at(2 * N + 1));
    w.g[0] = 1;
    for (int m = 0; m < 2 * N; ++m) w.g[at(m + 1)] = w.g[at(m)] * (fraction(3, 2) - pair.a + m);
    mpq_class rise = 1;  // (a)_i
    for (int i = 0; i <= N; ++i) {
        if (i > 0) rise *= pair.a + (i - 1);
        w.scale.push_back(rise * fraction(1, 2) * (mpz_class(1) << static_cast<mp_bitcnt_t>(i)));
        w.two_ia.push_back(2 * (i + pair.a));
    }
    w.f.assign(pair.f.begin(), pair.f.begin() + static_cast<std::ptrdiff_t>(N + 2));
    w.input = pair.input_error;
    return w;
}

}  // namespace

ExactWeights::ExactWeights(int N) : ExactWeights(N, rigid_sphere_mixture(N + 2)) {}

ExactWeights::ExactWeights(int N, const MixtureIntegrals& pairs) : N_(N), data_(std::make_unique<Data>()) {
    Data& x = *data_;
    const PairIntegrals& unlike = pairs.unlike;
    mpz_class fact = 1;
    for (int j = 0; j <= N + 1; ++j) {
        if (j > 0) fact *= j;
        x.inv_fact.push_back(mpq_class(mpz_class(1), fact));
    }
    weight_rows(N, x.offset);
    x.unlike = pair_weights(unlike, N);
    x.like[0] = pair_weights(pairs.like1, N);
    x.same_like = pairs.like2 == pairs.like1;
    if (!x.same_like) x.like[1] = pair_weights(pairs.like2, N);

    // sum_l (-1)^l C(n, l) (1 - x^l) = -(1 - x)^n turns the alternating
    // l-sums into l1_i = -y_i / i!, l2_i = (y_i - y_(i+1)) / i! (l2_0 = -y_1).
    for (int i = 0; i <= N; ++i) {
        const mpq_class l1 = i == 0 ? mpq_class(0) : mpq_class(-unlike.y[at(i)] * x.inv_fact[at(i)]);
        const mpq_class l2 = i == 0 ? mpq_class(-unlike.y[1])
                                    : mpq_class((unlike.y[at(i)] - unlike.y[at(i + 1)]) * x.inv_fact[at(i)]);
        x.A.push_back(x.unlike.scale[at(i)] * l1);
        x.B.push_back(x.unlike.scale[at(i)] * x.unlike.two_ia[at(i)] * l2);
        if (!unlike.exact()) {
            const mpq_class m = i == 0 ? mpq_class(abs(unlike.y[1]))
                                       : mpq_class((abs(unlike.y[at(i)]) + abs(unlike.y[at(i + 1)])) * x.inv_fact[at(i)]);
            x.B_magnitude.push_back(abs(x.unlike.scale[at(i)] * x.unlike.two_ia[at(i)]) * m);
        }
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
    std::vector<Real> a;   // 2^(i+1) (a)_(i+1) mu1^i mu2 Q1_i  rho 5i + 12
    std::vector<Real> d;   // 2^i (a)_i mu1^(i+1) Q2_i          rho 5i + 11
    // The inner sums of H_i, which depend on n = p + q and s alone:
    // sum_{i<=s} D^(s-i)/(s-i)! g_{n-s-i} (a_i + (2n+3-2s) d_i), at offset_[n] + s,
    // and the sums of the magnitudes of their terms.
    RealTable inner;
    std::vector<Bound> inner_magnitude;
};

// What the second pass reads besides the first pass's tables, and its rows.
struct BracketSums::Second {
    struct Like {
        std::vector<Real> f, g, scale, two_ia, l1, l2;
    };
    std::vector<Real> A, B, B_magnitude;
    Bound unlike_input;
    Like like[2];
    int likes = 1;
    bool same_like = false;
    struct Row {
        int table, n;  // table 0, 1: the inner sums of that orientation; 2: H_ij and H_simple
        double cost;
    };
    std::vector<Row> rows;               // the heaviest first
    std::vector<std::size_t> row_of[3];  // the row of table t and index n
};

namespace {

std::vector<Real> reals(std::size_t count, mpfr_prec_t precision) {
    std::vector<Real> out;
    out.reserve(count);
    for (std::size_t k = 0; k < count; ++k) out.emplace_back(precision);
    return out;
}

}  // namespace

// The tables are built in two parallel passes over independent rows, each
// row computed whole by one thread in a fixed order, so the values do not
// depend on the threads: first everything per index i (Q1_i, Q2_i and the
// like pairs' l1_i, l2_i, the a_i and d_i they give, and the O(N) tables of
// powers and rounded weights), then every O(N^2) table at once by n = p + q
// (the inner sums of each orientation, and H_ij with H_simple), the heaviest
// first, so that no thread waits between tables; an integral of p and q
// reads only row p + q of the second pass, so an assembly may take that pass
// into its own loop (`deferred`). Only what the first pass reads of other
// indices is formed before it. Small tables (N <= 16, well under a
// millisecond) stay on the calling thread: a team costs more than they do.
BracketSums::BracketSums(const ExactWeights& exact, double M1, double M2, mpfr_prec_t precision, bool deferred)
    : N_(exact.order()), precision_(precision) {
    const ExactWeights::Data& x = *exact.data_;
    const int N = N_;
    const mpfr_prec_t P = precision;
    const bool parallel = mpfr_buildopt_tls_p() && N > 16;
    g_ = reals(x.unlike.g.size(), P);            // rounded in the first pass: rho 1
    inv_fact_ = rounded(x.inv_fact, precision);  // rho 1
    offset_ = x.offset;
    const std::size_t cells = offset_[at(2 * N + 1)];
    Real S(precision), t(precision);

    // H_ij: g_{n-2i} [(2n+3-2i) A_i + B_i], the bracket formed with one
    // rounding for the product and one for the sum, the whole with three
    // more: off by 5 u |g| (|(2n+3-2i) A_i| + |B_i|), twice that bounded.
    // Inexact angular factors (relative error e) move A_i by e |A_i| and B_i
    // by e times its magnitude without cancellation: e |g| (|(2n+3-2i) A_i| + |B|_i),
    // twice that bounded.
    second_ = std::make_unique<Second>();
    Second& second = *second_;
    second.A = reals(x.A.size(), P);  // rounded in the first pass
    second.B = reals(x.B.size(), P);
    second.B_magnitude = reals(x.B_magnitude.size(), P);
    second.unlike_input = x.unlike.input;
    std::vector<Real>&A = second.A, &B = second.B, &B_magnitude = second.B_magnitude;
    h_ij_ = RealTable(cells, P, RealTable::Unset{});  // set row by row in the second pass
    h_ij_error_.assign(cells, Bound());

    // H_simple, of each like pair: g_{n-2i} 2^(i-1) (a)_i [(2n+3-2i) l1e_i + 2(i+a) l2e_i]
    // with l1e_i = sum_{l even} f_l / (l! (i-l)!), l2e_i = sum_{l even} f_l / ((l-1)! (i+1-l)!):
    // positive terms of rho 5 (f, two inverse factorials, two products), at most
    // N/2 + 1 of them, so rho N/2 + 6; the bracket of positive terms 3 more, the
    // scale and g 4 more.
    // Inexact angular factors move every such weight by their relative error.
    // Two like pairs of the same integrals share one table, copied.
    h_simple_rho_ = N / 2 + 13;
    h_simple_input_[0] = x.like[0].input;
    h_simple_input_[1] = x.same_like ? x.like[0].input : x.like[1].input;
    h_i_input_ = x.unlike.input;
    using Like = Second::Like;
    const int likes = x.same_like ? 1 : 2;
    second.likes = likes;
    second.same_like = x.same_like;
    Like* const like = second.like;
    for (int species = 0; species < likes; ++species) {
        const PairWeights& w = x.like[species];
        // g is rounded in the first pass.
        like[species] = {rounded(w.f, P), reals(w.g.size(), P), rounded(w.scale, P), rounded(w.two_ia, P),
                         reals(at(N + 1), P), reals(at(N + 1), P)};
    }
    h_simple_[0] = RealTable(cells, P, RealTable::Unset{});
    h_simple_[1] = RealTable(cells, P, RealTable::Unset{});
    const auto l_sums = [&](int species, int i) {
        Like& w = like[species];
        Real v(P);
        mpfr_set_zero(w.l1[at(i)], 1);
        mpfr_set_zero(w.l2[at(i)], 1);
        for (int l = 2; l <= i + 1; l += 2) {
            if (l <= i) {
                mpfr_mul(v, w.f[at(l)], inv_fact_[at(l)], MPFR_RNDN);
                mpfr_mul(v, v, inv_fact_[at(i - l)], MPFR_RNDN);
                mpfr_add(w.l1[at(i)], w.l1[at(i)], v, MPFR_RNDN);
            }
            mpfr_mul(v, w.f[at(l)], inv_fact_[at(l - 1)], MPFR_RNDN);
            mpfr_mul(v, v, inv_fact_[at(i + 1 - l)], MPFR_RNDN);
            mpfr_add(w.l2[at(i)], w.l2[at(i)], v, MPFR_RNDN);
        }
        mpfr_mul(w.l1[at(i)], w.l1[at(i)], w.scale[at(i)], MPFR_RNDN);
        mpfr_mul(w.l2[at(i)], w.l2[at(i)], w.scale[at(i)], MPFR_RNDN);
        mpfr_mul(w.l2[at(i)], w.l2[at(i)], w.two_ia[at(i)], MPFR_RNDN);
    };

    // S = (M1^2 + M2^2) / (2 M1 M2), symmetric in the two: rho 4; S^k: rho 4k + 1.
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

    // Q1_i = sum_j f_(j+1) S^(i-j) / (j! (i-j)!), Q2_i the same with f_j (j >= 1):
    // i + 1 positive terms of rho 4(i-j) + 7, so rho 5i + 7.
    const std::vector<Real> f = rounded(x.unlike.f, P);
    std::vector<Real> Q1 = reals(at(N + 1), precision), Q2 = reals(at(N + 1), precision);
    const auto q_sums = [&](int i) {
        Real v(P), w(P);
        mpfr_set_zero(Q1[at(i)], 1);
        mpfr_set_zero(Q2[at(i)], 1);
        for (int j = 0; j <= i; ++j) {
            mpfr_mul(w, inv_fact_[at(j)], inv_fact_[at(i - j)], MPFR_RNDN);
            mpfr_mul(w, w, s_pow[at(i - j)], MPFR_RNDN);
            mpfr_mul(v, w, f[at(j + 1)], MPFR_RNDN);
            mpfr_add(Q1[at(i)], Q1[at(i)], v, MPFR_RNDN);
            if (j == 0) continue;
            mpfr_mul(v, w, f[at(j)], MPFR_RNDN);
            mpfr_add(Q2[at(i)], Q2[at(i)], v, MPFR_RNDN);
        }
    };

    // The tables of each orientation: mu2^j, D^k / k! with D = (mu1 - mu2) / mu2
    // (rho 2), and a_i, d_i from Q1_i, Q2_i.
    double mu1_of[2], mu2_of[2];
    std::vector<Real> D;
    for (int which = 0; which < 2; ++which) {
        mu1_of[which] = which == 0 ? M1 : M2;
        mu2_of[which] = which == 0 ? M2 : M1;
        D.emplace_back(precision);
        mpfr_set_d(D.back(), mu1_of[which], MPFR_RNDN);
        mpfr_sub_d(D.back(), D.back(), mu2_of[which], MPFR_RNDN);
        mpfr_div_d(D.back(), D.back(), mu2_of[which], MPFR_RNDN);
        auto sp = std::make_unique<Species>();
        sp->pw = reals(at(2 * N + 1), precision);
        sp->e = reals(at(N + 1), precision);
        sp->a = reals(at(N + 1), precision);
        sp->d = reals(at(N + 1), precision);
        sp->inner = RealTable(cells, precision, RealTable::Unset{});
        sp->inner_magnitude.assign(cells, Bound());
        species_[which] = std::move(sp);
    }
    // The values of index m of the tables of 2N + 1 (m <= 2N).
    const auto long_tables = [&](int m) {
        mpfr_set_q(g_[at(m)], x.unlike.g[at(m)].get_mpq_t(), MPFR_RNDN);
        for (int species = 0; species < likes; ++species)
            mpfr_set_q(like[species].g[at(m)], x.like[species].g[at(m)].get_mpq_t(), MPFR_RNDN);
        Real v(P);
        for (int which = 0; which < 2; ++which) {
            mpfr_set_d(v, mu2_of[which], MPFR_RNDN);
            mpfr_pow_ui(species_[which]->pw[at(m)], v, ul(m), MPFR_RNDN);
        }
    };
    // The values of index i of the tables of N + 1.
    const auto short_tables = [&](int i) {
        mpfr_set_q(A[at(i)], x.A[at(i)].get_mpq_t(), MPFR_RNDN);
        mpfr_set_q(B[at(i)], x.B[at(i)].get_mpq_t(), MPFR_RNDN);
        if (!B_magnitude.empty())
            mpfr_set_q(B_magnitude[at(i)], x.B_magnitude[at(i)].get_mpq_t(), MPFR_RNDN);
        Real v(P), u(P);
        for (int which = 0; which < 2; ++which) {
            Species& sp = *species_[which];
            mpfr_pow_ui(sp.e[at(i)], D[at(which)], ul(i), MPFR_RNDN);
            mpfr_mul(sp.e[at(i)], sp.e[at(i)], inv_fact_[at(i)], MPFR_RNDN);
            mpfr_set_d(u, mu1_of[which], MPFR_RNDN);
            mpfr_pow_ui(v, u, ul(i), MPFR_RNDN);  // mu1^i
            mpfr_mul_q(sp.a[at(i)], v, x.a_int[at(i)].get_mpq_t(), MPFR_RNDN);
            mpfr_mul_d(sp.a[at(i)], sp.a[at(i)], mu2_of[which], MPFR_RNDN);
            mpfr_mul(sp.a[at(i)], sp.a[at(i)], Q1[at(i)], MPFR_RNDN);
            mpfr_pow_ui(v, u, ul(i + 1), MPFR_RNDN);  // mu1^(i+1)
            mpfr_mul_q(sp.d[at(i)], v, x.d_int[at(i)].get_mpq_t(), MPFR_RNDN);
            mpfr_mul(sp.d[at(i)], sp.d[at(i)], Q2[at(i)], MPFR_RNDN);
        }
    };

    // The first pass: everything of index i, the largest i first (its sums
    // the longest), and index m = N + 1 + i of the long tables beside it.
    for_table_rows(N + 1, parallel, [&](long r) {
        const int i = N - static_cast<int>(r);
        q_sums(i);
        for (int species = 0; species < likes; ++species) l_sums(species, i);
        short_tables(i);
        long_tables(i);
        if (i < N) long_tables(N + 1 + i);
    });

    // The second pass: the rows of every table by n, the heaviest first (an
    // inner row n costs about (n/2)^2 / 2 products, one of H_ij and H_simple
    // about 2.5 per value of i <= n/2).
    for (int n = 2 * N; n >= 0; --n) {
        const double s = std::min(N, n / 2) + 1.0;
        for (int which = 0; which < 2; ++which) second.rows.push_back({which, n, 2.5 * s * (s + 1)});
        second.rows.push_back({2, n, (1.5 + likes) * s});
    }
    std::stable_sort(second.rows.begin(), second.rows.end(),
                     [](const Second::Row& a, const Second::Row& b) { return a.cost > b.cost; });
    for (std::vector<std::size_t>& r : second.row_of) r.assign(at(2 * N + 1), 0);
    for (std::size_t r = 0; r < second.rows.size(); ++r)
        second.row_of[second.rows[r].table][at(second.rows[r].n)] = r;
    if (deferred) return;
    for_table_rows(static_cast<long>(second.rows.size()), parallel,
                   [&](long r) { fill_row(static_cast<std::size_t>(r)); });
}

std::size_t BracketSums::rows() const { return second_->rows.size(); }
double BracketSums::row_cost(std::size_t r) const { return second_->rows[r].cost; }
int BracketSums::row_n(std::size_t r) const { return second_->rows[r].n; }
std::size_t BracketSums::H_i_row(int p, int q, bool species2) const {
    return second_->row_of[species2 ? 1 : 0][at(p + q)];
}
std::size_t BracketSums::H_ij_row(int p, int q) const { return second_->row_of[2][at(p + q)]; }

// Row r of the second pass. Its values of H_ij and H_simple, those of one n
// and every i <= n/2, are each formed as described with the constructor.
void BracketSums::fill_row(std::size_t r) {
    const Second& second = *second_;
    const Second::Row& row = second.rows[r];
    const int N = N_, n = row.n;
    const std::size_t begin = offset_[at(n)], end = offset_[at(n + 1)];  // the values of row n
    if (row.table < 2) {
        species_[row.table]->inner.set(begin, end);
        fill_inner(*species_[row.table], n);
        return;
    }
    h_ij_.set(begin, end);
    h_simple_[0].set(begin, end);
    h_simple_[1].set(begin, end);
    const mpfr_prec_t P = precision_;
    Real v(P);
    for (int i = 0; i <= std::min(N, n / 2); ++i) {
        const std::size_t k = offset_[at(n)] + at(i);
        mpfr_mul_ui(v, second.A[at(i)], ul(2 * n + 3 - 2 * i), MPFR_RNDN);
        Bound magnitude = Bound::above(v);
        magnitude += Bound::above(second.B[at(i)]);
        mpfr_add(v, v, second.B[at(i)], MPFR_RNDN);
        mpfr_mul(h_ij_[k], v, g_[at(n - 2 * i)], MPFR_RNDN);
        h_ij_error_[k] = (magnitude * Bound::above(g_[at(n - 2 * i)])) * Bound::pow2(-P).scaled(10.0);
        if (!second.unlike_input.zero()) {
            Bound in = Bound::above(second.A[at(i)]).scaled(2.0 * n + 3 - 2 * i);
            in += Bound::above(second.B_magnitude[at(i)]);
            h_ij_error_[k] += (in * Bound::above(g_[at(n - 2 * i)])) * second.unlike_input.scaled(2.0);
        }
    }
    for (int species = 0; species < second.likes; ++species) {
        const Second::Like& w = second.like[species];
        RealTable& h = h_simple_[species];
        for (int i = 0; i <= std::min(N, n / 2); ++i) {
            const std::size_t k = offset_[at(n)] + at(i);
            mpfr_mul_ui(v, w.l1[at(i)], ul(2 * n + 3 - 2 * i), MPFR_RNDN);
            mpfr_add(v, v, w.l2[at(i)], MPFR_RNDN);
            mpfr_mul(h[k], v, w.g[at(n - 2 * i)], MPFR_RNDN);
            if (second.same_like) mpfr_set(h_simple_[1][k], h[k], MPFR_RNDN);
        }
    }
}

// Every H_i(p, q) of one n shares these sums, so the sums over s of the
// integrals then cost one pass each: O(N^3) for the table instead of O(N^4)
// for the system. One row n of them.
void BracketSums::fill_inner(Species& sp, int n) const {
    const int N = N_;
    Real w(precision_), ge(precision_), t(precision_);
    for (int s = 0; s <= std::min(N, n / 2); ++s) {
        const std::size_t k = offset_[at(n)] + at(s);
        const mpfr_ptr inner = sp.inner[k];
        Bound& magnitude = sp.inner_magnitude[k];
        const unsigned long c = ul(2 * n + 3 - 2 * s);
        mpfr_set_zero(inner, 1);
        for (int i = 0; i <= s; ++i) {
            const mpfr_srcptr e = sp.e[at(s - i)];
            if (mpfr_zero_p(e)) continue;  // D = 0: only k = 0 contributes
            mpfr_mul_ui(w, sp.d[at(i)], c, MPFR_RNDN);
            mpfr_add(w, w, sp.a[at(i)], MPFR_RNDN);  // rho 5i + 14
            mpfr_mul(ge, e, g_[at(n - s - i)], MPFR_RNDN);  // rho 2k + 5
            mpfr_mul(t, ge, w, MPFR_RNDN);
            mpfr_add(inner, inner, t, MPFR_RNDN);
            magnitude += Bound::above(t);
        }
    }
}

BracketSums::~BracketSums() = default;

// sum_{i} w(n, i) / ((p-i)! (q-i)!), the weights of relative error rho u and,
// when given, of absolute errors `errors` besides: terms of rho + 4, at most
// N + 1 additions.
void BracketSums::weighted(const RealTable& weights, int rho, const std::vector<Bound>* errors,
                           const Bound& input, int p, int q, Approx& out) const {
    const int n = p + q;
    Real t(precision_), c(precision_);
    Bound magnitude, inherited;
    mpfr_set_zero(out.value, 1);
    for (int i = 0; i <= std::min(p, q); ++i) {
        const std::size_t k = offset_[at(n)] + at(i);
        mpfr_mul(c, inv_fact_[at(p - i)], inv_fact_[at(q - i)], MPFR_RNDN);
        mpfr_mul(t, weights[k], c, MPFR_RNDN);
        mpfr_add(out.value, out.value, t, MPFR_RNDN);
        magnitude += Bound::above(t);
        if (errors != nullptr) inherited += (*errors)[k] * Bound::above(c);
    }
    out.error = inherited.scaled(2.0);
    out.error += magnitude * Bound::pow2(-precision_).scaled(2.0 * (rho + 4 + N_ + 1));
    if (!input.zero()) out.error += magnitude * input.scaled(2.0);
}

void BracketSums::H_ij(int p, int q, Approx& out) const { weighted(h_ij_, 4, &h_ij_error_, Bound(), p, q, out); }

void BracketSums::H_simple(int p, int q, bool species2, Approx& out) const {
    weighted(h_simple_[species2 ? 1 : 0], h_simple_rho_, nullptr, h_simple_input_[species2 ? 1 : 0], p, q, out);
    mpfr_div_2ui(out.value, out.value, ul(p + q), MPFR_RNDN);  // exact
    out.error = out.error * Bound::pow2(-(p + q));
}

// The terms have rho <= 5s + 26 and meet at most 2N + 2 additions, so the
// error is below (7N + 28) u sum |t|; the bound takes twice that and more.
// Every term is a product of positive factors and one positive sum of the
// angular factors, so inexact ones move it by their relative error.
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
    out.error = magnitude * Bound::pow2(-precision_ - 1).scaled(16.0 * N_ + 96);
    if (!h_i_input_.zero()) out.error += magnitude * h_i_input_;  // the exact 1/2 taken in
}

}  // namespace viscora::accurate
