#include "mixture/deflection.hpp"

#include <cmath>      // std::sqrt, std::sin, std::cos, std::acos, std::isinf
#include <limits>     // std::numeric_limits
#include <stdexcept>  // std::invalid_argument

#include "mixture/fejer.hpp"
#include "mixture/tanh_sinh.hpp"

namespace viscora::deflection {

namespace {

constexpr double half_pi = 1.5707963267948966;
constexpr double infinity = std::numeric_limits<double>::infinity();

// g(r) = r^3 V'(r) / 2: the barrier of the effective potential for E b^2 = g.
double g_of(const Potential& potential, double r) { return 0.5 * r * r * r * potential::slope(potential, r); }

// A root of f between lo and hi, where f(lo) and f(hi) differ in sign: plain
// bisection to adjacent doubles, so it needs no smoothness and cannot leave
// the bracket. Returns the end at which f >= 0.
template <class F>
double bisect(F&& f, double lo, double hi) {
    bool lo_positive = f(lo) >= 0;
    for (int k = 0; k < 2200; ++k) {
        const double mid = 0.5 * (lo + hi);
        if (mid <= lo || mid >= hi) break;
        if ((f(mid) >= 0) == lo_positive) lo = mid;
        else hi = mid;
    }
    return lo_positive ? lo : hi;
}

// The closest approach, and the radius beyond it where the integrand nearly
// diverges (0 if none): the barrier r_2 when the turning point lies inside
// it, else the peak of g.
struct Turning {
    double r;
    double barrier;
};

Turning turning(const Potential& potential, const Orbiting& critical, double b, double E) {
    const auto F = [&](double r) { return 1 - (b / r) * (b / r) - potential::value(potential, r) / E; };
    const double scale = potential::length_scale(potential);
    const auto below = [&](double start) {  // some r <= start with F(r) < 0
        double r = start;
        for (int k = 0; k < 2000 && F(r) >= 0; ++k) r *= 0.5;
        return r;
    };
    const auto above = [&](double start) {  // some r >= start with F(r) > 0
        double r = start;
        for (int k = 0; k < 2000 && F(r) <= 0; ++k) r *= 2;
        return r;
    };
    const double q = E * b * b;
    if (critical.peak_g > 0 && q < critical.peak_g) {
        // g falls from its peak to 0 beyond peak_r: the barrier's outer root.
        double hi = critical.peak_r;
        for (int k = 0; k < 2000 && g_of(potential, hi) > q; ++k) hi *= 2;
        const double r2 = bisect([&](double r) { return q - g_of(potential, r); }, critical.peak_r, hi);
        if (F(r2) > 0) return {bisect(F, below(r2), r2), r2};
        return {bisect(F, r2, above(r2)), 0.0};
    }
    const double start = std::fmax(b, scale);
    const double r = bisect(F, below(start), above(start));
    // Just above the orbiting range F rises slowest at the peak of g, where
    // it nearly touches zero as E b^2 -> peak_g: split there too.
    return {r, critical.peak_g > 0 && critical.peak_r > r ? critical.peak_r : 0.0};
}

}  // namespace

Orbiting orbiting(const Potential& potential) {
    // Scan g over a geometric grid around the potential's length, then refine
    // the largest value by golden sections.
    const double scale = potential::length_scale(potential);
    const int points = 600;
    const double first = 0.25 * scale, ratio = std::pow(400.0, 1.0 / points);
    double best_r = first, best_g = g_of(potential, first);
    for (int k = 1; k <= points; ++k) {
        const double r = first * std::pow(ratio, k);
        const double g = g_of(potential, r);
        if (g > best_g) best_r = r, best_g = g;
    }
    if (!(best_g > 0)) return {0.0, 0.0, 0.0};
    double lo = best_r / ratio, hi = best_r * ratio;
    const double golden = 0.6180339887498949;
    for (int k = 0; k < 200 && hi - lo > 1e-15 * hi; ++k) {
        const double x1 = hi - golden * (hi - lo), x2 = lo + golden * (hi - lo);
        if (g_of(potential, x1) > g_of(potential, x2)) hi = x2;
        else lo = x1;
    }
    const double r = 0.5 * (lo + hi);
    return {r, g_of(potential, r), potential::value(potential, r) + 0.5 * r * potential::slope(potential, r)};
}

Orbit orbit(const Potential& potential, const Orbiting& critical, double E) {
    if (!(E > 0 && E < critical.energy)) throw std::invalid_argument("orbit: E must lie in (0, E_c)");
    // E(r) = V + r V'/2 falls from E_c to 0 beyond the peak of g.
    const auto excess = [&](double r) {
        return E - (potential::value(potential, r) + 0.5 * r * potential::slope(potential, r));
    };
    double hi = critical.peak_r;
    for (int k = 0; k < 2000 && excess(hi) <= 0; ++k) hi *= 2;
    const double r = bisect(excess, critical.peak_r, hi);
    return {std::sqrt(g_of(potential, r) / E), r};
}

double closest_approach(const Potential& potential, const Orbiting& critical, double b, double E) {
    return turning(potential, critical, b, E).r;
}

Angle deflection(const Potential& potential, const Orbiting& critical, double b, double E,
                 const AngleOptions& options) {
    if (b == 0) return {half_pi, 0.0};
    const Turning turn = turning(potential, critical, b, E);
    const double rm = turn.r, beta = b / rm;
    // W and beta sin t at t; S^2 = (beta sin t)^2 + W > 0 inside (0, pi/2).
    const auto parts = [&](double t, double& W, double& bs) {
        const double u = std::cos(t), st = std::sin(t / 2);
        const double h = u > 0 ? rm * 2 * st * st / u : infinity;
        W = potential::drop(potential, rm, h) / E;
        bs = beta * std::sin(t);
    };
    const auto half_integrand = [&](double t, double* out) {
        double W, bs;
        parts(t, W, bs);
        const double S2 = bs * bs + W;
        if (!(S2 > 0)) return;
        const double S = std::sqrt(S2);
        out[0] = W / (S * (S + bs));
    };
    const auto complement_integrand = [&](double t, double* out) {
        double W, bs;
        parts(t, W, bs);
        const double S2 = bs * bs + W;
        if (!(S2 > 0)) return;
        out[0] = bs / std::sqrt(S2);
    };
    // Split at the barrier, where the integrand nearly diverges below b_o.
    const double split = turn.barrier > 0 ? std::acos(rm / turn.barrier) : 0.0;
    // S^2 = 1 - b^2/r^2 - V(r)/E, the radial factor F itself: where it stays
    // above 1/4 at the barrier (or the peak of g), 1/S <= 2 there and the
    // integrand is smooth on the scale of the interval, for Fejér's rule.
    const double gap = turn.barrier > 0 ? 1 - (b / turn.barrier) * (b / turn.barrier) -
                                              potential::value(potential, turn.barrier) / E
                                        : 1.0;
    const auto integrate = [&](const auto& integrand) {
        double total = 0, part = 0;
        if (split == 0 || gap > 0.25) {
            // Away from orbiting the integrand is analytic on [0, pi/2]:
            // Fejér's rule takes it with a fraction of tanh-sinh's nodes.
            const auto scalar = [&](double t) {
                double v = 0;
                integrand(t, &v);
                return v;
            };
            if (quadrature::fejer(scalar, 0.0, half_pi, options.tolerance, total)) return total;
            total = 0;
        }
        if (split > 0) {
            quadrature::tanh_sinh(integrand, 0.0, split, 1, options.tolerance, options.max_level, &part);
            total += part;
            quadrature::tanh_sinh(integrand, split, half_pi, 1, options.tolerance, options.max_level, &part);
            total += part;
        } else {
            quadrature::tanh_sinh(integrand, 0.0, half_pi, 1, options.tolerance, options.max_level, &part);
            total = part;
        }
        return total;
    };
    const double half = integrate(half_integrand);
    if (half > 0.5 * half_pi) return {half, integrate(complement_integrand)};
    return {half, half_pi - half};
}

}  // namespace viscora::deflection
