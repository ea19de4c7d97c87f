// The bracket sums of the viscosity system in multiple precision (see
// viscosity_sums.hpp for the closed forms).
//
// Error accounting as in diffusion_sums.cpp: every value is formed from exact input
// doubles and exact rationals by correctly rounded MPFR operations, with rho,
// the count of its roundings, noted beside it; a sum of terms t with a
// additions is off by at most (rho_max + a) u sum |t| to first order
// (u = 2^-precision), and every bound takes twice that, which covers the
// second-order terms and the rounding of the bounds themselves. The series
// psi alternate, so they carry an absolute bound rather than a rho.
#include "coefficients/viscosity_sums.hpp"
#include "coefficients/rounded_rationals.hpp"
#include "coefficients/table_rows.hpp"

#include <gmpxx.h>

#include <algorithm>  // std::min
#include <cmath>      // std::isfinite
#include <cstddef>
#include <map>
#include <stdexcept>
#include <utility>

namespace viscora::accurate {

namespace {

std::size_t at(int i) { return static_cast<std::size_t>(i); }
unsigned long ul(int i) { return static_cast<unsigned long>(i); }

mpq_class fraction(long num, long den) {
    mpq_class q(num, den);
    q.canonicalize();
    return q;
}

// A polynomial in s and t: (a, b) -> coefficient of s^a t^b.
using Poly = std::map<std::pair<int, int>, mpq_class>;

Poly operator*(const Poly& x, const Poly& y) {
    Poly out;
    for (const auto& [i, a] : x)
        for (const auto& [j, b] : y) out[{i.first + j.first, i.second + j.second}] += a * b;
    return out;
}

Poly operator+(Poly x, const Poly& y) {
    for (const auto& [k, v] : y) x[k] += v;
    return x;
}

Poly operator*(const mpq_class& c, Poly x) {
    for (auto& [k, v] : x) v *= c;
    return x;
}

// A polynomial times the series in w = st of (1-w)^-j <y^k (1 + kappa y)^-j>,
// or of (1-w)^-j (1 - <(1 + kappa y)^-j>) when complement.
struct Piece {
    Poly poly;
    int j, k;
    bool complement;
};

// The prime pieces at mass fractions (mu1, mu2), exactly.
std::vector<Piece> prime_pieces(const mpq_class& mu1, const mpq_class& mu2) {
    const Poly one{{{0, 0}, 1}};
    const Poly U0{{{0, 0}, 1}, {{1, 0}, -1}, {{0, 1}, -1}, {{1, 1}, 1}};
    const Poly U1{{{0, 0}, 1}, {{1, 0}, -mu2}, {{0, 1}, -mu2}, {{1, 1}, mu1 * mu1 + mu2 * mu2}};
    const Poly vs{{{1, 0}, 2 * mu1}, {{2, 0}, -2 * mu1 * mu2}};
    const Poly vt{{{0, 1}, 2 * mu1}, {{0, 2}, -2 * mu1 * mu2}};
    const Poly sq_s{{{0, 0}, 1}, {{1, 0}, -2}, {{2, 0}, 1}};
    const Poly sq_t{{{0, 0}, 1}, {{0, 1}, -2}, {{0, 2}, 1}};
    // 3U^2 - Vs Vt = 2 U0^2 - y W1 + y^2 W2
    const Poly W1 = mpq_class(6) * (U0 * U1) + sq_s * vt + sq_t * vs;
    const Poly W2 = mpq_class(3) * (U1 * U1) + mpq_class(-1) * (vs * vt);
    const mpq_class c4 = mu2 * mu2, c3 = fraction(10, 3) * mu1 * mu2, c2 = fraction(5, 4) * mu1 * mu1;
    return {{mpq_class(2 * c4) * (U0 * U0), 4, 0, true}, {c4 * W1, 4, 1, false}, {mpq_class(-c4) * W2, 4, 2, false},
            {c3 * U0, 3, 0, true},                       {c3 * U1, 3, 1, false}, {c2 * one, 2, 0, true}};
}

// The cross pieces over M1 M2, in sigma = M2 s and tau = M1 t.
std::vector<Piece> cross_pieces() {
    const Poly one{{{0, 0}, 1}};
    const Poly U1{{{0, 0}, 1}, {{1, 0}, -1}, {{0, 1}, -1}, {{1, 1}, 2}};
    const Poly vs{{{1, 0}, 2}, {{2, 0}, -2}};
    const Poly vt{{{0, 1}, 2}, {{0, 2}, -2}};
    const Poly W1 = mpq_class(6) * U1 + mpq_class(-1) * vs + mpq_class(-1) * vt;
    const Poly W2 = mpq_class(3) * (U1 * U1) + mpq_class(-1) * (vs * vt);
    return {{mpq_class(2) * one, 4, 0, true}, {W1, 4, 1, false}, {mpq_class(-1) * W2, 4, 2, false},
            {fraction(-10, 3) * one, 3, 0, true}, {fraction(-10, 3) * U1, 3, 1, false}, {fraction(5, 4) * one, 2, 0, true}};
}

mpz_class binomial(int n, int k) {
    mpz_class c;
    mpz_bin_uiui(c.get_mpz_t(), ul(n), ul(k));
    return c;
}

// Adds the pieces' series, sum_K series(piece, K) w^K, to psi_d(K) by the shift d = a - b
// of each monomial s^a t^b (a >= b; the pieces are symmetric in s and t).
template <class Series>
void gather(const std::vector<Piece>& pieces, int top, Series series, std::vector<mpq_class> (&psi)[3]) {
    for (auto& p : psi) p.assign(at(top + 1), 0);
    for (std::size_t i = 0; i < pieces.size(); ++i)
        for (const auto& [ab, c] : pieces[i].poly) {
            const auto [a, b] = ab;
            if (b > a || c == 0) continue;
            for (int K = 0; K + b <= top; ++K) psi[a - b][at(K + b)] += c * series(i, K);
        }
}

}  // namespace

// ---------------------------------------------------------- exact weights

// The exact rationals of one pair, with beta = 7/2 - a: O(N) of them, so
// that the tables built from them in multiple precision cost no rational
// arithmetic (their sizes grow by the bits of a and of the angular factors,
// 53 per factor for a double omega or alpha).
struct PairTables {
    std::vector<mpq_class> g;        // (beta)_m, m <= 2N
    std::vector<mpq_class> rise[3];  // (j+a-2)_K / K! (a)_(j-2) / (2)_(j-2) for j = 2, 3, 4 at j - 2; K < N
    std::vector<mpq_class> Y;        // Y_m = 2 y_m = <(1 - cos chi)^m>, m <= N + 1
    Bound input;                     // the relative error of the Y_m (zero: exact)
};

namespace {

PairTables pair_tables(const PairIntegrals& pair, int N, const std::vector<mpq_class>& inv_fact) {
    const int top = N - 1;
    PairTables t;
    const mpq_class& a = pair.a;
    const mpq_class beta = fraction(7, 2) - a;
    t.g.resize(at(2 * N + 1));
    t.g[0] = 1;
    for (int m = 0; m < 2 * N; ++m) t.g[at(m + 1)] = t.g[at(m)] * (beta + m);
    const mpq_class piece_weight[3] = {1, a / 2, a * (a + 1) / 6};
    for (int j = 2; j <= 4; ++j) {
        mpq_class r = piece_weight[j - 2];
        for (int K = 0; K <= top; ++K) {
            if (K > 0) r *= a + (j - 3 + K);
            t.rise[j - 2].push_back(r * inv_fact[at(K)]);
        }
    }
    for (int m = 0; m <= N + 1; ++m) t.Y.push_back(2 * pair.y[at(m)]);
    t.input = pair.input_error;
    return t;
}

}  // namespace

struct ViscosityWeights::Data {
    std::vector<mpq_class> inv_fact;  // 1/k!, k <= N
    std::vector<mpq_class> eps;       // 1/((beta)_m m!) of the unlike pair, m < N
    PairTables unlike, like[2];
    bool same_like = false;  // like[1] is like[0]
    // Maxwell molecules (a = 3/2) of the unlike pair and of each like pair.
    bool maxwell_unlike = false, maxwell_like[2] = {false, false};
};

ViscosityWeights::ViscosityWeights(int N) : ViscosityWeights(N, rigid_sphere_mixture(N + 2)) {}

ViscosityWeights::ViscosityWeights(int N, const MixtureIntegrals& pairs) : N_(N), data_(std::make_unique<Data>()) {
    if (N < 1) throw std::invalid_argument("the viscosity sums need an order N >= 1");
    Data& x = *data_;
    const int top = N - 1;  // the largest Sonine order
    mpz_class fact = 1;
    for (int k = 0; k <= N; ++k) {
        if (k > 0) fact *= k;
        x.inv_fact.push_back(mpq_class(mpz_class(1), fact));
    }
    x.unlike = pair_tables(pairs.unlike, N, x.inv_fact);
    x.like[0] = pair_tables(pairs.like1, N, x.inv_fact);
    x.same_like = pairs.like2 == pairs.like1;
    if (!x.same_like) x.like[1] = pair_tables(pairs.like2, N, x.inv_fact);
    x.maxwell_unlike = pairs.unlike.a == fraction(3, 2);
    x.maxwell_like[0] = pairs.like1.a == fraction(3, 2);
    x.maxwell_like[1] = pairs.like2.a == fraction(3, 2);
    for (int m = 0; m <= top; ++m) x.eps.push_back(x.inv_fact[at(m)] / x.unlike.g[at(m)]);
}

ViscosityWeights::~ViscosityWeights() = default;

// ------------------------------------------------------------ the tables

struct ViscositySums::Species {
    RealTable delta;          // delta(i, j), j <= i < N, at i (i+1)/2 + j; relative error <= delta_rho u
    int delta_rho = 0;
    Series psi;               // psi_d(K), K < N
};

namespace {

std::size_t triangle(int i, int j) { return at(i) * at(i + 1) / 2 + at(j); }

bool positive(double x) { return std::isfinite(x) && x > 0; }

// A pair's exact tables rounded at one precision, rho 1 each.
struct PairValues {
    PairValues(const PairTables& t, mpfr_prec_t P) : g(rounded(t.g, P)), Y(rounded(t.Y, P)), input(t.input) {
        for (int j = 0; j < 3; ++j) rise[j] = rounded(t.rise[j], P);
    }
    std::vector<Real> g, rise[3], Y;
    Bound input;
};

Series empty_series(int N, mpfr_prec_t P) {
    Series out;
    for (int d = 0; d < 3; ++d) {
        for (int K = 0; K < N; ++K) {
            out.value[d].emplace_back(P);
            mpfr_set_zero(out.value[d].back(), 1);
        }
        out.error[d].assign(at(N), Bound());
    }
    return out;
}

// Adds c times every series of pieces[i] to out_d(K) by the shift d of each
// monomial, with the coefficients rounded (rho 1): off by
// sum |c| e_series + 2 (rounding count + terms) u sum |c series| (the second
// part added by the caller through `magnitude`).
void gather_rounded(const std::vector<Piece>& pieces, const std::vector<std::vector<Real>>& series,
                    const std::vector<std::vector<Bound>>& series_error, int top, mpfr_prec_t P, Series& out,
                    std::vector<Bound> (&magnitude)[3]) {
    Real t(P), v(P);
    for (auto& m : magnitude) m.assign(at(top + 1), Bound());
    for (std::size_t i = 0; i < pieces.size(); ++i)
        for (const auto& [ab, coefficient] : pieces[i].poly) {
            const auto [a, b] = ab;
            if (b > a || coefficient == 0) continue;
            mpfr_set_q(v, coefficient.get_mpq_t(), MPFR_RNDN);
            const Bound cb = Bound::above(v);
            for (int K = 0; K + b <= top; ++K) {
                mpfr_mul(t, v, series[i][at(K)], MPFR_RNDN);
                mpfr_add(out.value[a - b][at(K + b)], out.value[a - b][at(K + b)], t, MPFR_RNDN);
                out.error[a - b][at(K + b)] += cb * series_error[i][at(K)].scaled(2.0);
                magnitude[a - b][at(K + b)] += Bound::above(t);
            }
        }
}

// psi_d(K) of the prime pieces at mass fractions (mu1, mu2) and one pair's
// values. Each piece's series is its rise times an alternating sum
// sum_n (-1)^n C(K, n) x^n Y_(n+k), x = 2 mu1 mu2, the same for every piece
// of one k (n >= 1 for the complements, which are of k = 0, and negated).
Series prime_series(double mu1, double mu2, const PairValues& pair, int N, mpfr_prec_t P) {
    const int top = N - 1;
    const std::vector<Piece> pieces = prime_pieces(mpq_class(mu1), mpq_class(mu2));
    Real X(P), t(P);
    mpfr_set_d(X, mu1, MPFR_RNDN);
    mpfr_mul_d(X, X, mu2, MPFR_RNDN);
    mpfr_mul_2ui(X, X, 1, MPFR_RNDN);
    std::vector<Real> x_pow;
    for (int n = 0; n <= top; ++n) {
        x_pow.emplace_back(P);
        mpfr_pow_ui(x_pow.back(), X, ul(n), MPFR_RNDN);
    }
    // Terms of rho n + 4 (x^n rho n + 1, C exact, Y rho 1), K + 1 of them, so
    // off by (2K + 5) u sum |term|.
    struct Alternating {
        int k;
        bool complement;
        std::vector<Real> value;
        std::vector<Bound> error;
    };
    Alternating sums[3] = {{0, true, {}, {}}, {1, false, {}, {}}, {2, false, {}, {}}};
    for (Alternating& a : sums) {
        for (int K = 0; K <= top; ++K) a.value.emplace_back(P);
        a.error.assign(at(top + 1), Bound());
    }
    // Each sum is computed whole by one thread in a fixed order, the longest
    // first, so the values do not depend on the threads.
    for_table_rows(3L * (top + 1), mpfr_buildopt_tls_p() && N > 16, [&](long r) {  // as BracketSums
        const int job = 3 * (top + 1) - 1 - static_cast<int>(r);
        Alternating& a = sums[job % 3];
        const int K = job / 3;
        Real term(P);
        mpz_class c;
        mpfr_ptr s = a.value[at(K)];
        mpfr_set_zero(s, 1);
        Bound magnitude;
        for (int n = a.complement ? 1 : 0; n <= K; ++n) {
            c = binomial(K, n);
            mpfr_mul_z(term, x_pow[at(n)], c.get_mpz_t(), MPFR_RNDN);
            mpfr_mul(term, term, pair.Y[at(n + a.k)], MPFR_RNDN);
            if (n % 2 != 0) mpfr_neg(term, term, MPFR_RNDN);
            mpfr_add(s, s, term, MPFR_RNDN);
            magnitude += Bound::above(term);
        }
        a.error[at(K)] = magnitude * Bound::pow2(-P).scaled(4.0 * K + 10);
        // Inexact Y move every term by their relative error.
        if (!pair.input.zero()) a.error[at(K)] += magnitude * pair.input.scaled(2.0);
    });
    // A piece's series is its rise (rho 1) times its alternating sum: off by
    // 2 |rise| e_sum + 6 u |series|.
    std::vector<std::vector<Real>> series(pieces.size());
    std::vector<std::vector<Bound>> series_error(pieces.size());
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        const Piece& p = pieces[i];
        const Alternating& a = sums[p.k];
        for (int K = 0; K <= top; ++K) {
            series[i].emplace_back(P);
            mpfr_ptr s = series[i].back();
            const mpfr_srcptr r = pair.rise[p.j - 2][at(K)];
            mpfr_mul(s, r, a.value[at(K)], MPFR_RNDN);
            if (p.complement) mpfr_neg(s, s, MPFR_RNDN);
            Bound e = Bound::above(r) * a.error[at(K)].scaled(2.0);
            e += Bound::above(s) * Bound::pow2(-P).scaled(6.0);
            series_error[i].push_back(e);
        }
    }
    // At most 54 terms of rho 2 after the series: off by sum |c| e_S + 57 u sum |c S|.
    Series out = empty_series(N, P);
    std::vector<Bound> magnitude[3];
    gather_rounded(pieces, series, series_error, top, P, out, magnitude);
    for (int d = 0; d < 3; ++d)
        for (int K = 0; K <= top; ++K) out.error[d][at(K)] += magnitude[d][at(K)] * Bound::pow2(-P).scaled(128.0);
    return out;
}

// chi_d(K) of one pair: the cross pieces with the series in w = sigma tau,
// [w^K] (1-w)^-j <y^k C^-j> = rise 2^K Y_(K+k) (rho 3), a complement its
// negative for K >= 1 and absent at K = 0; at most 30 terms of rho 5.
Series cross_series(const PairValues& pair, int N, mpfr_prec_t P) {
    const int top = N - 1;
    const std::vector<Piece> pieces = cross_pieces();
    std::vector<std::vector<Real>> series(pieces.size());
    std::vector<std::vector<Bound>> series_error(pieces.size());
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        const Piece& p = pieces[i];
        for (int K = 0; K <= top; ++K) {
            series[i].emplace_back(P);
            mpfr_ptr s = series[i].back();
            if (p.complement && K == 0) {
                mpfr_set_zero(s, 1);
            } else {
                mpfr_mul(s, pair.rise[p.j - 2][at(K)], pair.Y[at(K + p.k)], MPFR_RNDN);
                mpfr_mul_2ui(s, s, ul(K), MPFR_RNDN);
                if (p.complement) mpfr_neg(s, s, MPFR_RNDN);
            }
            series_error[i].push_back(Bound::above(s) * Bound::pow2(-P).scaled(8.0));
            if (!pair.input.zero()) series_error[i].back() += Bound::above(s) * pair.input.scaled(2.0);
        }
    }
    Series out = empty_series(N, P);
    std::vector<Bound> magnitude[3];
    gather_rounded(pieces, series, series_error, top, P, out, magnitude);
    for (int d = 0; d < 3; ++d)
        for (int K = 0; K <= top; ++K) out.error[d][at(K)] += magnitude[d][at(K)] * Bound::pow2(-P).scaled(72.0);
    return out;
}

