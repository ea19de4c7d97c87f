#include "mixture/energy_brackets.hpp"

#include <algorithm>  // std::max, std::min
#include <cmath>      // std::fabs, std::exp, std::ldexp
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

private:
    mpfr_t v_;
};

double to_double(double x) { return x; }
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
void pair_integrals(const Rule& rule, const Sections& sec, int N, std::vector<T>& ij, std::vector<T>& simple) {
    const std::size_t size = at((2 * N + 1) * (N + 1));
    ij.assign(size, T(0.0));
    simple.assign(size, T(0.0));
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
            }
        }
    }
}

template <class T>
Matrix combine_pair(const std::vector<T>& table, int N, bool simple) {
    Matrix out{N, std::vector<double>(at((N + 1) * (N + 1)), 0.0)};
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
        }
    return out;
}

template <class T>
Matrix pair_matrix(const Rule& rule, const Sections& sections, int N, bool simple) {
    std::vector<T> ij, even;
    pair_integrals(rule, sections, N, ij, even);
    return combine_pair(simple ? even : ij, N, simple);
}

template <class T>
Matrix mixed_matrix(const Rule& rule, const Sections& sec, int N, double M1d, double M2d) {
    const T M1(M1d), M2(M2d);
    const T D = (M1 - M2) / M2, S = (M1 * M1 + M2 * M2) / (T(2.0) * M1 * M2);
    const std::vector<T> inv_fact = inverse_factorials<T>(2 * N + 2);
    const std::vector<T> two = powers(T(2.0), N + 1), m1 = powers(M1, N + 1), m2 = powers(M2, 2 * N + 1);
    const std::vector<T> Sp = powers(S, N), Dp = powers(D, N);
    // U, V integrated, at m (N + 1) + i for m <= 2N - 2i.
    std::vector<T> U(at((2 * N + 1) * (N + 1)), T(0.0)), V(U);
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
            }
        }
    }
    Matrix out{N, std::vector<double>(at((N + 1) * (N + 1)), 0.0)};
    for (int p = 0; p <= N; ++p)
        for (int q = 0; q <= N; ++q) {
            const int n = p + q;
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

// Newton's method for a node of the n-node rule from a starting value, in
// multiple precision (the recurrence's rounding grows with n, and the
// weights' relative precision with it): the node and its weight
// -1 / (n L_(n-1)(z) L_n'(z)), rounded to double.
void laguerre_node(int n, double start, double& node, double& weight) {
    const PrecisionScope scope(192);
    Mp z(start), p1(1.0), p2(0.0), derivative(1.0);
    for (int iteration = 0; iteration < 200; ++iteration) {
        p1 = Mp(1.0), p2 = Mp(0.0);
        for (int j = 1; j <= n; ++j) {
            const Mp p3 = p2;
            p2 = p1;
            p1 = ((Mp(2.0 * j - 1) - z) * p2 - Mp(j - 1.0) * p3) / Mp(static_cast<double>(j));
        }
        derivative = Mp(static_cast<double>(n)) * (p1 - p2) / z;
        const Mp step = p1 / derivative;
        z -= step;
        const double change = std::fabs(step.to_double()), size = z.to_double();
        if (change <= 1e-45 * size) break;
    }
    // The weight from the derivative at the converged node.
    p1 = Mp(1.0), p2 = Mp(0.0);
    for (int j = 1; j <= n; ++j) {
        const Mp p3 = p2;
        p2 = p1;
        p1 = ((Mp(2.0 * j - 1) - z) * p2 - Mp(j - 1.0) * p3) / Mp(static_cast<double>(j));
    }
    derivative = Mp(static_cast<double>(n)) * (p1 - p2) / z;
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

Rule composite_rule(int laguerre_nodes, int level, double critical, double reach) {
    Rule rule;
    const double step = level == 0 ? 0.5 : std::ldexp(1.0, -level - 1);
    const auto piece = [&](double a, double c, double cut) {
        for (int k = 0; k <= level; ++k)
            quadrature::tanh_sinh_level(a, c, k, [&](double s, double weight) {
                if (s < cut) return;
                rule.s.push_back(s);
                rule.w.push_back(step * weight * std::exp(-s) * s);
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
    }
    return rule;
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
