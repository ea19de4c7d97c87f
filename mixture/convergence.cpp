// Converged transport coefficients: extrapolation over nested systems.
#include "mixture/convergence.hpp"

#include <algorithm>  // std::max, std::max_element
#include <array>
#include <cmath>      // std::fabs, std::isfinite, std::isnan
#include <limits>
#include <map>
#include <memory>  // std::make_unique
#include <utility>  // std::move
#include <vector>

#include "mixture/extrapolation.hpp"
#include "mixture/parallel.hpp"
#include "mixture/progress.hpp"
#include "mixture/transport.hpp"  // read_fields, needs, divided_species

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

// A component's values by order, with their rounding: the estimator's input.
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

MulticomponentTables& SharedTables::multicomponent(const MixtureState& s, int order) {
    for (const auto& t : multicomponent_)
        if (t->order() == order && t->masses() == s.masses && same_integrals(t->model(), s.model, s.species()))
            return *t;
    multicomponent_.push_back(std::make_unique<MulticomponentTables>(s.masses, order, s.model));
    return *multicomponent_.back();
}

ConvergedComponents converge(const ConvergenceProblem& problem, double rtol, int max_order,
                             const InterruptPoll& interrupt, int threads) {
    const std::size_t C = problem.components;
    std::map<int, std::vector<double>> sampled;  // the components read at each order solved
    std::vector<Extrapolated> kept(C);           // the frozen systems' estimates
    std::vector<char> frozen(problem.groups, 0);
    const auto is_frozen = [&](std::size_t c) { return frozen[static_cast<std::size_t>(problem.group[c])] != 0; };
    ConvergedComponents out;
    const std::vector<int> ladder = problem.ladder.empty() ? highest_orders(max_order) : problem.ladder;
    ConvergedComponents best;  // keep_best: the rung of the smallest error so far
    std::map<int, std::vector<double>> carried;  // the entries' errors at each order sampled
    double previous_reached = 0;
    std::size_t rung = 0;  // the ladder's next rung above `highest`
    for (int highest = ladder[0];;) {
        while (rung < ladder.size() && ladder[rung] <= highest) ++rung;
        report_assembling(highest);
        problem.extend(highest, frozen);

        // Every order the estimate reads, solved side by side (each solve
        // is one thread's; the results do not depend on the count).
        std::vector<int> missing;
        for (int n : extrapolation_orders(highest))
            if (sampled.count(n) == 0) missing.push_back(n);
        std::vector<std::vector<double>> solved(missing.size()), errors(missing.size());
        parallel_for_interruptible(static_cast<long>(missing.size()), team_size(threads, accurate_work(highest)),
                                   interrupt, [&](long k, int) {
                                       const auto at = static_cast<std::size_t>(k);
                                       solved[at] = problem.sample(missing[at], frozen);
                                       if (problem.carried) errors[at] = problem.carried(missing[at], frozen);
                                   });
        for (std::size_t k = 0; k < missing.size(); ++k) {
            sampled.emplace(missing[k], std::move(solved[k]));
            if (problem.carried) carried.emplace(missing[k], std::move(errors[k]));
        }

        // Every component is estimated (a scale or a floor may rest on
        // another's value); the wanted ones are reported. The solve is
        // within a few units of 2^-53 of the rounded system's solution, and
        // that of its entries' rounding: relative to a component's scale. A
        // component of a system not frozen has been read at every order.
        const std::vector<double>& top = sampled.rbegin()->second;
        const std::vector<double> scales = problem.scales(top);
        std::vector<Extrapolated> estimates(C);
        std::vector<Sequence> sequences(C);
        std::vector<char> finite(C, 1);
        std::vector<double> limits(C);
        for (std::size_t c = 0; c < C; ++c) {
            if (is_frozen(c)) {
                estimates[c] = kept[c];
                finite[c] = !std::isnan(out.errors[c]);
            } else if (problem.vanishes[c]) {
                estimates[c] = Extrapolated{};  // exactly 0
            } else {
                Sequence& q = sequences[c];
                for (const auto& [n, values] : sampled) {
                    q.orders.push_back(n);
                    q.values.push_back(values[c]);
                    finite[c] = finite[c] && std::isfinite(q.values.back());
                    q.rounding.push_back(64 * std::numeric_limits<double>::epsilon() *
                                         std::max(std::fabs(q.values.back()), scales[c]));
                    if (problem.carried && std::isfinite(carried[n][c])) q.rounding.back() += carried[n][c];
                }
                estimates[c] = finite[c] ? extrapolate(q.orders, q.values, q.rounding, highest)
                                         : Extrapolated{top[c], 0};
            }
            limits[c] = estimates[c].value;
        }
        const std::vector<double> floors = problem.floors(top, limits);
        ConvergedComponents now;
        now.order = highest;
        now.values = limits;
        now.errors.assign(C, 0.0);
        bool stuck = true;
        int predicted = highest;  // the order the unmet components' fitted tails call for (0: unknown)
        for (std::size_t c = 0; c < C; ++c) {
            const Extrapolated& e = estimates[c];
            if (is_frozen(c)) {
                now.errors[c] = out.errors[c];
            } else {
                now.errors[c] = finite[c] ? relative(e, floors[c]) : std::numeric_limits<double>::quiet_NaN();
            }
            if (!problem.wanted[c] || !finite[c]) continue;
            const double error = now.errors[c];
            now.reached = std::max(now.reached, error);
            // Rounding, most of the error and alone above rtol: no higher
            // order can help this component.
            stuck = stuck && (error <= rtol || (2 * e.rounding >= e.error &&
                                                relative(Extrapolated{e.value, e.rounding}, floors[c]) > rtol));
            if (error > rtol && predicted > 0) {
                const Sequence& q = sequences[c];
                const int n = order_for_error(q.orders, q.values, q.rounding, highest,
                                              rtol * std::max(std::fabs(e.value), floors[c]));
                predicted = n > 0 ? std::max(predicted, n) : 0;
            }
        }
        now.met = now.reached <= rtol;
        out = std::move(now);
        report_reached(out.reached, highest);
        if (out.met || stuck || highest >= max_order) break;
        if (problem.keep_best) {
            if (best.order != 0 && best.reached <= out.reached) break;
            best = out;
        }
        // A system whose wanted components have all met rtol is extended no
        // further while the others climb on; every component it gives keeps
        // its estimate (a floor may read one that is not wanted).
        for (std::size_t g = 0; g < problem.groups; ++g) {
            if (frozen[g]) continue;
            bool met = true, any = false;
            for (std::size_t c = 0; c < C; ++c)
                if (static_cast<std::size_t>(problem.group[c]) == g && problem.wanted[c] && finite[c]) {
                    any = true;
                    met = met && out.errors[c] <= rtol;
                }
            if (!any || !met) continue;
            frozen[g] = 1;
            for (std::size_t c = 0; c < C; ++c)
                if (static_cast<std::size_t>(problem.group[c]) == g) kept[c] = estimates[c];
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
    if (problem.keep_best && best.order != 0 && best.reached < out.reached) return best;
    return out;
}

ConvergedFields converged_fields(const MixtureState& s, FieldSet wanted, double rtol, int max_order,
                                 SharedTables& tables, const InterruptPoll& interrupt, int threads,
                                 const SystemSource* source) {
    const int vanishing = divided_species(s);
    const bool symmetric = thermal_diffusion_vanishes(s);
    const bool diffusive = needs(wanted, SystemKind::diffusion);
    const bool viscous = needs(wanted, SystemKind::viscosity);
    // The fields of the systems not frozen (group 0 the diffusion system, 1
    // the viscosity system).
    const auto unfrozen = [&](const std::vector<char>& frozen) {
        FieldSet out = wanted;
        for (const FieldRow& row : field_table)
            if (frozen[row.system == SystemKind::diffusion ? 0 : 1]) out.reset(static_cast<std::size_t>(row.field));
        return out;
    };
    DiffusionSystem diffusion;
    ViscositySystem viscosity;
    // The fields as components: field k at k, NaN where it is not read.
    const auto fields = [](const std::vector<double>& v) {
        FieldValues out;
        for (const FieldRow& row : field_table)
            if (const double x = v[static_cast<std::size_t>(row.field)]; !std::isnan(x)) out.set(row.field, x);
        return out;
    };
    ConvergenceProblem problem;
    problem.components = field_count;
    problem.groups = 2;
    problem.extend = [&](int highest, const std::vector<char>& frozen) {
        if (source != nullptr) {
            source->extend(highest, diffusion, viscosity);
            return;
        }
        if (diffusive && !frozen[0])
            diffusion = accurate_system(s, highest, vanishing, tables.diffusion(s, highest),
                                        diffusion.delta_vector.empty() ? nullptr : &diffusion, interrupt, threads);
        if (viscous && !frozen[1])
            viscosity = viscosity_system(s, highest, vanishing, tables.viscosity(s, highest),
                                         viscosity.beta_vector.empty() ? nullptr : &viscosity, interrupt, threads);
    };
    problem.sample = [&](int n, const std::vector<char>& frozen) {
        const DiffusionSystem d = diffusive && !frozen[0] ? leading_block(diffusion, n) : DiffusionSystem{};
        const ViscositySystem v = viscous && !frozen[1] ? leading_block(viscosity, n) : ViscositySystem{};
        const FieldValues read = read_fields(s, unfrozen(frozen), &d, &v);
        std::vector<double> out(field_count, std::numeric_limits<double>::quiet_NaN());
        for (const FieldRow& row : field_table)
            if (read.has(row.field)) out[static_cast<std::size_t>(row.field)] = read[row.field];
        return out;
    };
    problem.scales = [&](const std::vector<double>& top) {
        const FieldValues read = fields(top);
        std::vector<double> out(field_count, 0.0);
        for (const FieldRow& row : field_table)
            if (read.has(row.field)) out[static_cast<std::size_t>(row.field)] = row.natural_scale(s, read);
        return out;
    };
    problem.floors = [&](const std::vector<double>&, const std::vector<double>& limits) {
        const FieldValues read = fields(limits);
        std::vector<double> out(field_count, 0.0);
        for (const FieldRow& row : field_table) out[static_cast<std::size_t>(row.field)] = row.error_floor(s, read);
        return out;
    };
    if (source != nullptr) {
        problem.carried = [&](int n, const std::vector<char>&) {
            const FieldValues relative = source->entry_errors(n);
            const FieldValues read = fields(problem.sample(n, std::vector<char>(2, 0)));
            std::vector<double> out(field_count, 0.0);
            for (const FieldRow& row : field_table)
                if (relative.has(row.field) && read.has(row.field))
                    out[static_cast<std::size_t>(row.field)] = relative[row.field] * std::fabs(read[row.field]);
            return out;
        };
        problem.ladder = source->ladder;
        problem.keep_best = true;
    }
    problem.wanted.assign(field_count, 0);
    problem.vanishes.assign(field_count, 0);
    problem.group.assign(field_count, 0);
    for (const FieldRow& row : field_table) {
        problem.group[static_cast<std::size_t>(row.field)] = row.system == SystemKind::diffusion ? 0 : 1;
        problem.wanted[static_cast<std::size_t>(row.field)] = wanted.test(static_cast<std::size_t>(row.field));
        problem.vanishes[static_cast<std::size_t>(row.field)] = symmetric && row.vanishes_by_symmetry;
    }
    const ConvergedComponents c = converge(problem, rtol, max_order, interrupt, threads);
    ConvergedFields out;
    out.order = c.order;
    for (const FieldRow& row : field_table)
        if (wanted.test(static_cast<std::size_t>(row.field))) {
            out.values.set(row.field, c.values[static_cast<std::size_t>(row.field)]);
            out.errors.set(row.field, c.errors[static_cast<std::size_t>(row.field)]);
        }
    out.met = c.met;
    out.reached = c.reached;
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
