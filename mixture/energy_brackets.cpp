#include "mixture/energy_brackets.hpp"

#include <algorithm>  // std::max, std::min
#include <cmath>      // std::fabs, std::exp, std::ldexp
#include <initializer_list>
#include <tuple>
#include <stdexcept>  // std::invalid_argument
#include <utility>    // std::move

#include "mixture/tanh_sinh.hpp"

namespace viscora::energy {

namespace {

// ------------------------------------------------------- arithmetic

// The precision of every Mp made on this thread. The kernels are written once
// for double and Mp, and a number type cannot carry its precision into
// constants like Mp(1.5): the evaluation sets it for its own duration.
thread_local mpfr_prec_t working_bits = 64;

struct PrecisionScope {
    explicit PrecisionScope(mpfr_prec_t bits) : saved(working_bits) { working_bits = bits; }
    ~PrecisionScope() { working_bits = saved; }
    PrecisionScope(const PrecisionScope&) = delete;
    PrecisionScope& operator=(const PrecisionScope&) = delete;
    mpfr_prec_t saved;
};

// An MPFR number with value semantics, rounding to nearest.
class Mp {
public:
    Mp() {
        mpfr_init2(v_, working_bits);
        mpfr_set_zero(v_, 1);
    }
    Mp(double x) {  // NOLINT: implicit, as for double in the generic kernels
        mpfr_init2(v_, working_bits);
        mpfr_set_d(v_, x, MPFR_RNDN);
    }
    Mp(const Mp& other) {
        mpfr_init2(v_, mpfr_get_prec(other.v_));
        mpfr_set(v_, other.v_, MPFR_RNDN);
    }
    Mp(Mp&& other) noexcept {
        mpfr_init2(v_, mpfr_get_prec(other.v_));
        mpfr_swap(v_, other.v_);
    }
    Mp& operator=(const Mp& other) {
        mpfr_set(v_, other.v_, MPFR_RNDN);
        return *this;
    }
    Mp& operator=(Mp&& other) noexcept {
        mpfr_swap(v_, other.v_);
        return *this;
    }
    ~Mp() { mpfr_clear(v_); }

