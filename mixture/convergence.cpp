// Converged transport coefficients: extrapolation over nested systems.
#include "mixture/convergence.hpp"

#include <algorithm>  // std::max, std::min
#include <cmath>      // std::fabs, std::lround, std::pow
#include <limits>
#include <vector>

#include "mixture/extrapolation.hpp"
#include "mixture/parallel.hpp"
#include "mixture/progress.hpp"

namespace viscora {

namespace {

// The highest orders tried, about sqrt(2) apart, then max_order itself.
std::vector<int> highest_orders(int max_order) {
    std::vector<int> out;
    for (int n : {24, 34, 48, 68, 96, 136, 192, 272, 384})
        if (n < max_order) out.push_back(n);
    out.push_back(max_order);
    return out;
}

// The previous estimate, which the multicomponent runs still take: the
// polynomial in 1/N through N_hi 2^(-j/2), or the value at N_hi.
// N_hi 2^(-j/2), j = 0 .. 6, rounded, distinct and >= 1, highest first.
std::vector<int> sampled_orders(int highest) {
    std::vector<int> out;
    for (int j = 0; j <= 6; ++j) {
        const int n = static_cast<int>(std::lround(highest * std::pow(2.0, -0.5 * j)));
        if (n >= 1 && (out.empty() || n < out.back())) out.push_back(n);
    }
    return out;
}

// The value at h = 0 of the polynomial through (1 / N_i, f_i).
double extrapolated(const std::vector<int>& orders, const std::vector<double>& f, std::size_t first,
                    std::size_t count) {
    std::vector<double> p(f.begin() + static_cast<long>(first), f.begin() + static_cast<long>(first + count));
    std::vector<double> h(count);
    for (std::size_t i = 0; i < count; ++i) h[i] = 1.0 / orders[first + i];
    for (std::size_t k = 1; k < count; ++k)
        for (std::size_t i = 0; i + k < count; ++i) p[i] = (h[i + k] * p[i] - h[i] * p[i + 1]) / (h[i + k] - h[i]);
    return p[0];
}

struct Estimate {
    double value, error;
};

// The limit of f over `orders` (highest first) and its absolute error.
Estimate limit_of(const std::vector<int>& orders, const std::vector<double>& f) {
    const std::size_t m = f.size();
    double largest = 0;
    for (double v : f) largest = std::max(largest, std::fabs(v));
    // The extrapolation amplifies the rounding of the values by less than 100
    // for these nodes.
    const double noise = 128 * std::numeric_limits<double>::epsilon() * largest;
    if (m < 3) return {f[0], m < 2 ? largest : std::fabs(f[0] - f[1]) + noise};
    const std::size_t k = m - 1;  // points of the estimate
    const double best = extrapolated(orders, f, 0, k);
    const double shifted = extrapolated(orders, f, 1, k);
    const double lower = extrapolated(orders, f, 0, k - 1);
    const Estimate polynomial{best, std::max(std::fabs(best - shifted), std::fabs(best - lower)) + noise};
    // A sequence that converges faster than any power (most mixtures of
    // comparable masses) is best taken as it stands: its last step, twice,
    // bounds what is left. The smaller of the two stated errors wins.
    const Estimate last{f[0], 2 * std::fabs(f[0] - f[1]) + noise};
    return last.error < polynomial.error ? last : polynomial;
}

// Identical species (equal masses and every diameter equal), or mirror
// images at equal mole fractions: thermal diffusion vanishes by symmetry.
bool thermal_diffusion_vanishes(const MixtureState& s) {
    const bool same = s.m1() == s.m2() && s.sigma1 == s.sigma2;
    return same && (s.sigma12 == s.sigma1 || s.x1 == s.x2);
}

double relative(const Extrapolated& e, double scale) {
    if (e.error == 0) return 0;
    return e.error / std::max(std::fabs(e.value), scale);
}

}  // namespace

ConvergedTransport converged_transport(const MixtureState& s, double rtol, int max_order, SweepTables& tables,
                                       const InterruptPoll& interrupt, int threads) {
    const int vanishing = vanishing_species(s);
    const bool symmetric = thermal_diffusion_vanishes(s);
    DiffusionSystem diffusion;
    ViscositySystem viscous;
    std::map<int, TransportCoefficients> at;  // the coefficients of each sampled order
    ConvergedTransport out;
    const std::vector<int> ladder = highest_orders(max_order);
    double previous_reached = 0;
    for (std::size_t rung = 0; rung < ladder.size(); ++rung) {
        const int highest = ladder[rung];
        report_assembling(highest);
        auto& dt = tables.diffusion[highest];
        if (!dt) dt = std::make_unique<DiffusionTables>(s, highest);
        auto& vt = tables.viscosity[highest];
        if (!vt) vt = std::make_unique<ViscosityTables>(s, highest);
        diffusion = accurate_system(s, highest, vanishing, *dt, diffusion.delta_vector.empty() ? nullptr : &diffusion,
                                    interrupt, threads);
        viscous = viscosity_system(s, highest, vanishing, *vt, viscous.beta_vector.empty() ? nullptr : &viscous,
                                   interrupt, threads);

        // Every order the estimate reads, solved side by side (each solve
        // is one thread's; the results do not depend on the count).
        std::vector<int> missing;
        for (int n : extrapolation_orders(highest))
            if (at.count(n) == 0) missing.push_back(n);
        std::vector<TransportCoefficients> solved(missing.size());
        parallel_for_interruptible(static_cast<long>(missing.size()), team_size(threads, accurate_work(highest)),
                                   interrupt, [&](long k, int) {
                                       const int n = missing[static_cast<std::size_t>(k)];
                                       TransportCoefficients t =
                                           transport_coefficients(s, leading_block(diffusion, n), BOLTZMANN_SI);
                                       t.viscosity = viscosity(s, leading_block(viscous, n), BOLTZMANN_SI);
                                       solved[static_cast<std::size_t>(k)] = t;
                                   });
        for (std::size_t k = 0; k < missing.size(); ++k) at.emplace(missing[k], solved[k]);
        // The solve is within a few units of 2^-53 of the rounded system's
        // solution, and that of its entries' rounding: relative to a
        // coefficient's natural scale, which for thermal diffusion is not
        // its value (nearly identical species cancel it).
        const double pair = s.x1 * s.x2;
        const double d12_scale = std::fabs(at.rbegin()->second.D12);
        const auto field = [&](auto get, double scale) {
            std::vector<int> orders;
            std::vector<double> f, rounding;
            for (const auto& [n, t] : at) {
                orders.push_back(n);
                f.push_back(get(t));
                rounding.push_back(64 * std::numeric_limits<double>::epsilon() * std::max(std::fabs(f.back()), scale));
            }
            return extrapolate(orders, f, rounding, highest);
        };
        const Extrapolated d12 = field([](const TransportCoefficients& t) { return t.D12; }, 0);
        Extrapolated dt_ = field([](const TransportCoefficients& t) { return t.D_T; }, pair * d12_scale);
        Extrapolated kt = field([](const TransportCoefficients& t) { return t.k_T; }, pair);
        Extrapolated at_ = field([](const TransportCoefficients& t) { return t.alpha_T; }, 1);
        const Extrapolated lambda = field([](const TransportCoefficients& t) { return t.thermal_conductivity; }, 0);
        const Extrapolated eta = field([](const TransportCoefficients& t) { return *t.viscosity; }, 0);
        if (symmetric) dt_ = kt = at_ = Extrapolated{};  // exactly 0

        out.value = {highest, d12.value, dt_.value, kt.value, at_.value, lambda.value, eta.value};
        // Thermal diffusion vanishes in the limit of one species: its errors
        // are then relative to 1e-12 of its natural scale.
        out.errors = {relative(d12, 0), relative(dt_, 1e-12 * pair * std::fabs(d12.value)), relative(kt, 1e-12 * pair),
                      relative(at_, 1e-12), relative(lambda, 0), relative(eta, 0)};
        const TransportErrors& e = out.errors;
        out.reached = std::max({e.D12, e.D_T, e.k_T, e.alpha_T, e.thermal_conductivity, e.viscosity});
        out.met = out.reached <= rtol;
        report_reached(out.reached, highest);
        if (out.met) break;
        // Rounding, most of the error and alone above rtol, in every field
        // still short of it: no higher order can help.
        const auto stuck = [&](const Extrapolated& x, double relative_error, double scale) {
            return relative_error <= rtol ||
                   (2 * x.rounding >= x.error && relative(Extrapolated{x.value, x.rounding}, scale) > rtol);
        };
        if (stuck(d12, e.D12, 0) && stuck(dt_, e.D_T, 1e-12 * pair * std::fabs(d12.value)) &&
            stuck(kt, e.k_T, 1e-12 * pair) && stuck(at_, e.alpha_T, 1e-12) &&
            stuck(lambda, e.thermal_conductivity, 0) && stuck(eta, e.viscosity, 0))
            break;
        // From 68 on, where the errors fall steadily, a rung whose error
        // would still be ten times rtol at the rate of the last one is
        // skipped: its tables and solves would buy nothing.
        if (highest >= 68 && previous_reached > out.reached && rung + 2 < ladder.size() &&
            out.reached * out.reached / previous_reached > 10 * rtol)
            ++rung;
        previous_reached = out.reached;
    }
    return out;
}

std::vector<int> convergence_highest_orders(int max_order) { return highest_orders(max_order); }
std::vector<int> convergence_sampled_orders(int highest) { return sampled_orders(highest); }
LimitEstimate limit_estimate(const std::vector<int>& orders, const std::vector<double>& values) {
    const Estimate e = limit_of(orders, values);
    return {e.value, e.error};
}

}  // namespace viscora
