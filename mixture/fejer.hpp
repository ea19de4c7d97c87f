#pragma once
// Fejér's second rule on a finite interval, nested by doubling, for smooth
// integrands (the deflection integral away from orbiting).
//
// The nodes are the interior Chebyshev extrema x_k = cos(k pi / n),
// k = 1 .. n - 1, so the ends are never sampled (the deflection integrand is
// a 0/0 limit at the turning point), and the rule of n nodes contains that
// of n/2. For an integrand analytic in an ellipse about the interval it
// converges geometrically (at worst at half the rate of Gauss–Legendre),
// where tanh-sinh needs several times the nodes (they crowd the ends, for
// endpoint singularities the integrand does not have here): the deflection
// took 31 to 127 evaluations where tanh-sinh took 75 to 149, with smaller
// errors at the same tolerance.

#include <algorithm>  // std::fill
#include <cmath>    // std::cos, std::sin, std::fabs
#include <cstddef>  // std::size_t
#include <vector>

namespace viscora::quadrature {

// Changes below these shares of the integral of |f| are noise: the rounding
// of the sums of up to 511 terms (scalar integrands computed to rounding),
// and besides that the integrands' own errors (the cross sections' terms are
// deflections computed to about 1e-14): the rules agree to all they can tell.
inline constexpr double rounding = 1e-14, noise = 1e-13;

// The weights of the n-node rule (n a power of two, x_k = cos(k pi / n)) on
// [-1, 1]: w_k = (4 sin t_k / n) sum_{j=1}^{n/2} sin((2j - 1) t_k) / (2j - 1).
inline std::vector<double> fejer_weights(int n) {
    constexpr double pi = 3.141592653589793;
    std::vector<double> w(static_cast<std::size_t>(n + 1), 0.0);
    for (int k = 1; k < n; ++k) {
        const double t = k * pi / n;
        double sum = 0;
        for (int j = 1; j <= n / 2; ++j) sum += std::sin((2 * j - 1) * t) / (2 * j - 1);
        w[static_cast<std::size_t>(k)] = 4 * std::sin(t) / n * sum;
    }
    return w;
}

// The rules of 16, 32, ..., 16 * 2^levels nodes, built once.
struct FejerRules {
    static constexpr int first = 16, levels = 5;  // up to 512 nodes
    std::vector<double> x[levels + 1], w[levels + 1];
    FejerRules() {
        constexpr double pi = 3.141592653589793;
        for (int level = 0; level <= levels; ++level) {
            const int n = first << level;
            w[level] = fejer_weights(n);
            x[level].resize(static_cast<std::size_t>(n + 1));
            for (int k = 0; k <= n; ++k) x[level][static_cast<std::size_t>(k)] = std::cos(k * pi / n);
        }
    }
};

inline const FejerRules& fejer_rules() {
    static const FejerRules rules;
    return rules;
}

// The integral of a scalar f over [a, c], doubling the nodes until the
// change d between two rules is at most tolerance times the integral of |f|
// and the error it implies is at most tolerance^2 times that (the semantics
// of the tanh-sinh rules: a change of eps leaves about eps^2). Converging
// geometrically in the node count n, the error of the n-node rule is about
// d (d / d')^2 with d' the change before; the ratio must show that regime
// (d <= d' / 4), for a rule that has not reached it can agree with its
// predecessor by chance. A change within rounding ends it too. Returns whether it converged by 512 nodes; result
// holds the last estimate.
template <class F>
bool fejer(F&& f, double a, double c, double tolerance, double& result) {
    const FejerRules& rules = fejer_rules();
    const int finest = FejerRules::first << FejerRules::levels;
    // Values at the finest grid's indices, filled as the levels reach them.
    double values[(FejerRules::first << FejerRules::levels) + 1];
    const double mid = 0.5 * (a + c), half = 0.5 * (c - a);
    double previous = 0, change = 0;
    for (int level = 0; level <= FejerRules::levels; ++level) {
        const int n = FejerRules::first << level, stride = finest / n;
        double sum = 0, size = 0;
        for (int k = 1; k < n; ++k) {
            double& v = values[k * stride];
            if (level == 0 || k % 2 != 0) v = f(mid + half * rules.x[level][static_cast<std::size_t>(k)]);
            const double wk = rules.w[level][static_cast<std::size_t>(k)];
            sum += wk * v;
            size += wk * std::fabs(v);
        }
        sum *= half;
        size *= half;
        result = sum;
        const double d = std::fabs(sum - previous);
        if (level > 1 && (d <= rounding * size || (d <= tolerance * size && d <= 0.25 * change &&
                                                   d * (d / change) * (d / change) <= tolerance * tolerance * size)))
            return true;
        previous = sum;
        change = d;
    }
    return false;
}

}  // namespace viscora::quadrature

namespace viscora::quadrature {

// The same for the m components of f(x, out) (out[k] = value, zeroed before
// each call), every component held to the criterion: result has m entries.
// `evaluations` counts the calls of f; `error` is the largest estimated
// error d (d / d')^2 over the integral of |f|, of any component.
template <class F>
bool fejer(F&& f, double a, double c, int m, double tolerance, double* result, long& evaluations, double& error) {
    const FejerRules& rules = fejer_rules();
    const int finest = FejerRules::first << FejerRules::levels;
    const auto width = static_cast<std::size_t>(m);
    std::vector<double> values(static_cast<std::size_t>(finest + 1) * width), sum(width), size(width), previous(width),
        change(width);
    const double mid = 0.5 * (a + c), half = 0.5 * (c - a);
    for (int level = 0; level <= FejerRules::levels; ++level) {
        const int n = FejerRules::first << level, stride = finest / n;
        std::fill(sum.begin(), sum.end(), 0.0);
        std::fill(size.begin(), size.end(), 0.0);
        for (int k = 1; k < n; ++k) {
            double* v = &values[static_cast<std::size_t>(k * stride) * width];
            if (level == 0 || k % 2 != 0) {
                std::fill(v, v + m, 0.0);
                f(mid + half * rules.x[level][static_cast<std::size_t>(k)], v);
                ++evaluations;
            }
            const double wk = half * rules.w[level][static_cast<std::size_t>(k)];
            for (std::size_t i = 0; i < width; ++i) {
                sum[i] += wk * v[i];
                size[i] += wk * std::fabs(v[i]);
            }
        }
        bool done = level > 1;
        error = 0;
        for (std::size_t i = 0; i < width; ++i) {
            const double d = std::fabs(sum[i] - previous[i]);
            if (d > 0 && change[i] > 0 && size[i] > 0) error = std::fmax(error, d * (d / change[i]) * (d / change[i]) / size[i]);
            if (d > noise * size[i] && !(d <= tolerance * size[i] && d <= 0.25 * change[i] &&
                                            d * (d / change[i]) * (d / change[i]) <= tolerance * tolerance * size[i]))
                done = false;
            previous[i] = sum[i];
            change[i] = d;
            result[i] = sum[i];
        }
        if (done) return true;
    }
    return false;
}

}  // namespace viscora::quadrature