    Mp& operator+=(const Mp& b) {
        mpfr_add(v_, v_, b.v_, MPFR_RNDN);
        return *this;
    }
    Mp& operator-=(const Mp& b) {
        mpfr_sub(v_, v_, b.v_, MPFR_RNDN);
        return *this;
    }
    Mp& operator*=(const Mp& b) {
        mpfr_mul(v_, v_, b.v_, MPFR_RNDN);
        return *this;
    }
    Mp& operator/=(const Mp& b) {
        mpfr_div(v_, v_, b.v_, MPFR_RNDN);
        return *this;
    }
    friend Mp operator+(Mp a, const Mp& b) { return a += b; }
    friend Mp operator-(Mp a, const Mp& b) { return a -= b; }
    friend Mp operator*(Mp a, const Mp& b) { return a *= b; }
    friend Mp operator/(Mp a, const Mp& b) { return a /= b; }
    friend Mp operator-(Mp a) {
        mpfr_neg(a.v_, a.v_, MPFR_RNDN);
        return a;
    }
    double to_double() const { return mpfr_get_d(v_, MPFR_RNDN); }
    // next = (c1 - s) p - c2 previous, for exact doubles c1, c2 (the
    // Laguerre recurrence) without temporaries.
    friend void recur(Mp& next, const Mp& p, const Mp& previous, double c1, const Mp& s, double c2) {
        mpfr_d_sub(next.v_, c1, s.v_, MPFR_RNDN);
        mpfr_mul(next.v_, next.v_, p.v_, MPFR_RNDN);
        Mp t;
        mpfr_mul_d(t.v_, previous.v_, c2, MPFR_RNDN);
        mpfr_sub(next.v_, next.v_, t.v_, MPFR_RNDN);
    }
    // acc += a b without a temporary (a scratch number per thread).
    friend void add_product(Mp& acc, const Mp& a, const Mp& b) {
        struct Scratch {
            Scratch() { mpfr_init2(v, 64); }
            ~Scratch() { mpfr_clear(v); }
            mpfr_t v;
        };
        thread_local Scratch scratch;
        if (mpfr_get_prec(scratch.v) != mpfr_get_prec(acc.v_)) mpfr_set_prec(scratch.v, mpfr_get_prec(acc.v_));
        mpfr_mul(scratch.v, a.v_, b.v_, MPFR_RNDN);
        mpfr_add(acc.v_, acc.v_, scratch.v, MPFR_RNDN);
    }

private:
    mpfr_t v_;
};

double to_double(double x) { return x; }
void recur(double& next, double p, double previous, double c1, double s, double c2) { next = (c1 - s) * p - c2 * previous; }
void add_product(double& acc, double a, double b) { acc += a * b; }
double magnitude_of(double x) { return std::fabs(x); }
double magnitude_of(const Mp& x) { return std::fabs(x.to_double()); }
double to_double(const Mp& x) { return x.to_double(); }

std::size_t at(int k) { return static_cast<std::size_t>(k); }

// 1/k! for k <= top, and powers x^0, ..., x^top.
template <class T>
std::vector<T> inverse_factorials(int top) {
    std::vector<T> out(at(top + 1), T(1.0));
    for (int k = 1; k <= top; ++k) out[at(k)] = out[at(k - 1)] / T(static_cast<double>(k));
    return out;
}

template <class T>
std::vector<T> powers(const T& x, int top) {
    std::vector<T> out(at(top + 1), T(1.0));
    for (int k = 1; k <= top; ++k) out[at(k)] = out[at(k - 1)] * x;
    return out;
}

// P_M^(k + 1/2)(s) = M! L_M^(k + 1/2)(s) for k <= kmax and M <= 2N + 2 - 2k,
// at lag[k][M], by the three-term recurrence.
template <class T>
std::vector<std::vector<T>> laguerre(const T& s, int N, int kmax) {
    std::vector<std::vector<T>> lag(at(kmax + 1));
    for (int k = 0; k <= kmax; ++k) {
        const int top = std::max(0, 2 * N + 2 - 2 * k);
        const T alpha = T(k + 0.5);
        std::vector<T>& P = lag[at(k)];
        P.assign(at(top + 1), T(1.0));
        if (top >= 1) P[1] = T(1.0) + alpha - s;
        for (int M = 1; M < top; ++M)
            P[at(M + 1)] = (T(2.0 * M + 1) + alpha - s) * P[at(M)] - T(static_cast<double>(M)) * (T(static_cast<double>(M)) + alpha) * P[at(M - 1)];
    }
    return lag;
}

// P_M^(k + 1/2)(s) for k <= kmax and M <= top(k), at lag[k][M]. The
// recurrence's coefficients 2M + 1 + alpha and M (M + alpha) are exact
// doubles.
template <class T, class Top>
void laguerre_table(const T& s, int kmax, Top&& top, std::vector<std::vector<T>>& lag) {
    lag.resize(at(kmax + 1));
    for (int k = 0; k <= kmax; ++k) {
        const double alpha = k + 0.5;
        const int last = std::max(0, top(k));
        std::vector<T>& P = lag[at(k)];
        if (P.size() < at(last + 1)) P.resize(at(last + 1));
        P[0] = T(1.0);
        const T zero(0.0);
        if (last >= 1) recur(P[1], P[0], zero, 1.0 + alpha, s, 0.0);
        for (int M = 1; M < last; ++M) recur(P[at(M + 1)], P[at(M)], P[at(M - 1)], 2.0 * M + 1 + alpha, s, M * (M + alpha));
    }
}

void check(const Rule& rule, const Sections& sections, int N) {
    if (N < 0) throw std::invalid_argument("energy brackets: N must be >= 0");
    if (sections.L < N + 1) throw std::invalid_argument("energy brackets: the sections need L >= N + 1");
    const std::size_t need = rule.s.size() * at(sections.L);
    if (rule.w.size() != rule.s.size() || sections.f.size() != need || sections.y.size() != need)
        throw std::invalid_argument("energy brackets: the sections do not match the rule");
}

// The integrated T_i of H_ij (odd and even l alike, through y) and of
// H_simple (even l, through f), at n (N + 1) + i.
template <class T>
void pair_integrals(const Rule& rule, const Sections& sec, int N, std::vector<T>& ij, std::vector<T>& simple,
                    std::vector<double>* size_ij = nullptr, std::vector<double>* size_simple = nullptr) {
    const std::size_t size = at((2 * N + 1) * (N + 1));
    ij.assign(size, T(0.0));
    simple.assign(size, T(0.0));
    if (size_ij) size_ij->assign(size, 0.0), size_simple->assign(size, 0.0);
    const std::vector<T> inv_fact = inverse_factorials<T>(N + 2);
    const std::vector<T> two = powers(T(2.0), N + 1);
    for (std::size_t j = 0; j < rule.s.size(); ++j) {
        const T s = T(rule.s[j]), w = T(rule.w[j]);
        const std::vector<T> sp = powers(s, N + 1);
        const auto lag = laguerre(s, N, N + 1);
        const double* f = &sec.f[j * at(sec.L)];
        const double* y = &sec.y[j * at(sec.L)];
        const auto y_of = [&](int m) { return m == 0 ? T(0.0) : T(y[m - 1]); };
        for (int i = 0; i <= N; ++i) {
            // l1e_i, l2e_i: sums of positive terms over even l.
            T l1e(0.0), l2e(0.0);
            for (int l = 2; l <= i; l += 2) l1e += T(f[l - 1]) * inv_fact[at(l)] * inv_fact[at(i - l)];
            for (int l = 2; l <= i + 1; l += 2) l2e += T(f[l - 1]) * inv_fact[at(l - 1)] * inv_fact[at(i + 1 - l)];
            const T yi = y_of(i), dy = yi - y_of(i + 1);
            const T a = w * two[at(i)] * sp[at(i)];  // 2^i s^i w
            for (int n = 2 * i; n <= 2 * N; ++n) {
                const int M = n - 2 * i;
                const T p_lo = lag[at(i)][at(M)], p_hi = s * lag[at(i + 1)][at(M)];
                const T c = T(n - i + 1.5);
                ij[at(n * (N + 1) + i)] += a * inv_fact[at(i)] * (dy * p_hi - c * yi * p_lo);
                simple[at(n * (N + 1) + i)] += a * (l2e * p_hi + c * l1e * p_lo);
                if (size_ij) {
                    const double A = magnitude_of(a), hi = magnitude_of(p_hi), lo = magnitude_of(c) * magnitude_of(p_lo);
                    (*size_ij)[at(n * (N + 1) + i)] += A * magnitude_of(inv_fact[at(i)]) * (magnitude_of(dy) * hi + magnitude_of(yi) * lo);
                    (*size_simple)[at(n * (N + 1) + i)] += A * (magnitude_of(l2e) * hi + magnitude_of(l1e) * lo);
                }
            }
        }
    }
}

template <class T>
Matrix combine_pair(const std::vector<T>& table, int N, bool simple, const std::vector<double>* sizes = nullptr,
                    std::vector<double>* magnitude = nullptr) {
    Matrix out{N, std::vector<double>(at((N + 1) * (N + 1)), 0.0)};
    if (magnitude) magnitude->assign(out.values.size(), 0.0);
    const std::vector<T> inv_fact = inverse_factorials<T>(N);
    const std::vector<T> half = powers(T(0.5), 2 * N);
    for (int p = 0; p <= N; ++p)
        for (int q = 0; q <= N; ++q) {
            if (simple && (p == 0 || q == 0)) continue;
            const int n = p + q;
            T total(0.0);
            for (int i = 0; i <= std::min(p, q); ++i)
                total += table[at(n * (N + 1) + i)] * inv_fact[at(p - i)] * inv_fact[at(q - i)];
            if (simple) total *= half[at(n)];
            out.values[at(p * (N + 1) + q)] = to_double(total);
            if (magnitude) {
                double m = 0;
                for (int i = 0; i <= std::min(p, q); ++i)
                    m += (*sizes)[at(n * (N + 1) + i)] * magnitude_of(inv_fact[at(p - i)] * inv_fact[at(q - i)]);
                (*magnitude)[at(p * (N + 1) + q)] = simple ? std::ldexp(m, -n) : m;
            }
        }
    return out;
}

template <class T>
Matrix pair_matrix(const Rule& rule, const Sections& sections, int N, bool simple, std::vector<double>* magnitude = nullptr) {
    std::vector<T> ij, even;
    std::vector<double> size_ij, size_even;
    pair_integrals(rule, sections, N, ij, even, magnitude ? &size_ij : nullptr, magnitude ? &size_even : nullptr);
    return combine_pair(simple ? even : ij, N, simple, simple ? &size_even : &size_ij, magnitude);
}

template <class T>
Matrix mixed_matrix(const Rule& rule, const Sections& sec, int N, double M1d, double M2d,
                    std::vector<double>* magnitude = nullptr) {
    const T M1(M1d), M2(M2d);
    const T D = (M1 - M2) / M2, S = (M1 * M1 + M2 * M2) / (T(2.0) * M1 * M2);
    const std::vector<T> inv_fact = inverse_factorials<T>(2 * N + 2);
    const std::vector<T> two = powers(T(2.0), N + 1), m1 = powers(M1, N + 1), m2 = powers(M2, 2 * N + 1);
    const std::vector<T> Sp = powers(S, N), Dp = powers(D, N);
    // U, V integrated, at m (N + 1) + i for m <= 2N - 2i.
    std::vector<T> U(at((2 * N + 1) * (N + 1)), T(0.0)), V(U);
    std::vector<double> size_U(magnitude ? U.size() : 0, 0.0), size_V(size_U);
    for (std::size_t j = 0; j < rule.s.size(); ++j) {
        const T s = T(rule.s[j]), w = T(rule.w[j]);
        const std::vector<T> sp = powers(s, N + 1);
        const auto lag = laguerre(s, N, N + 1);
        const double* f = &sec.f[j * at(sec.L)];
        for (int i = 0; i <= N; ++i) {
            T Q1(0.0), Q2(0.0);
            for (int k = 0; k <= i; ++k) Q1 += T(f[k]) * Sp[at(i - k)] * inv_fact[at(k)] * inv_fact[at(i - k)];
            for (int k = 1; k <= i; ++k) Q2 += T(f[k - 1]) * Sp[at(i - k)] * inv_fact[at(k)] * inv_fact[at(i - k)];
            const T a = w * two[at(i)] * sp[at(i)];
            const T u = a * T(2.0) * m1[at(i)] * M2 * Q1 * s, v = a * m1[at(i + 1)] * Q2;
            for (int m = 0; m <= 2 * N - 2 * i; ++m) {
                U[at(m * (N + 1) + i)] += u * lag[at(i + 1)][at(m)];
                V[at(m * (N + 1) + i)] += v * lag[at(i)][at(m)];
                if (magnitude) {
                    size_U[at(m * (N + 1) + i)] += magnitude_of(u) * magnitude_of(lag[at(i + 1)][at(m)]);
                    size_V[at(m * (N + 1) + i)] += magnitude_of(v) * magnitude_of(lag[at(i)][at(m)]);
                }
            }
        }
    }
    Matrix out{N, std::vector<double>(at((N + 1) * (N + 1)), 0.0)};
    if (magnitude) magnitude->assign(out.values.size(), 0.0);
    for (int p = 0; p <= N; ++p)
        for (int q = 0; q <= N; ++q) {
            const int n = p + q;
            if (magnitude) {
                double m = 0;
                for (int s = 0; s <= std::min(p, q); ++s)
                    for (int i = 0; i <= s; ++i) {
                        const std::size_t k = at((n - s - i) * (N + 1) + i);
                        m += magnitude_of(m2[at(n - s)] * inv_fact[at(p - s)] * inv_fact[at(q - s)] * Dp[at(s - i)] *
                                          inv_fact[at(s - i)]) *
                             (size_U[k] + (2.0 * n + 3 - 2 * s) * size_V[k]);
                    }
                (*magnitude)[at(p * (N + 1) + q)] = 0.5 * m;
            }
            T total(0.0);
            for (int s = 0; s <= std::min(p, q); ++s) {
                T inner(0.0);
                const T c = T(2.0 * n + 3 - 2 * s);
                for (int i = 0; i <= s; ++i) {
                    const int m = n - s - i;
                    inner += Dp[at(s - i)] * inv_fact[at(s - i)] *
                             (U[at(m * (N + 1) + i)] + c * V[at(m * (N + 1) + i)]);
                }
                total += m2[at(n - s)] * inv_fact[at(p - s)] * inv_fact[at(q - s)] * inner;
            }
            out.values[at(p * (N + 1) + q)] = to_double(T(0.5) * total);
        }
    return out;
}

// ------------------------------------------------------- viscosity

// A polynomial in the generating variables sigma, tau of the viscosity sums,
// of degree <= 2 in each (every piece of the closed forms is).
template <class T>
struct Poly {
    T c[3][3];
    Poly() {
        for (auto& row : c)
            for (T& v : row) v = T(0.0);
    }
};

template <class T>
Poly<T> poly(std::initializer_list<std::tuple<int, int, T>> terms) {
    Poly<T> out;
    for (const auto& [a, b, v] : terms) out.c[a][b] = v;
    return out;
}

template <class T>
Poly<T> operator*(const Poly<T>& x, const Poly<T>& y) {
    Poly<T> out;
    for (int a = 0; a < 3; ++a)
        for (int b = 0; b < 3; ++b)
            for (int c = 0; a + c < 3; ++c)
                for (int d = 0; b + d < 3; ++d) out.c[a + c][b + d] += x.c[a][b] * y.c[c][d];
    return out;
}

template <class T>
Poly<T> operator+(Poly<T> x, const Poly<T>& y) {
    for (int a = 0; a < 3; ++a)
        for (int b = 0; b < 3; ++b) x.c[a][b] += y.c[a][b];
    return x;
}

template <class T>
Poly<T> operator*(const T& k, Poly<T> x) {
    for (auto& row : x.c)
        for (T& v : row) v *= k;
    return x;
}

template <class T>
Poly<T> transposed(const Poly<T>& x) {
    Poly<T> out;
    for (int a = 0; a < 3; ++a)
        for (int b = 0; b < 3; ++b) out.c[b][a] = x.c[a][b];
    return out;
}

// A piece of the closed forms: a polynomial times the series of (j, k),
// a complement where marked.
template <class T>
struct Piece {
    Poly<T> poly;
    int j, k;
    bool complement;
};

template <class T>
std::vector<Piece<T>> prime_pieces(const T& mu1, const T& mu2) {
    const T one(1.0), two(2.0);
    const Poly<T> unit = poly<T>({{0, 0, one}});
    const Poly<T> U0 = poly<T>({{0, 0, one}, {1, 0, -one}, {0, 1, -one}, {1, 1, one}});
    const Poly<T> U1 = poly<T>({{0, 0, one}, {1, 0, -mu2}, {0, 1, -mu2}, {1, 1, mu1 * mu1 + mu2 * mu2}});
    const Poly<T> vs = poly<T>({{1, 0, two * mu1}, {2, 0, -(two * mu1 * mu2)}}), vt = transposed(vs);
    const Poly<T> sq_s = poly<T>({{0, 0, one}, {1, 0, -two}, {2, 0, one}}), sq_t = transposed(sq_s);
    const Poly<T> W1 = T(6.0) * (U0 * U1) + sq_s * vt + sq_t * vs;
    const Poly<T> W2 = T(3.0) * (U1 * U1) + T(-1.0) * (vs * vt);
    const T c4 = mu2 * mu2, c3 = T(10.0) / T(3.0) * mu1 * mu2, c2 = T(5.0) / T(4.0) * mu1 * mu1;
    return {{(two * c4) * (U0 * U0), 4, 0, true}, {c4 * W1, 4, 1, false}, {(-c4) * W2, 4, 2, false},
            {c3 * U0, 3, 0, true},               {c3 * U1, 3, 1, false}, {c2 * unit, 2, 0, true}};
}

// Over M1 M2, in sigma = M2 s, tau = M1 t.
template <class T>
std::vector<Piece<T>> cross_pieces() {
    const T one(1.0), two(2.0);
    const Poly<T> unit = poly<T>({{0, 0, one}});
    const Poly<T> U1 = poly<T>({{0, 0, one}, {1, 0, -one}, {0, 1, -one}, {1, 1, two}});
    const Poly<T> vs = poly<T>({{1, 0, two}, {2, 0, -two}}), vt = transposed(vs);
    const Poly<T> W1 = T(6.0) * U1 + T(-1.0) * vs + T(-1.0) * vt;
    const Poly<T> W2 = T(3.0) * (U1 * U1) + T(-1.0) * (vs * vt);
    const T ten_thirds = T(10.0) / T(3.0);
    return {{two * unit, 4, 0, true},         {W1, 4, 1, false},        {T(-1.0) * W2, 4, 2, false},
            {(-ten_thirds) * unit, 3, 0, true}, {(-ten_thirds) * U1, 3, 1, false}, {T(5.0) / T(4.0) * unit, 2, 0, true}};
}

// The energy integrals of one viscosity sum, before the sum over Sonine
// indices: J[d][K][o][M] = sum_j w_j s^kappa G_(d,K,kappa)(s) P_M^(kappa+5/2)(s)
// with kappa = K + o - 2, G the pieces' angular series gathered by the shift
// d of their monomials (as psi_d(K), chi_d(K) of the closed forms), M <= 2N.
template <class T>
struct ViscousIntegrals {
    int N;
    std::vector<T> J;
    std::vector<double> size;  // sum_j |w_j s^kappa G P_M| of each J, where asked for
    std::size_t index(int d, int K, int o, int M) const {
        return ((at(d) * at(N) + at(K)) * 5 + at(o)) * at(2 * N + 1) + at(M);
    }
};

// prime: the angular series of the pieces are <y^k z^K> with z = 1 - x y =
// (1 - x) + x cos chi, x = 2 mu1 mu2 (<1 - z^K> for the complements), which
// the closed form writes as alternating sums of the Y_m. Here they are
// written in the f_l: z^K = sum_l z_l cos^l chi with the binomial weights
// z_l = C(K, l) (1 - x)^(K-l) x^l >= 0, so <1 - z^K> = sum_l z_l 2 f_l, a sum
// of positive terms, and a polynomial g(cos chi) with g(1) = 0 is
// -sum_(l>=1) [cos^l] g 2 f_l: (1 - cos chi) z^K through z_(l-1) - z_l, and
// (1 - cos chi)^2 z^K through 2 z_(l-1) - z_l - z_(l-2). Their coefficients
// are differences of a binomial distribution, so the f_l's errors grow by
// about K^(k/2+1/2) at most, where the Y form multiplies them by up to 2^K.
// cross: 2^K Y_(K+k), single Y's, negated for the complements (none at K = 0).
template <class T>
ViscousIntegrals<T> viscous_integrals(const Rule& rule, const Sections& sec, int N, const std::vector<Piece<T>>& pieces,
                                      bool prime, const T& x, bool sizes) {
    ViscousIntegrals<T> out{N, std::vector<T>(at(3 * N * 5 * (2 * N + 1)), T(0.0)), {}};
    if (sizes) out.size.assign(out.J.size(), 0.0);
    const int top = N - 1, L = sec.L;
    const std::vector<T> inv_fact = inverse_factorials<T>(N + 2);
    const T one(1.0), two(2.0);
    // Binomial weights z[K][l], l <= K, by the positive recurrence.
    std::vector<std::vector<T>> z(at(N));
    if (prime) {
        z[0] = {one};
        for (int K = 1; K <= top; ++K) {
            z[at(K)].assign(at(K + 1), T(0.0));
            for (int l = 0; l <= K; ++l) {
                if (l < K) z[at(K)][at(l)] += (one - x) * z[at(K - 1)][at(l)];
                if (l > 0) z[at(K)][at(l)] += x * z[at(K - 1)][at(l - 1)];
            }
        }
    }
    const auto zw = [&](int K, int l) { return l < 0 || l > K ? T(0.0) : z[at(K)][at(l)]; };
    // The angular weight of f_l in the series of (k, K).
    std::vector<std::vector<T>> weight[3];
    if (prime)
        for (int k = 0; k < 3; ++k)
            for (int K = 0; K <= top; ++K) {
                std::vector<T> row(at(K + k + 1), T(0.0));
                for (int l = 1; l <= K + k; ++l) {
                    if (k == 0) row[at(l)] = two * zw(K, l);
                    else if (k == 1) row[at(l)] = two * (zw(K, l - 1) - zw(K, l));
                    else row[at(l)] = two * (two * zw(K, l - 1) - zw(K, l) - zw(K, l - 2));
                }
                weight[k].push_back(std::move(row));
            }
    // Each piece's monomials (a, b), a >= b, with the piece's constant
    // 1 / (2)_(j-2) taken in: d = a - b, K = K' + b, kappa = j - 2 + K', o = j - b.
    struct Monomial {
        int piece, d, b;
        T c;
    };
    std::vector<Monomial> monomials;
    const T rise_constant[3] = {one, one / two, one / T(6.0)};
    for (std::size_t i = 0; i < pieces.size(); ++i)
        for (int a = 0; a < 3; ++a)
            for (int b = 0; b <= a; ++b)
                if (to_double(pieces[i].poly.c[a][b]) != 0.0)
                    monomials.push_back({static_cast<int>(i), a - b, b, pieces[i].poly.c[a][b] * rise_constant[pieces[i].j - 2]});
    const std::vector<T> twos = powers(two, N);
    std::vector<T> series(at(3 * N), T(0.0)), G(at(3 * N * 5), T(0.0));
    std::vector<std::vector<T>> lag;
    for (std::size_t j = 0; j < rule.s.size(); ++j) {
        const T s = T(rule.s[j]), w = T(rule.w[j]);
        const double* f = &sec.f[j * at(L)];
        const double* y = &sec.y[j * at(L)];
        // The series of each k at each K', with 1/K'! of the rise.
        for (int k = 0; k < 3; ++k)
            for (int K = 0; K <= top; ++K) {
                T v(0.0);
                if (prime) {
                    const std::vector<T>& row = weight[k][at(K)];
                    for (int l = 1; l <= K + k; ++l) v += row[at(l)] * T(f[l - 1]);
                } else if (K + k > 0) {
                    v = twos[at(K)] * two * T(y[K + k - 1]);
                }
                series[at(k * N + K)] = v * inv_fact[at(K)];
            }
        std::fill(G.begin(), G.end(), T(0.0));
        for (const Monomial& m : monomials) {
            const Piece<T>& p = pieces[at(m.piece)];
            const int o = p.j - m.b;
            for (int Kp = 0; Kp + m.b <= top; ++Kp) {
                T v = m.c * series[at(p.k * N + Kp)];
                if (p.complement && !prime) {
                    if (Kp == 0) continue;
                    v = -v;
                }
                G[at((m.d * N + Kp + m.b) * 5 + o)] += v;
            }
        }
        const std::vector<T> sp = powers(s, N + 2);
        // M <= 2N - 2 - 2K at k = kappa + 2 = K + o, o <= 4.
        laguerre_table(s, N + 3, [&](int k) { return std::min(2 * N - 2, 2 * N + 6 - 2 * k); }, lag);
        for (int d = 0; d < 3; ++d)
            for (int K = 0; K <= top; ++K)
                for (int o = 0; o < 5; ++o) {
                    const T& g = G[at((d * N + K) * 5 + o)];
                    if (to_double(g) == 0.0) continue;
                    const int kappa = K + o - 2;
                    const T a = w * sp[at(kappa)] * g;
                    const std::vector<T>& P = lag[at(kappa + 2)];
                    T* row = &out.J[out.index(d, K, o, 0)];
                    for (int M = 0; M <= 2 * N - 2 - 2 * K - d; ++M) add_product(row[M], a, P[at(M)]);
                    if (sizes) {
                        double* size = &out.size[out.index(d, K, o, 0)];
                        const double A = magnitude_of(a);
                        for (int M = 0; M <= 2 * N - 2 - 2 * K - d; ++M) size[M] += A * magnitude_of(P[at(M)]);
                    }
                }
    }
    return out;
}

// 8 sum_K sum_d sum_kappa sum_M J [e_M(a-K-d, b-K) + e_M(a-K, b-K-d)] at every
// p, q (a = p - 1, b = q - 1), with e_M(i, j) the coefficient of (beta)_M in
// the sum's delta(i, j): e(i, j, M) given for max(i, j) <= M <= i + j.
template <class T, class E>
std::vector<T> viscous_sums(const ViscousIntegrals<T>& I, E&& e, std::vector<double>* magnitude) {
    const int N = I.N;
    std::vector<T> out(at((N + 1) * (N + 1)), T(0.0));
    if (magnitude) magnitude->assign(out.size(), 0.0);
    for (int p = 1; p <= N; ++p)
        for (int q = 1; q <= N; ++q) {
            const int a = p - 1, b = q - 1;
            T total(0.0);
            double size = 0;
            const auto add = [&](int d, int K, int i, int j) {
                for (int o = 0; o < 5; ++o) {
                    if (K + o - 2 < 0) continue;
                    const T* row = &I.J[I.index(d, K, o, 0)];
                    for (int M = std::max(i, j); M <= i + j; ++M) add_product(total, row[M], e(i, j, M));
                    if (magnitude) {
                        const double* sizes = &I.size[I.index(d, K, o, 0)];
                        for (int M = std::max(i, j); M <= i + j; ++M) size += sizes[M] * magnitude_of(e(i, j, M));
                    }
                }
            };
            for (int K = 0; K <= std::min(a, b); ++K)
                for (int d = 0; d < 3; ++d) {
                    if (a - K - d >= 0) add(d, K, a - K - d, b - K);
                    if (d > 0 && b - K - d >= 0) add(d, K, a - K, b - K - d);
                }
            out[at(p * (N + 1) + q)] = T(8.0) * total;
            if (magnitude) (*magnitude)[at(p * (N + 1) + q)] = 8 * size;
        }
    return out;
}

// The prime sums at (M1, M2): delta(i, j) = [s^i t^j] Delta^-beta with
// Delta = 1 - u, u = M2 (s + t) - (M2^2 - M1^2) s t, so that
// delta(i, j) = sum_M (beta)_M [s^i t^j] u^M / M! and
// e_M(i, j) = M2^(2M-i-j) (M1^2 - M2^2)^(i+j-M) / ((M-i)! (M-j)! (i+j-M)!).
template <class T>
std::vector<T> prime_sums(const Rule& rule, const Sections& sec, int N, double M1d, double M2d,
                          std::vector<double>* magnitude = nullptr) {
    const T M1(M1d), M2(M2d);
    const ViscousIntegrals<T> I =
        viscous_integrals(rule, sec, N, prime_pieces(M1, M2), true, T(2.0) * M1 * M2, magnitude != nullptr);
    const std::vector<T> inv_fact = inverse_factorials<T>(2 * N);
    const std::vector<T> m2 = powers(M2, 2 * N), g = powers(M1 * M1 - M2 * M2, 2 * N);
    // e_M(i, j) at (i N + j) N + M - max(i, j).
    std::vector<T> e(at(N * N * N), T(0.0));
    for (int i = 0; i < N; ++i)
        for (int j = 0; j < N; ++j)
            for (int M = std::max(i, j); M <= i + j; ++M)
                e[at((i * N + j) * N + M - std::max(i, j))] =
                    m2[at(2 * M - i - j)] * g[at(i + j - M)] * inv_fact[at(M - i)] * inv_fact[at(M - j)] * inv_fact[at(i + j - M)];
    return viscous_sums(
        I, [&](int i, int j, int M) -> const T& { return e[at((i * N + j) * N + M - std::max(i, j))]; }, magnitude);
}

// The cross sums: D(i, j) = (beta)_(i+j) / (i! j!).
template <class T>
std::vector<T> cross_sums(const Rule& rule, const Sections& sec, int N, std::vector<double>* magnitude = nullptr) {
    const ViscousIntegrals<T> I = viscous_integrals(rule, sec, N, cross_pieces<T>(), false, T(0.0), magnitude != nullptr);
    const std::vector<T> inv_fact = inverse_factorials<T>(2 * N);
    std::vector<T> D(at(N * N), T(0.0));
    for (int i = 0; i < N; ++i)
        for (int j = 0; j < N; ++j) D[at(i * N + j)] = inv_fact[at(i)] * inv_fact[at(j)];
    const T zero(0.0);
    return viscous_sums(
        I, [&](int i, int j, int M) -> const T& { return M == i + j ? D[at(i * N + j)] : zero; }, magnitude);
}

template <class T>
Matrix rounded(const std::vector<T>& values, int N) {
    Matrix out{N, std::vector<double>(values.size(), 0.0)};
    for (std::size_t k = 0; k < values.size(); ++k) out.values[k] = to_double(values[k]);
    return out;
}

// A simple gas is the prime sum at M1 = M2 = 1/2 plus the cross sum over
// 2^(p+q) (its normalisation M1^q M2^p at 1/2).
template <class T>
Matrix pure_matrix(const Rule& rule, const Sections& sec, int N, std::vector<double>* magnitude = nullptr) {
    std::vector<double> cross_size;
    std::vector<T> total = prime_sums<T>(rule, sec, N, 0.5, 0.5, magnitude);
    const std::vector<T> cross = cross_sums<T>(rule, sec, N, magnitude ? &cross_size : nullptr);
    const std::vector<T> half = powers(T(0.5), 2 * N);
    for (int p = 1; p <= N; ++p)
        for (int q = 1; q <= N; ++q) {
            total[at(p * (N + 1) + q)] += half[at(p + q)] * cross[at(p * (N + 1) + q)];
            if (magnitude) (*magnitude)[at(p * (N + 1) + q)] += std::ldexp(cross_size[at(p * (N + 1) + q)], -(p + q));
        }
    return rounded(total, N);
}

void check_viscous(const Rule& rule, const Sections& sections, int N) {
    if (N < 1) throw std::invalid_argument("viscosity energy brackets: N must be >= 1");
    check(rule, sections, N);
}

void check_masses(double M1, double M2) {
    if (!(M1 > 0 && M2 > 0 && M1 < 1 && M2 < 1))
        throw std::invalid_argument("viscosity energy brackets: the mass fractions must lie in (0, 1)");
}

// Newton's method for a node of the n-node rule from a starting value, in
// multiple precision (the recurrence's rounding grows with n, and the
// weights' relative precision with it): the node and its weight
// -1 / (n L_(n-1)(z) L_n'(z)), rounded to double.
// L_n(z) into p1 and L_(n-1)(z) into p2, by the three-term recurrence; the
// derivative n (L_n - L_(n-1)) / z returned.
Mp laguerre_values(int n, const Mp& z, Mp& p1, Mp& p2) {
    p1 = Mp(1.0), p2 = Mp(0.0);
    for (int j = 1; j <= n; ++j) {
        const Mp p3 = p2;
        p2 = p1;
        p1 = ((Mp(2.0 * j - 1) - z) * p2 - Mp(j - 1.0) * p3) / Mp(static_cast<double>(j));
    }
    return Mp(static_cast<double>(n)) * (p1 - p2) / z;
}

void laguerre_node(int n, double start, double& node, double& weight) {
    const PrecisionScope scope(192);
    Mp z(start), p1(1.0), p2(0.0), derivative(1.0);
    for (int iteration = 0; iteration < 200; ++iteration) {
        derivative = laguerre_values(n, z, p1, p2);
        const Mp step = p1 / derivative;
        z -= step;
        const double change = std::fabs(step.to_double()), size = z.to_double();
        if (change <= 1e-45 * size) break;
    }
    // The weight from the derivative at the converged node.
    derivative = laguerre_values(n, z, p1, p2);
    node = z.to_double();
    weight = (-Mp(1.0) / (derivative * Mp(static_cast<double>(n)) * p2)).to_double();
}

}  // namespace

Rule gauss_laguerre(int n) {
    if (n < 1 || n > 250) throw std::invalid_argument("gauss_laguerre: n must lie in [1, 250]");
    Rule rule{std::vector<double>(at(n)), std::vector<double>(at(n))};
    double z = 0;
    for (int k = 0; k < n; ++k) {
        // Starting values of the usual asymptotic form; each node refines the
        // next guess.
        if (k == 0) z = 3.0 / (1 + 2.4 * n);
        else if (k == 1) z += 15.0 / (1 + 2.5 * n);
        else z += (1 + 2.55 * (k - 1)) / (1.9 * (k - 1)) * (z - rule.s[at(k - 2)]);
        double node = 0, weight = 0;
        laguerre_node(n, z, node, weight);
        z = node;
        rule.s[at(k)] = z;
        rule.w[at(k)] = weight;
    }
    return rule;
}

namespace {

// The composite rule's nodes, with the weights of its own level and of
// level - 1 (0 at the nodes of the last level).
void composite_weights(int laguerre_nodes, int level, double critical, double reach, Rule& rule,
                       std::vector<double>& coarse) {
    const double step = level == 0 ? 0.5 : std::ldexp(1.0, -level - 1);
    const double coarse_step = 2 * step;  // of level - 1
    const auto piece = [&](double a, double c, double cut) {
        for (int k = 0; k <= level; ++k)
            quadrature::tanh_sinh_level(a, c, k, [&](double s, double weight) {
                if (s < cut) return;
                rule.s.push_back(s);
                rule.w.push_back(step * weight * std::exp(-s) * s);
                coarse.push_back(k < level ? coarse_step * weight * std::exp(-s) * s : 0.0);
            });
    };
    // Nodes crowd towards s = 0 double-exponentially, where the cross
    // sections grow without bound and cost the most; below 1e-9 of the first
    // piece the integrand e^-s s s^r Q, for Q growing slower than 1/s, holds
    // less than 1e-9 of that piece's length.
    double start = 0;
    if (critical > 0) {
        piece(0.0, critical, 1e-9 * critical);
        start = critical;
    }
    piece(start, start + reach, start > 0 ? 0.0 : 1e-9 * reach);
    start += reach;
    const Rule tail = gauss_laguerre(laguerre_nodes);
    const double scale = std::exp(-start);
    for (std::size_t k = 0; k < tail.s.size(); ++k) {
        const double s = start + tail.s[k];
        rule.s.push_back(s);
        rule.w.push_back(tail.w[k] * scale * s);
        coarse.push_back(rule.w.back());
    }
}

}  // namespace

Rule composite_rule(int laguerre_nodes, int level, double critical, double reach) {
    Rule rule;
    std::vector<double> coarse;
    composite_weights(laguerre_nodes, level, critical, reach, rule, coarse);
    return rule;
}

std::vector<double> coarse_weights(int laguerre_nodes, int level, double critical, double reach) {
    if (level < 1) throw std::invalid_argument("coarse_weights: the level must be >= 1");
    Rule rule;
    std::vector<double> coarse;
    composite_weights(laguerre_nodes, level, critical, reach, rule, coarse);
    return coarse;
}

Matrix H_ij(const Rule& rule, const Sections& unlike, int N, mpfr_prec_t precision) {
    check(rule, unlike, N);
    if (precision == 0) return pair_matrix<double>(rule, unlike, N, false);
    const PrecisionScope scope(precision);
    return pair_matrix<Mp>(rule, unlike, N, false);
}

Matrix H_simple(const Rule& rule, const Sections& like, int N, mpfr_prec_t precision) {
    check(rule, like, N);
    if (precision == 0) return pair_matrix<double>(rule, like, N, true);
    const PrecisionScope scope(precision);
    return pair_matrix<Mp>(rule, like, N, true);
}

Matrix H_i(const Rule& rule, const Sections& unlike, int N, double M1, double M2, mpfr_prec_t precision) {
    check(rule, unlike, N);
    if (precision == 0) return mixed_matrix<double>(rule, unlike, N, M1, M2);
    const PrecisionScope scope(precision);
    return mixed_matrix<Mp>(rule, unlike, N, M1, M2);
}

}  // namespace viscora::energy

