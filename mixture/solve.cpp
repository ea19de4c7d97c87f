// The solve path: the systems a request needs, assembled once, and the
// fields read from them.
#include "mixture/solve.hpp"

#include <algorithm>  // std::min
#include <cmath>      // std::isfinite
#include <cstddef>
#include <set>
#include <stdexcept>  // std::invalid_argument
#include <string>
#include <utility>    // std::pair
#include <utility>    // std::move

#include "mixture/constants.hpp"
#include "mixture/convergence.hpp"
#include "mixture/design_powers.hpp"
#include "mixture/parallel.hpp"
#include "mixture/potential_system.hpp"
#include "mixture/transport.hpp"
#include "mixture/viscosity_system.hpp"

namespace viscora {

double boltzmann_of(Precision precision) { return precision == Precision::design ? BOLTZMANN : BOLTZMANN_SI; }

int largest_order(Precision precision) { return precision == Precision::design ? max_order : accurate_max_order; }

MixtureState state_of(std::vector<double> masses, std::vector<std::vector<double>> diameters,
                      std::vector<double> mole_fractions, double temperature, double pressure, Precision precision,
                      const CollisionModel& model) {
    MixtureState s = solver_state(std::move(masses), std::move(diameters), std::move(mole_fractions), temperature,
                                  pressure, boltzmann_of(precision));
    s.model = model;
    return s;
}

void check_request(const Request& r) {
    if (r.fields.none()) throw std::invalid_argument("fields: ask for at least one field");
    if (r.threads < 0 || r.threads > max_threads)
        throw std::invalid_argument("threads: must be 0 (automatic) or a count up to " +
                                    std::to_string(max_threads) + ", got " + std::to_string(r.threads));
    if (r.precision == Precision::design)
        for (const FieldRow& row : field_table)
            if (r.fields.test(static_cast<std::size_t>(row.field)) && !row.design)
                throw std::invalid_argument(std::string("precision 'design' defines no ") +
                                            (row.system == SystemKind::viscosity ? "viscosity" : "diffusion") +
                                            " system; use precision='accurate'");
    if (r.convergence) {
        if (r.precision == Precision::design)
            throw std::invalid_argument("order='converged' needs precision='accurate': the design precision loses "
                                        "its digits long before the coefficients converge");
        if (!std::isfinite(r.convergence->rtol) || !(r.convergence->rtol > 0))
            throw std::invalid_argument("rtol: must be positive and finite");
        const int m = r.convergence->max_order;
        if (m < 1 || m > accurate_max_order)
            throw std::invalid_argument("max_order: must lie between 1 and " + std::to_string(accurate_max_order) +
                                        ", got " + std::to_string(m));
        return;
    }
    check_order(r.order, largest_order(r.precision));
    for (const FieldRow& row : field_table)
        if (r.fields.test(static_cast<std::size_t>(row.field)) && r.order < row.lowest_order) {
            if (row.system == SystemKind::viscosity) check_viscosity_order(r.order);
            else check_transport_order(r.order);
        }
}

namespace {

void check_state(const MixtureState& state, Precision precision) {
    if (state.boltzmann != boltzmann_of(precision))
        throw std::invalid_argument(std::string("state: built with another k_B than precision '") +
                                    (precision == Precision::design ? "design" : "accurate") +
                                    "' takes; build it with state_of");
}

}  // namespace

DiffusionSystem diffusion_system(const MixtureState& state, Precision precision, int order, bool for_solving,
                                 const InterruptPoll& interrupt, int threads, double* design_bound) {
    check_order(order, largest_order(precision));
    check_state(state, precision);
    const int vanishing = for_solving ? vanishing_species(state) : 0;
    if (design_bound != nullptr) *design_bound = 0;
    if (state.model.potential() && precision == Precision::accurate) {
        PotentialData data;
        return potential_diffusion_system(state, order, vanishing, data, interrupt, threads).system;
    }
    if (precision == Precision::accurate) return accurate_system(state, order, vanishing, interrupt, threads);
    DiffusionSystem out;
    const DesignPowers powers(state, order);
    out.A_matrix = design_matrix(state, powers, order, vanishing, interrupt, threads, design_bound);
    out.delta_vector = design_delta(state, order);
    out.divided_species = vanishing;
    return out;
}

namespace {

// The fields of `wanted` alone.
FieldValues only(const FieldValues& v, FieldSet wanted) {
    FieldValues out;
    for (const FieldRow& row : field_table)
        if (wanted.test(static_cast<std::size_t>(row.field))) out.set(row.field, v[row.field]);
    return out;
}

// The tables one state of a fixed accurate order reads.
struct StateTables {
    const DiffusionTables* diffusion = nullptr;
    const ViscosityTables* viscosity = nullptr;
};

StateTables tables_of(const MixtureState& s, const Request& r, SharedTables& shared) {
    StateTables t;
    if (needs(r.fields, SystemKind::diffusion)) t.diffusion = &shared.diffusion(s, r.order);
    if (needs(r.fields, SystemKind::viscosity)) t.viscosity = &shared.viscosity(s, r.order);
    return t;
}

// A fixed accurate order from tables looked up beforehand.
Solution solve_accurate(const MixtureState& s, const Request& r, const StateTables& tables,
                        const InterruptPoll& interrupt, int threads) {
    const int vanishing = vanishing_species(s);
    const DiffusionSystem d = tables.diffusion != nullptr
                                  ? accurate_system(s, r.order, vanishing, *tables.diffusion, nullptr, interrupt,
                                                    threads)
                                  : DiffusionSystem{};
    const ViscositySystem v = tables.viscosity != nullptr
                                  ? viscosity_system(s, r.order, vanishing, *tables.viscosity, nullptr, interrupt,
                                                     threads)
                                  : ViscositySystem{};
    Solution out;
    out.order = r.order;
    out.values = only(read_fields(s, r.fields, &d, &v), r.fields);
    return out;
}

// One state of a checked request.
Solution solve_checked(const MixtureState& s, const Request& r, SharedTables& shared, PotentialData& potentials,
                       const InterruptPoll& interrupt, int threads) {
    check_state(s, r.precision);
    if (s.model.potential()) return potential_solve(s, r, potentials, interrupt, threads);
    if (r.convergence) {
        const ConvergedFields c =
            converged_fields(s, r.fields, r.convergence->rtol, r.convergence->max_order, shared, interrupt, threads);
        Solution out;
        out.order = c.order;
        out.values = c.values;
        out.accuracy = Accuracy{c.errors, c.met, c.reached};
        return out;
    }
    if (r.precision == Precision::accurate) return solve_accurate(s, r, tables_of(s, r, shared), interrupt, threads);
    // The design precision defines the diffusion system alone.
    double bound = 0;
    const DiffusionSystem d = diffusion_system(s, r.precision, r.order, true, interrupt, threads, &bound);
    Solution out;
    out.order = r.order;
    out.values = only(read_fields(s, r.fields, &d, nullptr), r.fields);
    out.design_bound = bound;
    return out;
}

}  // namespace

Solution solve(const MixtureState& state, const Request& request, const InterruptPoll& interrupt) {
    check_request(request);
    SharedTables tables;
    PotentialData potentials;
    return solve_checked(state, request, tables, potentials, interrupt, request.threads);
}

std::vector<Solution> sweep(const std::vector<MixtureState>& states, const Request& r,
                            const InterruptPoll& interrupt) {
    check_request(r);
    for (const MixtureState& s : states) check_state(s, r.precision);
    std::vector<Solution> out(states.size());
    SharedTables shared;
    PotentialData potentials;
    bool potential = false;
    for (const MixtureState& s : states) potential = potential || s.model.potential();
    if (potential && r.precision == Precision::accurate)
        prepare_tables(states, r.convergence ? std::min(8, r.convergence->max_order) : r.order, potentials,
                       r.threads, interrupt);
    if (r.precision != Precision::accurate || r.convergence || potential) {
        // Design precision and converged runs, which build tables of their
        // own orders, go one after another, and so do potential pairs, whose
        // collision data every state of a temperature reads.
        for (std::size_t k = 0; k < states.size(); ++k)
            out[k] = solve_checked(states[k], r, shared, potentials, interrupt, r.threads);
        return out;
    }
    // Every table is looked up here, before the states run in parallel. The
    // first state of each set of tables fills their terms on every thread;
    // the other states then find them filled, and run side by side with one
    // thread each.
    std::vector<StateTables> tables;
    tables.reserve(states.size());
    for (const MixtureState& s : states) tables.push_back(tables_of(s, r, shared));
    std::set<std::pair<const void*, const void*>> filled;
    std::vector<std::size_t> rest;
    for (std::size_t k = 0; k < states.size(); ++k) {
        if (filled.insert({tables[k].diffusion, tables[k].viscosity}).second)
            out[k] = solve_accurate(states[k], r, tables[k], interrupt, r.threads);
        else
            rest.push_back(k);
    }
    parallel_for_interruptible(static_cast<long>(rest.size()), team_size(r.threads), interrupt, [&](long e, int) {
        const std::size_t k = rest[static_cast<std::size_t>(e)];
        out[k] = solve_accurate(states[k], r, tables[k], {}, 1);
    });
    return out;
}

}  // namespace viscora
