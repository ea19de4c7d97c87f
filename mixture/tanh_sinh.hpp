#pragma once
// Tanh-sinh (double-exponential) quadrature on a finite interval, nested by
// halving the step, for integrands with endpoint singularities or
// near-singularities (the turning point of a collision, the orbiting impact
// parameter, the low-energy end of a cross section).
//
// With t = m + w tanh(pi/2 sinh(tau)), the trapezoid rule in tau converges
// exponentially for integrands analytic inside the interval, whatever their
// algebraic behaviour at the ends; each halving of the step roughly squares
// the error, so a change of eps between levels leaves an error near eps^2.
// Nodes are placed by their distance to the nearer end, computed without
// cancellation (1 - tanh u = 2 e^(-2u) / (1 + e^(-2u))), so integrands
// singular at an end are sampled where they are finite.

#include <algorithm>  // std::fill
#include <cmath>      // std::exp, std::sinh, std::cosh, std::fabs, std::ldexp
#include <cstddef>    // std::size_t
#include <vector>

namespace viscora::quadrature {

// Visits the new nodes of one level (level 0: tau = j/2; level k: the odd
// multiples of 2^-(k+1)) as visit(t, weight), the weight without the step.
// Nodes that round onto an end are skipped.
template <class Visit>
void tanh_sinh_level(double a, double c, int level, Visit&& visit) {
    constexpr double half_pi = 1.5707963267948966;
    const double half = 0.5 * (c - a);
    const double step = level == 0 ? 0.5 : std::ldexp(1.0, -level - 1);
    const int stride = level == 0 ? 1 : 2;
    const int first = level == 0 ? 0 : 1;
    for (int j = first;; j += stride) {
        const double tau = j * step;
        const double u = half_pi * std::sinh(tau);
        const double e = std::exp(-2 * u);
        const double distance = half * 2 * e / (1 + e);  // from the nearer end
        if (!(distance > 0)) break;
        const double ch = std::cosh(u);
        const double weight = half * half_pi * std::cosh(tau) / (ch * ch);
        if (j == 0) {
            visit(a + half, weight);
            continue;
        }
        const double right = c - distance, left = a + distance;
        if (right > a && right < c) visit(right, weight);
        if (left > a && left < c) visit(left, weight);
    }
}

struct Convergence {
    int level;       // the last level summed
    bool converged;  // the last change met the tolerance
    double change;   // the last change over the absolute sum, the largest of the components
};

// Integrates the m components of f(t, out) (out[k] += weight * value, given
// the weight) over [a, c], halving the step until, for every component, the
// change between two levels is at most tolerance times the sum of the
// component's absolute contributions (so integrals that cancel to near zero
// converge in absolute terms). result has m entries and is overwritten.
template <class F>
Convergence tanh_sinh(F&& f, double a, double c, int m, double tolerance, int max_level, double* result) {
    std::vector<double> sum(static_cast<std::size_t>(m), 0.0), size(sum), level_sum(sum), level_size(sum);
    std::vector<double> values(sum);
    for (int level = 0; level <= max_level; ++level) {
        std::fill(level_sum.begin(), level_sum.end(), 0.0);
        std::fill(level_size.begin(), level_size.end(), 0.0);
        tanh_sinh_level(a, c, level, [&](double t, double weight) {
            std::fill(values.begin(), values.end(), 0.0);
            f(t, values.data());
            for (std::size_t k = 0; k < values.size(); ++k) {
                level_sum[k] += weight * values[k];
                level_size[k] += weight * std::fabs(values[k]);
            }
        });
        const double step = level == 0 ? 0.5 : std::ldexp(1.0, -level - 1);
        bool done = level >= 2;
        double change = 0;
        for (std::size_t k = 0; k < sum.size(); ++k) {
            // Each level's nodes interleave the last ones: the new sum is half
            // the old one (its step halves) plus the new nodes at the new step.
            const double old = sum[k];
            sum[k] = level == 0 ? step * level_sum[k] : 0.5 * sum[k] + step * level_sum[k];
            size[k] = level == 0 ? step * level_size[k] : 0.5 * size[k] + step * level_size[k];
            const double delta = std::fabs(sum[k] - old);
            if (delta > tolerance * size[k]) done = false;
            if (size[k] > 0) change = std::fmax(change, delta / size[k]);
        }
        if (done) {
            for (std::size_t k = 0; k < sum.size(); ++k) result[k] = sum[k];
            return {level, true, change};
        }
        if (level == max_level) {
            for (std::size_t k = 0; k < sum.size(); ++k) result[k] = sum[k];
            return {max_level, false, change};
        }
    }
    return {max_level, false, 1.0};  // not reached
}

}  // namespace viscora::quadrature