namespace viscora::energy {

Matrix prime(const Rule& rule, const Sections& unlike, int N, double M1, double M2, mpfr_prec_t precision) {
    check_viscous(rule, unlike, N);
    check_masses(M1, M2);
    if (precision == 0) return rounded(prime_sums<double>(rule, unlike, N, M1, M2), N);
    const PrecisionScope scope(precision);
    return rounded(prime_sums<Mp>(rule, unlike, N, M1, M2), N);
}

Matrix cross(const Rule& rule, const Sections& unlike, int N, double M1, double M2, mpfr_prec_t precision) {
    check_viscous(rule, unlike, N);
    check_masses(M1, M2);
    if (precision == 0) return rounded(cross_sums<double>(rule, unlike, N), N);
    const PrecisionScope scope(precision);
    return rounded(cross_sums<Mp>(rule, unlike, N), N);
}

Matrix pure(const Rule& rule, const Sections& like, int N, mpfr_prec_t precision) {
    check_viscous(rule, like, N);
    if (precision == 0) return pure_matrix<double>(rule, like, N);
    const PrecisionScope scope(precision);
    return pure_matrix<Mp>(rule, like, N);
}

}  // namespace viscora::energy

namespace viscora::energy {

namespace {

// The values of one sum and the magnitudes of the terms behind each entry.
Matrix evaluate(Sum sum, const Rule& rule, const Sections& sections, int N, double M1, double M2, mpfr_prec_t precision,
                std::vector<double>* magnitude) {
    const auto run = [&](auto zero) -> Matrix {
        using T = decltype(zero);
        switch (sum) {
        case Sum::H_ij: return pair_matrix<T>(rule, sections, N, false, magnitude);
        case Sum::H_simple: return pair_matrix<T>(rule, sections, N, true, magnitude);
        case Sum::H_i: return mixed_matrix<T>(rule, sections, N, M1, M2, magnitude);
        case Sum::prime: return rounded(prime_sums<T>(rule, sections, N, M1, M2, magnitude), N);
        case Sum::cross: return rounded(cross_sums<T>(rule, sections, N, magnitude), N);
        case Sum::pure: return pure_matrix<T>(rule, sections, N, magnitude);
        }
        return Matrix{};
    };
    if (precision == 0) return run(0.0);
    const PrecisionScope scope(precision);
    return run(Mp());
}

Matrix zeros(int N) { return Matrix{N, std::vector<double>(at((N + 1) * (N + 1)), 0.0)}; }

}  // namespace

Estimate estimate(Sum sum, const Rule& rule, const Sections& sections, int N, double M1, double M2,
                  mpfr_prec_t precision, const std::vector<double>& coarse, const std::vector<double>& node_error) {
    const bool viscous = sum == Sum::prime || sum == Sum::cross || sum == Sum::pure;
    if (viscous) check_viscous(rule, sections, N);
    else check(rule, sections, N);
    if (sum == Sum::prime || sum == Sum::cross) check_masses(M1, M2);
    if (sum == Sum::H_i && !(M1 > 0 && M2 > 0)) throw std::invalid_argument("energy brackets: the mass fractions must be positive");
    if ((!coarse.empty() && coarse.size() != rule.s.size()) || (!node_error.empty() && node_error.size() != rule.s.size()))
        throw std::invalid_argument("energy brackets: the coarse weights or node errors do not match the rule");
    std::vector<double> magnitude;
    Estimate out{evaluate(sum, rule, sections, N, M1, M2, precision, &magnitude), zeros(N), zeros(N), zeros(N), zeros(N)};
    const double u = std::ldexp(1.0, precision == 0 ? -53 : -static_cast<int>(precision));
    for (std::size_t k = 0; k < magnitude.size(); ++k) out.rounding.values[k] = (2.0 * N + 32) * u * magnitude[k];
    if (!node_error.empty()) {
        Rule scaled = rule;
        for (std::size_t j = 0; j < scaled.w.size(); ++j) scaled.w[j] *= node_error[j];
        const Matrix E = evaluate(sum, scaled, sections, N, M1, M2, precision, nullptr);
        for (int p = 0; p <= N; ++p)
            for (int q = 0; q <= N; ++q)
                out.sections.values[at(p * (N + 1) + q)] =
                    std::max(std::fabs(E(p, q)), std::sqrt(std::fabs(E(p, p) * E(q, q))));
    }
    if (!coarse.empty()) {
        const Rule lower{rule.s, coarse};
        const Matrix C = evaluate(sum, lower, sections, N, M1, M2, precision, nullptr);
        // The coarser rule's error bounds the finer one's where the rule
        // converges. (Tanh-sinh's squaring of the error per level is not to
        // be relied on here: at T* = 0.5 the levels 2, 3 of a Lennard-Jones
        // pair changed the brackets by 1e-6, and 3, 4 by 8e-7.)
        for (std::size_t k = 0; k < C.values.size(); ++k) out.rule.values[k] = std::fabs(out.value.values[k] - C.values[k]);
    }
    for (std::size_t k = 0; k < out.error.values.size(); ++k)
        out.error.values[k] = out.rounding.values[k] + out.sections.values[k] + out.rule.values[k];
    return out;
}

}  // namespace viscora::energy
