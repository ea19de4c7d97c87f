#include "mixture/cross_sections.hpp"

#include <algorithm>  // std::sort, std::max
#include <cmath>      // std::sin, std::log1p, std::expm1, std::exp, std::sqrt, std::pow
#include <stdexcept>  // std::runtime_error
#include <string>

#include "mixture/fejer.hpp"
#include "mixture/parallel.hpp"
#include "mixture/tanh_sinh.hpp"

namespace viscora::cross_sections {

void angular_weights(const Angle& angle, int L, double* out) {
    const double sh = std::sin(angle.half), ch = std::sin(angle.complement);
    const double s2 = sh * sh, c2 = ch * ch;  // sin^2(chi/2), cos^2(chi/2)
    // (1 - cos chi)^m = (2 s2)^m: positive factors only.
    double power = 1;
    for (int m = 1; m <= L; ++m) out[L + m - 1] = power *= 2 * s2;
    if (s2 <= 0.5) {
        // cos chi = 1 - 2 s2 in [0, 1].
        const double base = std::log1p(-2 * s2);
        for (int l = 1; l <= L; ++l) out[l - 1] = -std::expm1(l * base);
        return;
    }
    // cos chi = -(1 - 2 c2), 1 - 2 c2 in [0, 1).
    const double base = std::log1p(-2 * c2);
    for (int l = 1; l <= L; ++l) out[l - 1] = l % 2 == 0 ? -std::expm1(l * base) : 1 + std::exp(l * base);
}

Result cross_sections(const Potential& potential, const Orbiting& critical, double E, int L,
                      const Options& options) {
    constexpr double two_pi = 6.283185307179586;
    // The split points: the orbit (or the barrier peak's impact parameter)
    // and the core's radius.
    std::vector<double> points;
    double orbit = -1;  // the orbiting impact parameter, where chi diverges
    if (critical.energy > 0) {
        if (E < critical.energy) {
            orbit = deflection::orbit(potential, critical, E).b;
            points.push_back(orbit);
        } else {
            // Just above E_c the closest approach jumps, near b_j, from
            // inside the peak of g to beyond it, and chi dips there: b_j is
            // the impact parameter whose turning point is that peak. The
            // jump sharpens as F = 1 - E_c/E -> 0; points at geometrically
            // growing distances from b_j resolve it at every scale, down to
            // 1e-10 (a narrower dip holds less than that of Q).
            const double rp = critical.peak_r, F = 1 - critical.energy / E;
            const double bj = rp * std::sqrt(1 - potential::value(potential, rp) / E);
            points.push_back(bj);
            // Points nearer than a tenth of the tolerance resolve parts of Q
            // below it.
            for (double d = std::max({0.25 * F * F, 1e-10, 0.1 * options.tolerance}); d < 0.3; d *= 4)
                points.push_back(bj * (1 - d)), points.push_back(bj * (1 + d));
        }
    }
    points.push_back(deflection::closest_approach(potential, critical, 0.0, E));
    std::sort(points.begin(), points.end());
    // Points that coincide in double would make empty pieces.
    std::vector<double> kept;
    for (double b : points)
        if (kept.empty() || b - kept.back() > 1e-14 * b) kept.push_back(b);
    points = kept;

    const int width = 2 * L;
    Result result{{}, {}, 0, true, 0, 0.0};
    std::vector<double> weights(static_cast<std::size_t>(width)), part(weights), total(weights);
    const auto accumulate = [&](double b, double jacobian, double* out) {
        // Each deflection is a stopping point: one energy's sections can take
        // seconds.
        if (loop_interrupted()) throw Interrupted{};
        if (++result.deflections > options.max_deflections)
            throw std::runtime_error("cross sections: more than " + std::to_string(options.max_deflections) +
                                     " deflections at one collision energy without meeting the tolerance; the "
                                     "potential has features the integration does not resolve");
        const Angle angle = deflection::deflection(potential, critical, b, E, options.angle);
        angular_weights(angle, L, weights.data());
        for (int k = 0; k < width; ++k) out[k] += two_pi * b * jacobian * weights[static_cast<std::size_t>(k)];
    };
    const auto add = [&](const quadrature::Convergence& c) {
        result.level = std::max(result.level, c.level);
        result.converged = result.converged && c.converged;
        result.error = std::max(result.error, c.change);
        for (std::size_t k = 0; k < part.size(); ++k) total[k] += part[k];
    };
    // A piece that does not end at the orbit is smooth inside (its features
    // sit at its ends, at distances resolved by the split points): Fejér's
    // rule first, with tanh-sinh where it does not converge. Its error
    // estimate e stands as a change sqrt(e), as tanh-sinh's leaves about
    // the square of its change.
    const auto integrate = [&](const auto& integrand, double a, double c, bool smooth) {
        if (smooth) {
            double error = 0;
            long evaluations = 0;
            const bool converged =
                quadrature::fejer(integrand, a, c, width, options.tolerance, part.data(), evaluations, error);
            if (converged) return quadrature::Convergence{0, true, std::sqrt(error)};
        }
        return quadrature::tanh_sinh(integrand, a, c, width, options.tolerance, options.max_level, part.data());
    };
    double start = 0;
    for (double end : points) {
        add(integrate([&](double b, double* out) { accumulate(b, 1.0, out); }, start, end,
                      start != orbit && end != orbit));
        start = end;
    }
    // b = start / w: db = start dw / w^2. Below w = 1e-30 the integrand, of
    // order w^(2n - 3) for a tail r^-n with n > 2, is far below any sum.
    add(integrate(
        [&](double w, double* out) {
            if (w > 1e-30) accumulate(start / w, start / (w * w), out);
        },
        0.0, 1.0, start != orbit));
    result.Q.assign(total.begin(), total.begin() + L);
    result.Y.assign(total.begin() + L, total.end());
    return result;
}

}  // namespace viscora::cross_sections

