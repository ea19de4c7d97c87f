// Converged transport coefficients: extrapolation in 1/N over nested systems.
#include "mixture/convergence.hpp"

#include <algorithm>  // std::max, std::min
#include <cmath>      // std::fabs, std::lround, std::pow
#include <limits>
#include <vector>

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

double relative(const Estimate& e, double scale) {
    if (e.error == 0) return 0;
    return e.error / std::max(std::fabs(e.value), scale);
}

}  // namespace

ConvergedTransport converged_transport(const MixtureState& s, double rtol, int max_order, SweepTables& tables,
                                       const InterruptPoll& interrupt, int threads) {
    const int vanishing = vanishing_species(s);
    DiffusionSystem diffusion;
    ViscositySystem viscous;
    std::map<int, TransportCoefficients> at;  // the coefficients of each sampled order
    ConvergedTransport out;
    for (int highest : highest_orders(max_order)) {
        report_assembling(highest);
        auto& dt = tables.diffusion[highest];
        if (!dt) dt = std::make_unique<DiffusionTables>(s, highest);
        auto& vt = tables.viscosity[highest];
        if (!vt) vt = std::make_unique<ViscosityTables>(s, highest);
        diffusion = accurate_system(s, highest, vanishing, *dt, diffusion.delta_vector.empty() ? nullptr : &diffusion,
                                    interrupt, threads);
        viscous = viscosity_system(s, highest, vanishing, *vt, viscous.beta_vector.empty() ? nullptr : &viscous,
                                   interrupt, threads);

        const std::vector<int> orders = sampled_orders(highest);
        for (int n : orders) {
            if (at.count(n) != 0) continue;
            TransportCoefficients t = transport_coefficients(s, leading_block(diffusion, n), BOLTZMANN_SI);
            t.viscosity = viscosity(s, leading_block(viscous, n), BOLTZMANN_SI);
            at.emplace(n, t);
        }
        const auto field = [&](auto get) {
            std::vector<double> f;
            for (int n : orders) f.push_back(get(at.at(n)));
            return limit_of(orders, f);
        };
        const Estimate d12 = field([](const TransportCoefficients& t) { return t.D12; });
        const Estimate dt_ = field([](const TransportCoefficients& t) { return t.D_T; });
        const Estimate kt = field([](const TransportCoefficients& t) { return t.k_T; });
        const Estimate at_ = field([](const TransportCoefficients& t) { return t.alpha_T; });
        const Estimate lambda = field([](const TransportCoefficients& t) { return t.thermal_conductivity; });
        const Estimate eta = field([](const TransportCoefficients& t) { return *t.viscosity; });

        out.value = {highest, d12.value, dt_.value, kt.value, at_.value, lambda.value, eta.value};
        // Thermal diffusion vanishes for identical species: its errors are
        // then relative to 1e-12 of its natural scale.
        const double pair = s.x1 * s.x2;
        out.errors = {relative(d12, 0), relative(dt_, 1e-12 * pair * std::fabs(d12.value)), relative(kt, 1e-12 * pair),
                      relative(at_, 1e-12), relative(lambda, 0), relative(eta, 0)};
        const TransportErrors& e = out.errors;
        out.reached = std::max({e.D12, e.D_T, e.k_T, e.alpha_T, e.thermal_conductivity, e.viscosity});
        out.met = out.reached <= rtol;
        report_reached(out.reached, highest);
        if (out.met) break;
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
