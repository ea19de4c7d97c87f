// Converged transport coefficients: extrapolation over nested systems.
#include "mixture/convergence.hpp"

#include <algorithm>  // std::max, std::max_element
#include <array>
#include <cmath>      // std::fabs
#include <limits>
#include <map>
#include <memory>  // std::make_unique
#include <vector>

#include "mixture/extrapolation.hpp"
#include "mixture/parallel.hpp"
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

namespace {

// Identical species (equal masses and every diameter equal), or mirror
// images at equal mole fractions: thermal diffusion vanishes by symmetry.
bool thermal_diffusion_vanishes(const MixtureState& s) {
    const bool same = s.m1() == s.m2() && s.sigma1 == s.sigma2;
    return same && (s.sigma12 == s.sigma1 || s.x1 == s.x2);
}

// A field's values by order, with their rounding: the estimator's input.
struct Sequence {
    std::vector<int> orders;
    std::vector<double> values, rounding;
};

double relative(const Extrapolated& e, double scale) {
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
    const bool symmetric = thermal_diffusion_vanishes(s);
    // A system whose wanted fields have all met rtol is extended no further
    // while the other climbs on: those fields keep the estimates that met it.
    bool diffusive = needs(wanted, SystemKind::diffusion);
    bool viscous = needs(wanted, SystemKind::viscosity);
    std::array<Extrapolated, field_count> kept{};
    FieldSet frozen;  // the fields kept
    DiffusionSystem diffusion;
    ViscositySystem viscosity;
    std::map<int, FieldValues> sampled;  // the fields read at each order solved
    ConvergedFields out;
    const std::vector<int> ladder = highest_orders(max_order);
    double previous_reached = 0;
    std::size_t rung = 0;  // the ladder's next rung above `highest`
    for (int highest = ladder[0];;) {
        while (rung < ladder.size() && ladder[rung] <= highest) ++rung;
        report_assembling(highest);
        if (diffusive)
            diffusion = accurate_system(s, highest, vanishing, tables.diffusion(s, highest),
                                        diffusion.delta_vector.empty() ? nullptr : &diffusion, interrupt, threads);
        if (viscous)
            viscosity = viscosity_system(s, highest, vanishing, tables.viscosity(s, highest),
                                         viscosity.beta_vector.empty() ? nullptr : &viscosity, interrupt, threads);

        // Every order the estimate reads, solved side by side (each solve
        // is one thread's; the results do not depend on the count).
        std::vector<int> missing;
        for (int n : extrapolation_orders(highest))
            if (sampled.count(n) == 0) missing.push_back(n);
        std::vector<FieldValues> solved(missing.size());
        parallel_for_interruptible(static_cast<long>(missing.size()), team_size(threads, accurate_work(highest)),
                                   interrupt, [&](long k, int) {
                                       const int n = missing[static_cast<std::size_t>(k)];
                                       const DiffusionSystem d = diffusive ? leading_block(diffusion, n)
                                                                           : DiffusionSystem{};
                                       const ViscositySystem v = viscous ? leading_block(viscosity, n)
                                                                         : ViscositySystem{};
                                       solved[static_cast<std::size_t>(k)] =
                                           read_fields(s, wanted & ~frozen, &d, &v);
                                   });
        for (std::size_t k = 0; k < missing.size(); ++k) sampled.emplace(missing[k], solved[k]);

        // Every field read is estimated (a scale or a floor may rest on
        // another's value); the wanted ones are reported. The solve is
        // within a few units of 2^-53 of the rounded system's solution, and
        // that of its entries' rounding: relative to a field's natural scale.
        const FieldValues& top = sampled.rbegin()->second;
        std::array<Extrapolated, field_count> estimates{};
        std::array<Sequence, field_count> sequences{};
        FieldValues limits;
        for (const FieldRow& row : field_table) {
            const auto f = static_cast<std::size_t>(row.field);
            if (frozen.test(f)) {
                estimates[f] = kept[f];
                limits.set(row.field, kept[f].value);
                continue;
            }
            if (!top.has(row.field)) continue;
            const double scale = row.natural_scale(s, top);
            Sequence& q = sequences[static_cast<std::size_t>(row.field)];
            for (const auto& [n, values] : sampled) {
                if (!values.has(row.field)) continue;
                q.orders.push_back(n);
                q.values.push_back(values[row.field]);
                q.rounding.push_back(64 * std::numeric_limits<double>::epsilon() *
                                     std::max(std::fabs(q.values.back()), scale));
            }
            Extrapolated e = extrapolate(q.orders, q.values, q.rounding, highest);
            if (symmetric && row.vanishes_by_symmetry) e = Extrapolated{};  // exactly 0
            estimates[static_cast<std::size_t>(row.field)] = e;
            limits.set(row.field, e.value);
        }
        out = ConvergedFields{};
        out.order = highest;
        bool stuck = true;
        int predicted = highest;  // the order the unmet fields' fitted tails call for (0: unknown)
        for (const FieldRow& row : field_table) {
            if (!wanted.test(static_cast<std::size_t>(row.field))) continue;
            const Extrapolated& e = estimates[static_cast<std::size_t>(row.field)];
            const double floor = row.error_floor(s, limits);
            const double error = relative(e, floor);
            out.values.set(row.field, e.value);
            out.errors.set(row.field, error);
            out.reached = std::max(out.reached, error);
            // Rounding, most of the error and alone above rtol: no higher
            // order can help this field.
            stuck = stuck && (error <= rtol || (2 * e.rounding >= e.error &&
                                                relative(Extrapolated{e.value, e.rounding}, floor) > rtol));
            if (error > rtol && predicted > 0) {
                const Sequence& q = sequences[static_cast<std::size_t>(row.field)];
                const int n = order_for_error(q.orders, q.values, q.rounding, highest,
                                              rtol * std::max(std::fabs(e.value), floor));
                predicted = n > 0 ? std::max(predicted, n) : 0;
            }
        }
        out.met = out.reached <= rtol;
        report_reached(out.reached, highest);
        if (out.met || stuck || highest >= max_order) break;
        for (const SystemKind system : {SystemKind::diffusion, SystemKind::viscosity}) {
            bool met = true;
            FieldSet fields;
            for (const FieldRow& row : field_table)
                if (row.system == system && wanted.test(static_cast<std::size_t>(row.field))) {
                    fields.set(static_cast<std::size_t>(row.field));
                    met = met && out.errors[row.field] <= rtol;
                }
            if (!met || fields.none() || (fields & ~frozen).none()) continue;
            // Every field the system gives is kept: a floor may read one
            // that is not wanted.
            for (const FieldRow& row : field_table)
                if (row.system == system && sampled.rbegin()->second.has(row.field)) {
                    kept[static_cast<std::size_t>(row.field)] = estimates[static_cast<std::size_t>(row.field)];
                    frozen.set(static_cast<std::size_t>(row.field));
                }
            (system == SystemKind::diffusion ? diffusive : viscous) = false;
        }
        // Next: the order the fitted tails call for, from 68 on where they
        // are measured to hold, no further than twice this one; else the
        // ladder's next rung, where from 68 on a rung whose error would
        // still be ten times rtol at the rate of the last one is skipped:
        // its tables and solves would buy nothing.
        int next = ladder[rung];
        if (highest >= 68 && predicted > highest) {
            next = std::min(predicted, 2 * highest);
        } else if (highest >= 68 && previous_reached > out.reached && rung + 1 < ladder.size() &&
                   out.reached * out.reached / previous_reached > 10 * rtol) {
            next = ladder[rung + 1];
        }
        previous_reached = out.reached;
        highest = std::min(next, max_order);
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