namespace viscora::cross_sections {

namespace {

// The kept entry that serves energy E at these tolerances and order, if any.
const SectionCache::Entry* kept(const SectionCache& cache, double E, int L, const Options& options) {
    auto it = cache.by_energy.lower_bound(E * (1 - 1e-13));
    for (; it != cache.by_energy.end() && it->first <= E * (1 + 1e-13); ++it) {
        const SectionCache::Entry& e = it->second;
        if (static_cast<int>(e.result.Q.size()) >= L && e.tolerance <= options.tolerance &&
            e.angle_tolerance <= options.angle.tolerance)
            return &e;
    }
    return nullptr;
}

}  // namespace

Table table(const Potential& potential, const Orbiting& critical, const energy::Rule& rule, double kT, double sigma,
            int L, const Options& options, int threads, const InterruptPoll& interrupt, SectionCache* cache) {
    const long nodes = static_cast<long>(rule.s.size());
    const std::size_t width = static_cast<std::size_t>(L);
    Table out{{L, std::vector<double>(rule.s.size() * width), std::vector<double>(rule.s.size() * width)}, true, 0, 0.0, {}};
    std::vector<double> errors(rule.s.size());
    const double unit = 1 / (6.283185307179586 * sigma * sigma);
    // A node's share of the moments: its largest w_j s_j^r over the largest
    // of any node, r <= 2L. Its sections need only the tolerance over that
    // share^(2/3) (up to 1e-2), which leaves its part of the error, about
    // the change^1.5, within that of a node of full share at the tolerance:
    // the rule's nodes crowd towards s = 0 and the
    // critical energy, where the cross sections cost the most and weigh
    // least (down to 1e-16 of the largest node just above E_c).
    std::vector<double> share(rule.s.size(), 0.0);
    for (int r = 0; r <= 2 * L; ++r) {
        double top = -INFINITY;
        std::vector<double> logs(rule.s.size());
        for (std::size_t j = 0; j < rule.s.size(); ++j) {
            logs[j] = rule.w[j] > 0 ? std::log(rule.w[j]) + r * std::log(rule.s[j]) : -INFINITY;
            top = std::max(top, logs[j]);
        }
        for (std::size_t j = 0; j < rule.s.size(); ++j) share[j] = std::max(share[j], std::exp(logs[j] - top));
    }
    // Each node is computed whole by one thread: the table does not depend on
    // the threads.
    std::vector<char> node_converged(rule.s.size(), 1);
    std::vector<long> node_deflections(rule.s.size(), 0);
    std::vector<Options> node_options(rule.s.size(), options);
    // The deflections' error is about the square of their tolerance: over
    // share^(1/2) leaves a node's part the same (up to 1e-4).
    for (std::size_t j = 0; j < rule.s.size(); ++j)
        if (share[j] > 0) {
            node_options[j].tolerance =
                std::min(std::max(options.tolerance, 1e-2), options.tolerance / std::cbrt(share[j] * share[j]));
            node_options[j].angle.tolerance = std::min(std::max(options.angle.tolerance, 1e-4),
                                                       options.angle.tolerance / std::sqrt(share[j]));
        }
    // Kept sections first (read before the threads start), then the rest;
    // new ones are kept after (in node order).
    std::vector<const SectionCache::Entry*> from_cache(rule.s.size(), nullptr);
    std::vector<Result> computed(rule.s.size());
    if (cache)
        for (std::size_t j = 0; j < rule.s.size(); ++j) from_cache[j] = kept(*cache, rule.s[j] * kT, L, node_options[j]);
    parallel_for_interruptible(nodes, team_size(threads), interrupt, [&](long j, int) {
        const auto at = static_cast<std::size_t>(j);
        if (from_cache[at] == nullptr) computed[at] = cross_sections(potential, critical, rule.s[at] * kT, L, node_options[at]);
        const Result& r = from_cache[at] ? from_cache[at]->result : computed[at];
        node_converged[at] = r.converged ? 1 : 0;
        node_deflections[at] = from_cache[at] ? 0 : r.deflections;
        errors[at] = r.error;
        for (std::size_t k = 0; k < width; ++k) {
            out.sections.f[at * width + k] = r.Q[k] * unit;
            out.sections.y[at * width + k] = r.Y[k] * unit;
        }
    });
    if (cache)
        for (std::size_t j = 0; j < rule.s.size(); ++j) {
            if (from_cache[j]) {
                ++cache->hits;
                continue;
            }
            cache->by_energy[rule.s[j] * kT] = {std::move(computed[j]), node_options[j].tolerance,
                                                node_options[j].angle.tolerance};
        }
    bool converged = true;
    long deflections = 0;
    for (std::size_t j = 0; j < rule.s.size(); ++j) {
        converged = converged && node_converged[j] != 0;
        deflections += node_deflections[j];
    }
    for (int l = 0; l < L; ++l)
        for (int power = 0; power <= 2 * L; ++power) {
            double weighted = 0, total = 0;
            for (std::size_t j = 0; j < rule.s.size(); ++j) {
                const double m = rule.w[j] * std::pow(rule.s[j], power) * out.sections.f[j * width + static_cast<std::size_t>(l)];
                weighted += m * errors[j];
                total += m;
            }
            if (total > 0) out.error = std::max(out.error, weighted / total);
        }
    // After a converged level the error is far below the last change: its
    // square for tanh-sinh away from singular ends, but near orbiting (its
    // logarithmic end) up to 20 times more; change^1.5 covered the error
    // against tolerances 1e-9 at E* = 0.05 to 15 and fell short by 1.4 at
    // one node of a table at T* = 1.4 (tolerance 1e-6): 3 change^1.5, and
    // 100 angle.tolerance^2 for the deflections' own. Where a piece did not
    // converge, the change itself.
    out.node_error.resize(rule.s.size());
    for (std::size_t j = 0; j < rule.s.size(); ++j) {
        const double angles = 100 * node_options[j].angle.tolerance * node_options[j].angle.tolerance;
        out.node_error[j] = converged ? 3 * errors[j] * std::sqrt(errors[j]) + angles : errors[j];
    }
    out.converged = converged;
    out.deflections = deflections;
    return out;
}

}  // namespace viscora::cross_sections
