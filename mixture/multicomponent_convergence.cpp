// Converged multicomponent coefficients: extrapolation of every component.
#include "mixture/multicomponent_convergence.hpp"

#include <algorithm>  // std::max
#include <cmath>      // std::fabs, std::isfinite, std::isnan
#include <limits>
#include <vector>

#include "mixture/constants.hpp"
#include "mixture/convergence.hpp"  // convergence_highest_orders, convergence_sampled_orders, limit_estimate

namespace viscora {

namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// The limit and relative error of one component, sampled at `orders`:
// relative to the larger of its value and `floor`.
struct Component {
    double value, error;
};
Component component(const std::vector<int>& orders, const std::vector<double>& values, double floor) {
    for (double v : values)
        if (!std::isfinite(v)) return {values.front(), nan};
    const LimitEstimate e = limit_estimate(orders, values);
    const double scale = std::max(std::fabs(e.value), floor);
    return {e.value, e.error == 0 ? 0.0 : e.error / scale};
}

double largest_finite(const std::vector<double>& v) {
    double m = 0;
    for (double x : v)
        if (std::isfinite(x)) m = std::max(m, std::fabs(x));
    return m;
}

}  // namespace

ConvergedMulticomponent converged_multicomponent(const MulticomponentState& s, int divided, double rtol,
                                                 int max_order, MulticomponentSweepTables& tables,
                                                 const InterruptPoll& interrupt, int threads) {
    const int r = reference_species(s);
    MulticomponentDiffusionSystem diffusion;
    MulticomponentViscositySystem viscous;
    bool first = true;
    bool viscosity_met = false;
    double viscosity_value = 0, viscosity_error = 0;
    std::map<int, MulticomponentCoefficients> at;
    ConvergedMulticomponent out;
    for (int highest : convergence_highest_orders(max_order)) {
        auto& t = tables[highest];
        if (!t) t = std::make_unique<MulticomponentTables>(s.masses, highest, s.model);
        diffusion = multicomponent_diffusion_system(s, highest, r, divided, *t, first ? nullptr : &diffusion,
                                                    interrupt, threads);
        // The viscosity, whose system costs the most (K (K - 1) prime sums per
        // entry of a species' own block), usually converges first: once its
        // error is within rtol its system is not grown further, and its value
        // and error are those of that highest order.
        if (!viscosity_met)
            viscous = multicomponent_viscosity_system(s, highest, divided, *t, first ? nullptr : &viscous,
                                                      interrupt, threads);
        first = false;
        const std::vector<int> orders = convergence_sampled_orders(highest);
        for (int n : orders) {
            if (at.count(n) != 0) continue;
            if (viscosity_met) {
                at.emplace(n, multicomponent_coefficients(s, leading_block(diffusion, n), nullptr, BOLTZMANN_SI));
                continue;
            }
            const MulticomponentViscositySystem v = leading_block(viscous, n);
            at.emplace(n, multicomponent_coefficients(s, leading_block(diffusion, n), &v, BOLTZMANN_SI));
        }

        // Every component of a field: its limit, and its error into `errors`.
        double reached = 0;
        const auto field = [&](std::vector<double> MulticomponentCoefficients::*member, const std::vector<double>& floors,
                               MulticomponentCoefficients& value, MulticomponentCoefficients& errors) {
            const std::size_t size = (at.at(orders.front()).*member).size();
            (value.*member).assign(size, 0.0);
            (errors.*member).assign(size, 0.0);
            for (std::size_t k = 0; k < size; ++k) {
                std::vector<double> f;
                for (int n : orders) f.push_back((at.at(n).*member)[k]);
                const Component c = component(orders, f, floors[k]);
                (value.*member)[k] = c.value;
                (errors.*member)[k] = c.error;
                if (!std::isnan(c.error)) reached = std::max(reached, c.error);
            }
        };
        const auto scalar = [&](double MulticomponentCoefficients::*member, MulticomponentCoefficients& value,
                                MulticomponentCoefficients& errors) {
            std::vector<double> f;
            for (int n : orders) f.push_back(at.at(n).*member);
            const Component c = component(orders, f, 0.0);
            value.*member = c.value;
            errors.*member = c.error;
            if (!std::isnan(c.error)) reached = std::max(reached, c.error);
        };
        const MulticomponentCoefficients& top = at.at(orders.front());
        const std::size_t K = s.size();
        const std::vector<double> zero(K * K, 0.0);
        const std::vector<double> fick(K * K, 1e-12 * largest_finite(top.diffusion_matrix));
        const std::vector<double> ch(K * K, 1e-12 * largest_finite(top.multicomponent_diffusion));
        std::vector<double> ratio(K), flux(K);
        const double ms = largest_finite(top.maxwell_stefan);
        for (std::size_t i = 0; i < K; ++i) {
            const double natural = s.mole_fracs[i] * (1 - s.mole_fracs[i]);
            ratio[i] = 1e-12 * natural;
            flux[i] = 1e-12 * natural * s.n * s.masses[i] * ms;
        }
        MulticomponentCoefficients value, errors;
        value.order = errors.order = highest;
        value.K = errors.K = static_cast<int>(K);
        field(&MulticomponentCoefficients::maxwell_stefan, zero, value, errors);
        field(&MulticomponentCoefficients::diffusion_matrix, fick, value, errors);
        field(&MulticomponentCoefficients::multicomponent_diffusion, ch, value, errors);
        field(&MulticomponentCoefficients::thermal_diffusion_ratios, ratio, value, errors);
        field(&MulticomponentCoefficients::thermal_diffusion, flux, value, errors);
        scalar(&MulticomponentCoefficients::thermal_conductivity, value, errors);
        scalar(&MulticomponentCoefficients::thermal_conductivity_zero_forces, value, errors);
        if (!viscosity_met) {
            scalar(&MulticomponentCoefficients::viscosity, value, errors);
            viscosity_value = value.viscosity;
            viscosity_error = errors.viscosity;
            viscosity_met = viscosity_error <= rtol;
        } else {
            value.viscosity = viscosity_value;
            errors.viscosity = viscosity_error;
            reached = std::max(reached, viscosity_error);
        }
        out.value = std::move(value);
        out.errors = std::move(errors);
        out.reached = reached;
        out.met = reached <= rtol;
        if (out.met) break;
    }
    return out;
}

}  // namespace viscora
