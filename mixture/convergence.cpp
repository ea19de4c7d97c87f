// Converged transport coefficients: extrapolation over nested systems.
#include "mixture/convergence.hpp"

#include <algorithm>  // std::max, std::max_element
#include <cmath>      // std::fabs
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
std::vector<int> convergence_sampled_orders(int highest) { return extrapolation_orders(highest); }
LimitEstimate limit_estimate(const std::vector<int>& orders, const std::vector<double>& values) {
    std::vector<double> rounding;
    for (double v : values) rounding.push_back(64 * std::numeric_limits<double>::epsilon() * std::fabs(v));
    const Extrapolated e = extrapolate(orders, values, rounding, *std::max_element(orders.begin(), orders.end()));
    return {e.value, e.error};
}

}  // namespace viscora