// The series rounded to `precision`: one rounding more on each error.
Series rounded_series(const Series& in, mpfr_prec_t precision) {
    Series out;
    for (int d = 0; d < 3; ++d)
        for (std::size_t K = 0; K < in.value[d].size(); ++K) {
            out.value[d].emplace_back(precision);
            mpfr_set(out.value[d].back(), in.value[d][K], MPFR_RNDN);
            Bound e = in.error[d][K];
            e += Bound::above(out.value[d].back()) * Bound::pow2(-precision).scaled(2.0);
            out.error[d].push_back(e);
        }
    return out;
}

}  // namespace

ViscositySums::ViscositySums(int N, double M1, double M2, mpfr_prec_t precision)
    : ViscositySums(ViscosityWeights(N), M1, M2, precision) {}

ViscositySums::ViscositySums(const ViscosityWeights& exact, double M1, double M2, mpfr_prec_t precision)
    : N_(exact.order()), precision_(precision) {
    if (!positive(M1) || !positive(M2)) throw std::invalid_argument("the viscosity sums need positive finite mass fractions");
    const ViscosityWeights::Data& x = *exact.data_;
    const int N = N_, top = N - 1;
    const mpfr_prec_t P = precision;
    inv_fact_ = rounded(x.inv_fact, P);  // rho 1
    const std::vector<Real> eps = rounded(x.eps, P);  // rho 1
    maxwell_unlike_ = x.maxwell_unlike;
    maxwell_like_[0] = x.maxwell_like[0];
    maxwell_like_[1] = x.maxwell_like[1];
    unit_sum_ = mpq_class(M1) + mpq_class(M2) == 1;
    const PairValues unlike(x.unlike, P);
    g_ = rounded(x.unlike.g, P);  // rho 1
    // The mass-free tables are formed with guard bits for their cancellation
    // (about one bit per order) and then rounded once.
    const mpfr_prec_t guarded = P + 64 + N;
    chi_ = rounded_series(cross_series(PairValues(x.unlike, guarded), N, guarded), P);

    // A simple gas is the prime plus the cross bracket at M1 = M2 = 1/2:
    // eta_d(K) = 2^(2K+d) psi_d(K)|_(1/2) + chi_d(K) / 4 of the like pair,
    // off by the parts' errors and one rounding of the sum.
    for (int species = 0; species < 2; ++species) {
        if (species == 1 && x.same_like) {
            g_like_[1] = rounded(x.like[0].g, P);
            eta_[1] = empty_series(N, P);
            for (int d = 0; d < 3; ++d)
                for (int K = 0; K <= top; ++K) {
                    mpfr_set(eta_[1].value[d][at(K)], eta_[0].value[d][at(K)], MPFR_RNDN);
                    eta_[1].error[d][at(K)] = eta_[0].error[d][at(K)];
                }
            break;
        }
        const PairValues like(x.like[species], guarded);
        g_like_[species] = rounded(x.like[species].g, P);
        const Series psi = prime_series(0.5, 0.5, like, N, guarded), chi = cross_series(like, N, guarded);
        Series eta = empty_series(N, guarded);
        Real t(guarded), u(guarded);
        for (int d = 0; d < 3; ++d)
            for (int K = 0; K <= top; ++K) {
                mpfr_ptr e = eta.value[d][at(K)];
                mpfr_mul_2ui(t, psi.value[d][at(K)], ul(2 * K + d), MPFR_RNDN);  // exact
                mpfr_div_2ui(u, chi.value[d][at(K)], 2, MPFR_RNDN);              // exact
                mpfr_add(e, t, u, MPFR_RNDN);
                Bound error = psi.error[d][at(K)] * Bound::pow2(2 * K + d);
                error += chi.error[d][at(K)] * Bound::pow2(-2);
                error += Bound::above(e) * Bound::pow2(-guarded).scaled(2.0);
                eta.error[d][at(K)] = error;
            }
        eta_[species] = rounded_series(eta, P);
    }

    Real t(P), u(P);
    for (int which = 0; which < 2; ++which) {
        const double mu1 = which == 0 ? M1 : M2, mu2 = which == 0 ? M2 : M1;
        auto sp = std::make_unique<Species>();

        // delta(i, j) = (beta)_i (beta)_j mu2^(i+j) sum_m E_m / ((i-m)! (j-m)!), E_m = eps_m mu1^(2m) / mu2^(2m):
        // E_m rho 5, a term rho 9, the positive sum rho 9 + N, the prefactor 6 more.
        std::vector<Real> E, mu2_pow;
        for (int m = 0; m <= top; ++m) {
            E.emplace_back(P);
            mpfr_set_d(t, mu1, MPFR_RNDN);
            mpfr_pow_ui(t, t, ul(2 * m), MPFR_RNDN);
            mpfr_set_d(u, mu2, MPFR_RNDN);
            mpfr_pow_ui(u, u, ul(2 * m), MPFR_RNDN);
            mpfr_div(t, t, u, MPFR_RNDN);
            mpfr_mul(E.back(), t, eps[at(m)], MPFR_RNDN);
        }
        for (int k = 0; k <= 2 * top; ++k) {
            mu2_pow.emplace_back(P);
            mpfr_set_d(t, mu2, MPFR_RNDN);
            mpfr_pow_ui(mu2_pow.back(), t, ul(k), MPFR_RNDN);
        }
        sp->delta = RealTable(triangle(N, 0), P);
        // Rows are independent, each computed whole by one thread in a fixed
        // order: the values do not depend on the threads.
        for_table_rows(top + 1, mpfr_buildopt_tls_p() && N > 16, [&](long r) {  // as BracketSums
            const int i = top - static_cast<int>(r);
            Real w(P), z(P);
            for (int j = 0; j <= i; ++j) {
                mpfr_ptr out = sp->delta[triangle(i, j)];
                mpfr_set_zero(out, 1);
                for (int m = 0; m <= j; ++m) {
                    mpfr_mul(w, E[at(m)], inv_fact_[at(i - m)], MPFR_RNDN);
                    mpfr_mul(w, w, inv_fact_[at(j - m)], MPFR_RNDN);
                    mpfr_add(out, out, w, MPFR_RNDN);
                }
                mpfr_mul(z, g_[at(i)], g_[at(j)], MPFR_RNDN);
                mpfr_mul(z, z, mu2_pow[at(i + j)], MPFR_RNDN);
                mpfr_mul(out, out, z, MPFR_RNDN);
            }
        });
        sp->delta_rho = N + 16;
        sp->psi = prime_series(mu1, mu2, unlike, N, P);
        species_[which] = std::move(sp);
    }
}

