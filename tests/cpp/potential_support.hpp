#pragma once
// Set-ups of the potential route shared by its tests and benchmarks: sampled
// potentials, separable sections with their closed forms, the reduced
// Lennard-Jones pair's cross sections on a composite rule, and the published
// fit of its collision integrals. Plain C++ (no test framework), so that the
// benchmarks can use it too.

#include <cmath>
#include <vector>

#include "mixture/cross_sections.hpp"
#include "mixture/deflection.hpp"
#include "mixture/energy_brackets.hpp"
#include "mixture/potential.hpp"

namespace viscora::testing {

// count points from first to last, evenly spaced in ln r.
inline std::vector<double> geometric(double first, double last, int count) {
    std::vector<double> out;
    for (int k = 0; k < count; ++k) out.push_back(first * std::pow(last / first, k / (count - 1.0)));
    return out;
}

// The table of a potential's values at r.
inline potential::Potential sampled(const potential::Potential& exact, const std::vector<double>& r) {
    std::vector<double> V;
    for (double x : r) V.push_back(potential::value(exact, x));
    return potential::tabulate(r, V);
}

// Sections of a separable model: f_l(s) = f_l s^(a-2) / G(a), y_m likewise,
// so that integral e^-s s^(r+1) f_l(s) ds = f_l (a)_r.
inline energy::Sections separable(const energy::Rule& rule, int L, double a, const std::vector<double>& f,
                                  const std::vector<double>& y) {
    energy::Sections out{L, {}, {}};
    for (double s : rule.s) {
        const double scale = std::pow(s, a - 2) / std::tgamma(a);
        for (int l = 0; l < L; ++l) {
            out.f.push_back(f[static_cast<std::size_t>(l)] * scale);
            out.y.push_back(y[static_cast<std::size_t>(l)] * scale);
        }
    }
    return out;
}

// The angular factors f_l and y_m, l, m = 1 .. L, of rigid spheres:
// 1/2 for odd l and l / (2 (l + 1)) for even l; 2^(m-1) / (m + 1).
inline std::vector<double> rigid_f(int L) {
    std::vector<double> f;
    for (int l = 1; l <= L; ++l) f.push_back(l % 2 != 0 ? 0.5 : l / (2.0 * (l + 1)));
    return f;
}
inline std::vector<double> rigid_y(int L) {
    std::vector<double> y;
    for (int m = 1; m <= L; ++m) y.push_back(std::ldexp(1.0, m - 1) / (m + 1));
    return y;
}

// Entries of a bracket matrix scale like sqrt(|H(p,p) H(q,q)|): the largest
// miss against exact(p, q) in that norm, over p, q = first .. N.
template <class Exact>
double worst_miss(const energy::Matrix& got, Exact&& exact, int first = 1) {
    double worst = 0;
    for (int p = first; p <= got.N; ++p)
        for (int q = first; q <= got.N; ++q) {
            const double want = exact(p, q);
            const double norm = std::fmax(std::sqrt(std::fabs(got(p, p) * got(q, q))), std::fabs(want));
            worst = std::fmax(worst, std::fabs(got(p, q) - want) / norm);
        }
    return worst;
}

// An inverse power V = r^-n (kappa = 1) sampled at 24 knots over 0.4 .. 4,
// through the whole route (spline, deflection, cross sections at every node
// of a 24-node rule at level 2), and the separable model it is: Q^(l)(E) =
// Q^(l)(kT) (E/kT)^(-2/n) exactly.
struct InversePowerRoute {
    energy::Rule rule;
    deflection::Orbiting critical;  // of the table
    cross_sections::Table route;
    energy::Sections closed;
};

inline InversePowerRoute inverse_power_route(double n, double kT, int L) {
    const double pi = 3.141592653589793;
    const potential::Potential exact = potential::InversePower{1.0, n};
    const potential::Potential table = sampled(exact, geometric(0.4, 4.0, 24));
    InversePowerRoute out{energy::composite_rule(24, 2), deflection::orbiting(table), {}, {}};
    out.route = cross_sections::table(table, out.critical, out.rule, kT, 1.0, L);
    const auto at_kT = cross_sections::cross_sections(exact, deflection::orbiting(exact), kT, L);
    std::vector<double> f, y;
    for (int l = 0; l < L; ++l) {
        f.push_back(at_kT.Q[static_cast<std::size_t>(l)] / (2 * pi) * std::tgamma(2 - 2 / n));
        y.push_back(at_kT.Y[static_cast<std::size_t>(l)] / (2 * pi) * std::tgamma(2 - 2 / n));
    }
    out.closed = separable(out.rule, L, 2 - 2 / n, f, y);
    return out;
}

// The Lennard-Jones 12-6 pair in reduced units (epsilon = sigma = 1).
inline potential::Potential reduced_lennard_jones() { return potential::LennardJones{1.0, 1.0}; }

// A rule and its cross-section tolerances: Gauss-Laguerre nodes, the
// tanh-sinh level below the orbiting energy, between levels (per order l)
// and of the deflection angle.
struct Setting {
    int laguerre, level;
    double section_tolerance, angle_tolerance;
};

// The reduced Lennard-Jones pair's sections f_l, y_m, l, m = 1 .. L, at
// reduced temperature T on the composite rule of a setting, split at the
// orbiting energy, with the rule's coarse weights for its error estimates.
struct LennardJonesRun {
    energy::Rule rule;
    std::vector<double> coarse;
    cross_sections::Table table;
};

inline LennardJonesRun lennard_jones_run(double T, int L, const Setting& s,
                                         cross_sections::SectionCache* cache = nullptr) {
    const potential::Potential lj = reduced_lennard_jones();
    const auto critical = deflection::orbiting(lj);
    cross_sections::Options options;
    options.tolerance = s.section_tolerance;
    options.angle.tolerance = s.angle_tolerance;
    LennardJonesRun run{energy::composite_rule(s.laguerre, s.level, critical.energy / T),
                        energy::coarse_weights(s.laguerre, s.level, critical.energy / T), {}};
    run.table = cross_sections::table(lj, critical, run.rule, T, 1.0, L, options, 0, {}, cache);
    return run;
}

// The Neufeld–Janzen–Aziz fits (J. Chem. Phys. 57, 1100 (1972)) of the
// Lennard-Jones reduced collision integrals, stated to reproduce the tables
// they were fitted to within about 0.1 % over 0.3 <= T* <= 100.
inline double nja_omega11(double T) {
    return 1.06036 / std::pow(T, 0.15610) + 0.19300 / std::exp(0.47635 * T) + 1.03587 / std::exp(1.52996 * T) +
           1.76474 / std::exp(3.89411 * T);
}
inline double nja_omega22(double T) {
    return 1.16145 / std::pow(T, 0.14874) + 0.52487 / std::exp(0.77320 * T) + 2.16178 / std::exp(2.43787 * T) -
           6.435e-4 * std::pow(T, 0.14874) * std::sin(18.0323 * std::pow(T, -0.76830) - 7.27371);
}

// Omega^(l,s)* = integral e^-s s^(s+1) Q^(l)(s kT) ds / ((s+1)! Q_rs^(l)),
// Q_rs^(1) = pi sigma^2, Q_rs^(2) = (2/3) pi sigma^2, from sections with
// sigma = 1 and L >= 2 (f_l = Q^(l) / (2 pi)).
struct ReducedOmegas {
    double omega11, omega22;
};

inline ReducedOmegas reduced_omegas(const energy::Rule& rule, const energy::Sections& sections) {
    ReducedOmegas out{0, 0};
    const auto L = static_cast<std::size_t>(sections.L);
    for (std::size_t j = 0; j < rule.s.size(); ++j) {
        const double s = rule.s[j], w = rule.w[j];
        out.omega11 += w * s * sections.f[j * L];
        out.omega22 += w * s * s * sections.f[j * L + 1] / 2;
    }
    return out;
}

}  // namespace viscora::testing
