// Converged transport coefficients: extrapolation in 1/N over nested systems.
#include "mixture/convergence.hpp"

#include <algorithm>  // std::max
#include <array>
#include <cmath>      // std::fabs, std::lround, std::pow
#include <limits>
#include <map>
#include <memory>  // std::make_unique
#include <vector>

#include "mixture/progress.hpp"
#include "mixture/transport.hpp"  // read_fields, needs, vanishing_species

namespace viscora {

std::vector<int> highest_orders(int max_order) {
    std::vector<int> out;
    for (int n : {24, 34, 48, 68, 96, 136, 192, 272, 384})
        if (n < max_order) out.push_back(n);
    out.push_back(max_order);
    return out;
}

std::vector<int> sampled_orders(int highest) {
    std::vector<int> out;
    for (int j = 0; j <= 6; ++j) {
        const int n = static_cast<int>(std::lround(highest * std::pow(2.0, -0.5 * j)));
        if (n >= 1 && (out.empty() || n < out.back())) out.push_back(n);
    }
    return out;
}

double extrapolated(const std::vector<int>& orders, const std::vector<double>& f, std::size_t first,
                    std::size_t count) {
    std::vector<double> p(f.begin() + static_cast<long>(first), f.begin() + static_cast<long>(first + count));
    std::vector<double> h(count);
    for (std::size_t i = 0; i < count; ++i) h[i] = 1.0 / orders[first + i];
    for (std::size_t k = 1; k < count; ++k)
        for (std::size_t i = 0; i + k < count; ++i) p[i] = (h[i + k] * p[i] - h[i] * p[i + 1]) / (h[i + k] - h[i]);
    return p[0];
}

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

namespace {

double relative(const Estimate& e, double scale) {
    if (e.error == 0) return 0;
    return e.error / std::max(std::fabs(e.value), scale);
}

}  // namespace

namespace {

// The tables of `tables` of this order that serve the state (its mass
// fractions and pair models) and were made for its masses, made if none is.
template <class Tables>
const Tables& find_or_make(std::vector<std::unique_ptr<Tables>>& tables,
                           std::vector<std::pair<double, double>>& masses, const MixtureState& s, int order) {
    const std::pair<double, double> m{s.m1(), s.m2()};
    for (std::size_t k = 0; k < tables.size(); ++k)
        if (tables[k]->order() == order && masses[k] == m && tables[k]->serve(s, order)) return *tables[k];
    tables.push_back(std::make_unique<Tables>(s, order));
    masses.push_back(m);
    return *tables.back();
}

}  // namespace

const DiffusionTables& SharedTables::diffusion(const MixtureState& s, int order) {
    return find_or_make(diffusion_, diffusion_masses_, s, order);
}

const ViscosityTables& SharedTables::viscosity(const MixtureState& s, int order) {
    return find_or_make(viscosity_, viscosity_masses_, s, order);
}

ConvergedFields converged_fields(const MixtureState& s, FieldSet wanted, double rtol, int max_order,
                                 SharedTables& tables, const InterruptPoll& interrupt, int threads) {
    const int vanishing = vanishing_species(s);
    const bool diffusive = needs(wanted, SystemKind::diffusion);
    const bool viscous = needs(wanted, SystemKind::viscosity);
    DiffusionSystem diffusion;
    ViscositySystem viscosity;
    std::map<int, FieldValues> sampled;  // the fields read at each sampled order
    ConvergedFields out;
    for (int highest : highest_orders(max_order)) {
        report_assembling(highest);
        if (diffusive)
            diffusion = accurate_system(s, highest, vanishing, tables.diffusion(s, highest),
                                        diffusion.delta_vector.empty() ? nullptr : &diffusion, interrupt, threads);
        if (viscous)
            viscosity = viscosity_system(s, highest, vanishing, tables.viscosity(s, highest),
                                         viscosity.beta_vector.empty() ? nullptr : &viscosity, interrupt, threads);

        const std::vector<int> orders = sampled_orders(highest);
        for (int n : orders) {
            if (sampled.count(n) != 0) continue;
            const DiffusionSystem d = diffusive ? leading_block(diffusion, n) : DiffusionSystem{};
            const ViscositySystem v = viscous ? leading_block(viscosity, n) : ViscositySystem{};
            sampled.emplace(n, read_fields(s, wanted, &d, &v));
        }
        // Every field read is estimated (a floor may rest on another's
        // limit); the wanted ones are reported.
        const FieldSet read = sampled.at(orders.front()).present;
        std::array<Estimate, field_count> estimates{};
        FieldValues limits;
        for (const FieldRow& row : field_table) {
            if (!read.test(static_cast<std::size_t>(row.field))) continue;
            std::vector<double> f;
            for (int n : orders) f.push_back(sampled.at(n)[row.field]);
            const Estimate e = limit_of(orders, f);
            estimates[static_cast<std::size_t>(row.field)] = e;
            limits.set(row.field, e.value);
        }
        out = ConvergedFields{};
        out.order = highest;
        for (const FieldRow& row : field_table) {
            if (!wanted.test(static_cast<std::size_t>(row.field))) continue;
            const Estimate& e = estimates[static_cast<std::size_t>(row.field)];
            out.values.set(row.field, e.value);
            out.errors.set(row.field, relative(e, row.error_floor(s, limits)));
            out.reached = std::max(out.reached, out.errors[row.field]);
        }
        out.met = out.reached <= rtol;
        report_reached(out.reached, highest);
        if (out.met) break;
    }
    return out;
}

}  // namespace viscora