ViscositySums::~ViscositySums() = default;

// 8 sum_K sum_d psi_d(K) [delta(a-K-d, b-K) + delta(a-K, b-K-d)]: the delta sum has
// relative error (rho_delta + 1) u, at most 3N additions.
namespace {

void exact_zero(Approx& out) {
    mpfr_set_zero(out.value, 1);
    out.error = Bound();
}

}  // namespace

// For Maxwell molecules the collision operator keeps the degree of a
// polynomial, so brackets of different Sonine order vanish: exactly for the
// mass-free sums, and for the prime sums where M1 + M2 = 1 exactly (their
// formula takes M1 and M2 as independent numbers).
void ViscositySums::prime(int p, int q, bool species2, Approx& out) const {
    if (p != q && maxwell_unlike_ && unit_sum_) return exact_zero(out);
    const Species& sp = *species_[species2 ? 1 : 0];
    const int a = p - 1, b = q - 1;
    const auto delta = [&](int i, int j) -> mpfr_srcptr {
        return i >= j ? sp.delta[triangle(i, j)] : sp.delta[triangle(j, i)];
    };
    Real ds(precision_), t(precision_);
    Bound magnitude, inherited;
    mpfr_set_zero(out.value, 1);
    for (int K = 0; K <= std::min(a, b); ++K)
        for (int d = 0; d < 3; ++d) {
            const bool first = a - K - d >= 0, second = d > 0 && b - K - d >= 0;
            if (!first && !second) continue;
            const mpfr_srcptr psi = sp.psi.value[d][at(K)];
            if (first && second)
                mpfr_add(ds, delta(a - K - d, b - K), delta(a - K, b - K - d), MPFR_RNDN);
            else
                mpfr_set(ds, first ? delta(a - K - d, b - K) : delta(a - K, b - K - d), MPFR_RNDN);
            mpfr_mul(t, psi, ds, MPFR_RNDN);
            mpfr_add(out.value, out.value, t, MPFR_RNDN);
            const Bound db = Bound::above(ds);
            inherited += sp.psi.error[d][at(K)] * db;
            magnitude += Bound::above(psi) * db;
        }
    mpfr_mul_2ui(out.value, out.value, 3, MPFR_RNDN);  // exact
    const double rho = sp.delta_rho + 3.0 + 3.0 * N_;
    Bound error = inherited.scaled(2.0);
    error += magnitude * Bound::pow2(-precision_).scaled(2.0 * rho);
    out.error = error * Bound::pow2(3);
}

