#include "mixture/potential.hpp"

#include <cmath>      // std::expm1, std::log1p, std::pow, std::log, std::exp, std::fabs
#include <cstddef>    // std::size_t
#include <iomanip>    // std::setprecision
#include <sstream>
#include <stdexcept>  // std::invalid_argument
#include <string>
#include <vector>

namespace viscora::potential {

namespace {

// The table's rules (tabulate): no knot spacing in ln r below this fraction
// of the mean, no second maximum of r^3 V' / 2 rising more than this
// fraction of the highest above the dip before it.
constexpr double min_relative_spacing = 1e-3;
constexpr double max_relative_prominence = 0.05;

// 1 - (r / (r + h))^k = -expm1(-k log1p(h / r)), exact in relative terms for
// small h; 1 for infinite h.
double power_complement(double k, double r, double h) {
    if (std::isinf(h)) return 1.0;
    return -std::expm1(-k * std::log1p(h / r));
}

double power_value(double coefficient, double power, double r) { return coefficient * std::pow(r, -power); }

// ---------------------------------------------------------------- table

// Which piece holds r: -1 inside the table, k for segment [x_k, x_k+1], and
// size - 1 outside.
long piece(const Tabulated& t, double r) {
    const double x = std::log(r);
    const std::size_t last = t.x.size() - 1;
    if (x < t.x[0]) return -1;
    if (x >= t.x[last]) return static_cast<long>(last);
    std::size_t lo = 0, hi = last;  // x_lo <= x < x_hi
    while (hi - lo > 1) {
        const std::size_t mid = (lo + hi) / 2;
        (t.x[mid] <= x ? lo : hi) = mid;
    }
    return static_cast<long>(lo);
}

// The spline's variable y (ln V or V) in segment k at d = ln r - x_k, and dy/dd.
double segment_y(const Tabulated& t, std::size_t k, double d) {
    return t.c0[k] + d * (t.c1[k] + d * (t.c2[k] + d * t.c3[k]));
}

double piece_value(const Tabulated& t, long k, double r) {
    if (k < 0) return power_value(t.inner_coefficient, t.inner_power, r);
    const auto s = static_cast<std::size_t>(k);
    if (s + 1 == t.x.size()) return power_value(t.outer_coefficient, t.outer_power, r);
    const double y = segment_y(t, s, std::log(r) - t.x[s]);
    return t.logarithmic ? std::exp(y) : y;
}

double piece_slope(const Tabulated& t, long k, double r) {
    if (k < 0) return -t.inner_power * power_value(t.inner_coefficient, t.inner_power, r) / r;
    const auto s = static_cast<std::size_t>(k);
    if (s + 1 == t.x.size()) return -t.outer_power * power_value(t.outer_coefficient, t.outer_power, r) / r;
    const double d = std::log(r) - t.x[s];
    const double dy = t.c1[s] + d * (2 * t.c2[s] + d * 3 * t.c3[s]);
    return (t.logarithmic ? std::exp(segment_y(t, s, d)) * dy : dy) / r;
}

// V(r) - V(r + h) within one piece, factored so that the small difference of
// the arguments comes out exactly: for a cubic in d, p(d1) - p(d2) =
// (d1 - d2) (c1 + c2 (d1 + d2) + c3 (d1^2 + d1 d2 + d2^2)), with d1 - d2 =
// -log1p(h / r); for a spline of ln V, V1 - V2 = -V1 expm1(-(y1 - y2)).
double piece_drop(const Tabulated& t, long k, double r, double h) {
    if (k < 0) return power_value(t.inner_coefficient, t.inner_power, r) * power_complement(t.inner_power, r, h);
    const auto s = static_cast<std::size_t>(k);
    if (s + 1 == t.x.size())
        return power_value(t.outer_coefficient, t.outer_power, r) * power_complement(t.outer_power, r, h);
    const double d1 = std::log(r) - t.x[s];
    const double step = std::log1p(h / r);
    const double d2 = d1 + step;
    const double dy = -step * (t.c1[s] + t.c2[s] * (d1 + d2) + t.c3[s] * (d1 * d1 + d1 * d2 + d2 * d2));
    return t.logarithmic ? -std::exp(segment_y(t, s, d1)) * std::expm1(-dy) : dy;
}

double table_drop(const Tabulated& t, double r, double h) {
    const long k1 = piece(t, r);
    if (std::isinf(h)) return piece_value(t, k1, r);
    const long k2 = piece(t, r + h);
    if (k1 == k2) return piece_drop(t, k1, r, h);
    if (k2 == k1 + 1) {
        // Split at the shared knot, each part within its piece.
        const double knot = std::exp(t.x[static_cast<std::size_t>(k1 + 1)]);
        const double first = knot > r ? piece_drop(t, k1, r, knot - r) : 0.0;
        const double second = r + h > knot ? piece_drop(t, k2, knot, r + h - knot) : 0.0;
        return first + second;
    }
    return piece_value(t, k1, r) - piece_value(t, k2, r + h);
}

std::string shown(double v) {
    std::ostringstream out;
    out << std::setprecision(3) << v;
    return out.str();
}

[[noreturn]] void reject(const std::string& what) { throw std::invalid_argument("tabulated potential: " + what); }

// The cross sections take one orbiting range: g(r) = r^3 V'(r) / 2 rising to
// a single positive peak and falling beyond it. Another positive maximum of
// g (a second well, or a barrier beyond the well) is a second range, whose
// orbits the route would not split at. g is sampled on every segment of the
// spline (beyond the table it is a power, monotonic); a maximum counts when
// it stands above the lowest g between it and the highest peak by more
// than max_relative_prominence of that peak, which leaves the wiggles of
// noise in a tabulated tail alone.
void check_one_orbiting_range(const Tabulated& t) {
    constexpr int per_segment = 16;
    std::vector<std::size_t> knots;
    std::vector<double> gs;
    for (std::size_t k = 0; k + 1 < t.x.size(); ++k)
        for (int i = 0; i < per_segment; ++i) {
            const double d = (t.x[k + 1] - t.x[k]) * i / per_segment;
            const double r = std::exp(t.x[k] + d);
            knots.push_back(i < per_segment / 2 ? k : k + 1);
            gs.push_back(0.5 * r * r * r * piece_slope(t, static_cast<long>(k), r));
        }
    const double r_last = std::exp(t.x.back());
    knots.push_back(t.x.size() - 1);
    gs.push_back(0.5 * r_last * r_last * r_last * piece_slope(t, static_cast<long>(t.x.size()) - 2, r_last));
    std::size_t top = 0;
    for (std::size_t k = 1; k < gs.size(); ++k)
        if (gs[k] > gs[top]) top = k;
    if (!(gs[top] > 0)) return;
    const double allowed = max_relative_prominence * gs[top];
    // Walking away from the peak on either side: the lowest g so far, and
    // the highest rise above it.
    const auto walk = [&](long step) {
        double lowest = gs[top];
        for (long k = static_cast<long>(top) + step; k >= 0 && k < static_cast<long>(gs.size()); k += step) {
            const double g = gs[static_cast<std::size_t>(k)];
            lowest = std::fmin(lowest, g);
            if (g > 0 && g - lowest > allowed)
                reject("V has more than one orbiting range: r^3 dV/dr / 2 peaks near r[" +
                       std::to_string(knots[top]) + "] and again near r[" +
                       std::to_string(knots[static_cast<std::size_t>(k)]) + "], rising there " +
                       shown((g - lowest) / gs[top]) +
                       " of the peak (above " + shown(max_relative_prominence) +
                       "): a second well or a barrier beyond the well, which the cross sections do not take");
        }
    };
    walk(-1);
    walk(1);
}

}  // namespace

LennardJones lorentz_berthelot(const LennardJones& i, const LennardJones& j) {
    return {std::sqrt(i.epsilon * j.epsilon), 0.5 * (i.sigma + j.sigma)};
}

Tabulated tabulate(const std::vector<double>& r, const std::vector<double>& V) {
    const std::size_t n = r.size();
    if (V.size() != n) reject("r and V differ in length");
    if (n < 4) reject("needs at least 4 points");
    for (std::size_t k = 0; k < n; ++k) {
        if (!std::isfinite(r[k]) || !(r[k] > 0)) reject("r must be finite and positive");
        if (!std::isfinite(V[k])) reject("V must be finite");
        if (k > 0 && !(r[k] > r[k - 1])) reject("r must increase strictly");
    }
    Tabulated t;
    t.x.resize(n);
    for (std::size_t k = 0; k < n; ++k) t.x[k] = std::log(r[k]);
    // Knots far closer than the rest leave the spline's slope between them
    // to the rounding of V (a difference of nearly equal values over a
    // vanishing step), which throws the curve about on either side.
    const double mean_spacing = (t.x[n - 1] - t.x[0]) / static_cast<double>(n - 1);
    for (std::size_t k = 0; k + 1 < n; ++k)
        if (!(t.x[k + 1] - t.x[k] >= min_relative_spacing * mean_spacing))
            reject("r has knots too close together: ln r[" + std::to_string(k + 1) + "] - ln r[" + std::to_string(k) +
                   "] is below " + shown(min_relative_spacing) +
                   " of the table's mean spacing in ln r");
    t.logarithmic = true;
    for (double v : V) t.logarithmic = t.logarithmic && v > 0;
    std::vector<double> y(n);
    for (std::size_t k = 0; k < n; ++k) y[k] = t.logarithmic ? std::log(V[k]) : V[k];
    // The derivative at the first of four knots of the cubic through them
    // (Lagrange), of ys over xs.
    const auto end_slope = [&](const double (&xs)[4], const double (&ys)[4]) {
        double total = 0;
        for (int i = 0; i < 4; ++i) {
            double denominator = 1, numerator = 0;
            for (int j = 0; j < 4; ++j)
                if (j != i) denominator *= xs[i] - xs[j];
            for (int j = 0; j < 4; ++j) {
                if (j == i) continue;
                double product = 1;
                for (int k = 0; k < 4; ++k)
                    if (k != i && k != j) product *= xs[0] - xs[k];
                numerator += product;
            }
            total += ys[i] * numerator / denominator;
        }
        return total;
    };
    // -d ln|V| / d ln r at an end, from the four end knots; where they differ
    // in sign, from V itself.
    const auto end_power = [&](std::size_t a, std::size_t b, std::size_t c, std::size_t d) {
        const double xs[4] = {t.x[a], t.x[b], t.x[c], t.x[d]};
        const bool same_sign = (V[a] > 0 && V[b] > 0 && V[c] > 0 && V[d] > 0) ||
                               (V[a] < 0 && V[b] < 0 && V[c] < 0 && V[d] < 0);
        if (same_sign) {
            const double ys[4] = {std::log(std::fabs(V[a])), std::log(std::fabs(V[b])), std::log(std::fabs(V[c])),
                                  std::log(std::fabs(V[d]))};
            return -end_slope(xs, ys);
        }
        const double ys[4] = {V[a], V[b], V[c], V[d]};
        return -end_slope(xs, ys) / V[a];
    };
    if (!(V[0] > 0)) reject("V must be positive and decreasing at the first point");
    t.inner_power = end_power(0, 1, 2, 3);
    if (!(t.inner_power > 0)) reject("V must be positive and decreasing at the first point");
    if (V[n - 1] == 0) reject("V must not vanish at the last point (its tail power is fitted there)");
    t.outer_power = end_power(n - 1, n - 2, n - 3, n - 4);
    if (!(t.outer_power > 0)) reject("|V| must decrease at the last point");
    t.inner_coefficient = V[0] * std::exp(t.inner_power * t.x[0]);
    t.outer_coefficient = V[n - 1] * std::exp(t.outer_power * t.x[n - 1]);
    // The spline's end slopes dy/dx follow from the powers.
    const double slope0 = t.logarithmic ? -t.inner_power : -t.inner_power * V[0];
    const double slope1 = t.logarithmic ? -t.outer_power : -t.outer_power * V[n - 1];
    // Clamped spline: the knot slopes m_k solve a diagonally dominant
    // tridiagonal system (Thomas algorithm).
    std::vector<double> h(n - 1), m(n), diag(n), upper(n, 0.0), lower(n, 0.0), rhs(n);
    for (std::size_t k = 0; k + 1 < n; ++k) h[k] = t.x[k + 1] - t.x[k];
    diag[0] = 1, rhs[0] = slope0;
    diag[n - 1] = 1, rhs[n - 1] = slope1;
    for (std::size_t k = 1; k + 1 < n; ++k) {
        lower[k] = 1 / h[k - 1];
        diag[k] = 2 / h[k - 1] + 2 / h[k];
        upper[k] = 1 / h[k];
        rhs[k] = 3 * ((y[k] - y[k - 1]) / (h[k - 1] * h[k - 1]) + (y[k + 1] - y[k]) / (h[k] * h[k]));
    }
    for (std::size_t k = 1; k < n; ++k) {
        const double factor = lower[k] / diag[k - 1];
        diag[k] -= factor * upper[k - 1];
        rhs[k] -= factor * rhs[k - 1];
    }
    m[n - 1] = rhs[n - 1] / diag[n - 1];
    for (std::size_t k = n - 1; k-- > 0;) m[k] = (rhs[k] - upper[k] * m[k + 1]) / diag[k];
    t.c0.resize(n - 1), t.c1.resize(n - 1), t.c2.resize(n - 1), t.c3.resize(n - 1);
    for (std::size_t k = 0; k + 1 < n; ++k) {
        const double delta = (y[k + 1] - y[k]) / h[k];
        t.c0[k] = y[k];
        t.c1[k] = m[k];
        t.c2[k] = (3 * delta - 2 * m[k] - m[k + 1]) / h[k];
        t.c3[k] = (m[k] + m[k + 1] - 2 * delta) / (h[k] * h[k]);
    }
    if (!std::isfinite(t.inner_coefficient) || !std::isfinite(t.outer_coefficient))
        reject("the end powers overflow; rescale r");
    check_one_orbiting_range(t);
    return t;
}

double value(const Potential& potential, double r) {
    if (const auto* lj = std::get_if<LennardJones>(&potential)) {
        const double x2 = (lj->sigma / r) * (lj->sigma / r), x6 = x2 * x2 * x2;
        return 4 * lj->epsilon * x6 * (x6 - 1);
    }
    if (const auto* ip = std::get_if<InversePower>(&potential)) return power_value(ip->kappa, ip->n, r);
    const auto& t = std::get<Tabulated>(potential);
    return piece_value(t, piece(t, r), r);
}

double slope(const Potential& potential, double r) {
    if (const auto* lj = std::get_if<LennardJones>(&potential)) {
        const double x2 = (lj->sigma / r) * (lj->sigma / r), x6 = x2 * x2 * x2;
        return -24 * lj->epsilon * x6 * (2 * x6 - 1) / r;
    }
    if (const auto* ip = std::get_if<InversePower>(&potential)) return -ip->n * power_value(ip->kappa, ip->n, r) / r;
    const auto& t = std::get<Tabulated>(potential);
    return piece_slope(t, piece(t, r), r);
}

double drop(const Potential& potential, double r, double h) {
    if (const auto* lj = std::get_if<LennardJones>(&potential)) {
        const double x2 = (lj->sigma / r) * (lj->sigma / r), x6 = x2 * x2 * x2;
        // c6 = 1 - (r / (r + h))^6 and 1 - (r / (r + h))^12 = c6 (2 - c6):
        // one logarithm and one exponential, both without cancellation.
        const double c6 = power_complement(6, r, h);
        return 4 * lj->epsilon * x6 * (x6 * (c6 * (2 - c6)) - c6);
    }
    if (const auto* ip = std::get_if<InversePower>(&potential))
        return power_value(ip->kappa, ip->n, r) * power_complement(ip->n, r, h);
    return table_drop(std::get<Tabulated>(potential), r, h);
}

double length_scale(const Potential& potential) {
    if (const auto* lj = std::get_if<LennardJones>(&potential)) return lj->sigma;
    if (const auto* ip = std::get_if<InversePower>(&potential)) return std::pow(ip->kappa, 1 / ip->n);
    return std::exp(std::get<Tabulated>(potential).x[0]);
}

}  // namespace viscora::potential