// 8 sum_K sum_d w_d(K) [D(a-K-d, b-K) + D(a-K, b-K-d)], D(i, j) = (beta)_(i+j) / (i! j!):
// the weights with their own absolute errors, D of rho 6, terms of rho 8, at
// most 3N additions.
void ViscositySums::weighted(const Series& weights, const std::vector<Real>& g, int a, int b, Approx& out) const {
    Real D(precision_), e(precision_), t(precision_);
    const auto kernel = [&](int i, int j, mpfr_ptr r) {
        mpfr_mul(r, g[at(i + j)], inv_fact_[at(i)], MPFR_RNDN);
        mpfr_mul(r, r, inv_fact_[at(j)], MPFR_RNDN);
    };
    Bound magnitude, inherited;
    mpfr_set_zero(out.value, 1);
    for (int K = 0; K <= std::min(a, b); ++K)
        for (int d = 0; d < 3; ++d) {
            const mpfr_srcptr w = weights.value[d][at(K)];
            if (mpfr_zero_p(w) && weights.error[d][at(K)].zero()) continue;
            const bool first = a - K - d >= 0, second = d > 0 && b - K - d >= 0;
            if (!first && !second) continue;
            if (first) kernel(a - K - d, b - K, D);
            if (second) {
                kernel(a - K, b - K - d, e);
                if (first) mpfr_add(D, D, e, MPFR_RNDN);
                else mpfr_swap(D, e);
            }
            mpfr_mul(t, w, D, MPFR_RNDN);
            mpfr_add(out.value, out.value, t, MPFR_RNDN);
            magnitude += Bound::above(t);
            inherited += weights.error[d][at(K)] * Bound::above(D);
        }
    mpfr_mul_2ui(out.value, out.value, 3, MPFR_RNDN);  // exact
    Bound error = inherited.scaled(2.0);
    error += magnitude * Bound::pow2(-precision_).scaled(2.0 * (8 + 3.0 * N_));
    out.error = error * Bound::pow2(3);
}

void ViscositySums::cross(int p, int q, Approx& out) const {
    if (p != q && maxwell_unlike_) return exact_zero(out);
    weighted(chi_, g_, p - 1, q - 1, out);
}

void ViscositySums::pure(int p, int q, bool species2, Approx& out) const {
    const int k = species2 ? 1 : 0;
    if (p != q && maxwell_like_[k]) return exact_zero(out);
    weighted(eta_[k], g_like_[k], p - 1, q - 1, out);
    mpfr_div_2ui(out.value, out.value, ul(p + q - 2), MPFR_RNDN);  // exact
    out.error = out.error * Bound::pow2(-(p + q - 2));
}

}  // namespace viscora::accurate
