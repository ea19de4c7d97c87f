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
#include "mixture/multicomponent_convergence.hpp"
#include "mixture/multicomponent_system.hpp"
#include "mixture/parallel.hpp"
#include "mixture/potential_multicomponent.hpp"
#include "mixture/potential_system.hpp"
#include "mixture/transport.hpp"
#include "mixture/viscosity_system.hpp"

namespace viscora {

// check_state compares a state's k_B with this value by exact equality, so a binary state has to
// be built with the constant returned here.
double boltzmann_of(Precision precision) { return precision == Precision::design ? BOLTZMANN : BOLTZMANN_SI; }

int largest_order(Precision precision) { return precision == Precision::design ? max_order : accurate_max_order; }

MixtureState state_of(std::vector<double> masses, std::vector<std::vector<double>> diameters,
                      std::vector<double> mole_fractions, double temperature, double pressure, Precision precision,
                      CollisionModel model) {
    // The precision enters the state through k_B alone; the state keeps no other record of it,
    // which is why check_state can tell the two apart only by that constant.
    return solver_state(std::move(masses), std::move(diameters), std::move(mole_fractions), temperature, pressure,
                        boltzmann_of(precision), std::move(model));
}

// The parameter is a long, so a caller holding a wider count can have it checked before narrowing
// it to the int of Request.
void check_threads(long threads) {
    if (threads < 0 || threads > max_threads)
        throw std::invalid_argument("threads: must be 0 (automatic) or a count up to " +
                                    std::to_string(max_threads) + ", got " + std::to_string(threads));
}

namespace {

// What every request must be, of any number of species; true for a
// converged one, whose order is not read.
bool check_common(const Request& r) {
    if (r.fields.none()) throw std::invalid_argument("fields: ask for at least one field");
    check_threads(r.threads);
    // The field table decides what the design precision offers: a wanted row without the design
    // flag is refused here, and solve_checked relies on that when it passes no viscosity system
    // on.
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
        // The negated comparison together with isfinite refuses zero, negative values, infinities
        // and NaN alike.
        if (!std::isfinite(r.convergence->rtol) || !(r.convergence->rtol > 0))
            throw std::invalid_argument("rtol: must be positive and finite");
        const int m = r.convergence->max_order;
        if (m < 1 || m > accurate_max_order)
            throw std::invalid_argument("max_order: must lie between 1 and " + std::to_string(accurate_max_order) +
                                        ", got " + std::to_string(m));
        // True makes check_request skip its order tests, since r.order plays no part in a
        // converged run. multicomponent_sweep ignores the result, because check_multicomponent
        // chooses between order and max_order itself.
        return true;
    }
    return false;
}

}  // namespace

void check_request(const Request& r) {
    if (check_common(r)) return;
    // The general range comes first, so the per-field tests below only meet orders from 0 up to
    // the precision's largest.
    check_order(r.order, largest_order(r.precision));
    for (const FieldRow& row : field_table)
        if (r.fields.test(static_cast<std::size_t>(row.field)) && r.order < row.lowest_order) {
            // The refusal is left to the check of the system concerned, so its wording matches
            // that system.
            if (row.system == SystemKind::viscosity) check_viscosity_order(r.order);
            else check_transport_order(r.order);
        }
}

namespace {

void check_state(const MixtureState& state, Precision precision) {
    if (state.species() != 2)
        throw std::invalid_argument("state: the binary systems take two species, got " +
                                    std::to_string(state.species()) + "; solve it with multicomponent_solve");
    // Exact comparison is right here, as both sides are copies of one stored constant and no
    // arithmetic has touched them. A mismatch would mix one precision's number density with the
    // other's formulas.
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
    // 0 stands for no divided row in the binary systems; the K-species path below uses -1 instead,
    // because there 0 is a valid species index.
    const int vanishing = for_solving ? divided_species(state) : 0;
    // Set before the branches, so that the accurate paths, which return without touching the
    // bound, still report 0.
    if (design_bound != nullptr) *design_bound = 0;
    if (state.model.potential() && precision == Precision::accurate) {
        // This collision data lasts for one call; solve_checked instead receives data that a sweep
        // shares between its states.
        PotentialData data;
        return potential_diffusion_system(state, order, vanishing, data, interrupt, threads);
    }
    if (precision == Precision::accurate) return accurate_system(state, order, vanishing, interrupt, threads);
    DiffusionSystem out;
    const DesignPowers powers(state, order);
    out.A_matrix = design_matrix(state, powers, order, vanishing, interrupt, threads, design_bound);
    out.delta_vector = design_delta(state, order);
    // Records which species' row was divided, so the system carries that fact along with its
    // matrix.
    out.divided_species = vanishing;
    return out;
}

namespace {

// The fields of `wanted` alone.
FieldValues only(const FieldValues& v, FieldSet wanted) {
    // Starts from fresh values and copies the wanted ones, so a field that was not asked for keeps
    // its default whatever read_fields placed there.
    FieldValues out;
    for (const FieldRow& row : field_table)
        if (wanted.test(static_cast<std::size_t>(row.field))) out.set(row.field, v[row.field]);
    return out;
}

// The tables one state of a fixed accurate order reads.
struct StateTables {
    // A null pointer means the request does not need that system; solve_accurate then builds none.
    // The tables belong to the SharedTables they came from, which must outlive these pointers.
    const DiffusionTables* diffusion = nullptr;
    const ViscosityTables* viscosity = nullptr;
};

// The lookup may fill the shared store, so it takes place on the calling thread before any
// parallel run. The addresses kept here must stay valid while later states add their own tables.
StateTables tables_of(const MixtureState& s, const Request& r, SharedTables& shared) {
    StateTables t;
    if (needs(r.fields, SystemKind::diffusion)) t.diffusion = &shared.diffusion(s, r.order);
    if (needs(r.fields, SystemKind::viscosity)) t.viscosity = &shared.viscosity(s, r.order);
    return t;
}

// A fixed accurate order from tables looked up beforehand.
Solution solve_accurate(const MixtureState& s, const Request& r, const StateTables& tables,
                        const InterruptPoll& interrupt, int threads) {
    // Both systems get the same divided species, so they treat a vanishing mole fraction alike.
    const int vanishing = divided_species(s);
    // A system that is not needed is left empty; read_fields still gets its address, and r.fields
    // tells it which fields to read.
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
    // sweep has tested its states already; the call is needed for solve, which comes here
    // directly.
    check_state(s, r.precision);
    // Potential pairs leave before the convergence and precision branches, so potential_solve
    // receives the whole request and has to deal with both.
    if (s.model.potential()) return potential_solve(s, r, potentials, interrupt, threads);
    if (r.convergence) {
        // The climb chooses the order, so the solution reports c.order and not r.order.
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
    // check_request has refused every field the design precision lacks, so a null viscosity system
    // is enough.
    out.values = only(read_fields(s, r.fields, &d, nullptr), r.fields);
    out.design_bound = bound;
    return out;
}

// Solves the states one by one, solve(k, interrupt, threads) the k-th; with
// `side_by_side` (a fixed accurate order, whose tables every state of a set
// only reads once they are filled), the first state of each set of tables
// (keys[k]) fills them on every thread and the others then run side by side
// with one thread each.
template <class Solved, class Key, class SolveOne>
std::vector<Solved> run_states(const std::vector<Key>& keys, bool side_by_side, int threads,
                               const InterruptPoll& interrupt, SolveOne solve) {
    // Sized in advance: each task writes its own element, so the parallel part needs no lock and
    // the results keep the order of the states.
    std::vector<Solved> out(keys.size());
    std::set<Key> filled;
    std::vector<std::size_t> rest;
    for (std::size_t k = 0; k < keys.size(); ++k) {
        // insert reports true the first time a key is seen. Keys a, a, b, a solve states 0 and 2
        // in this loop and leave 1 and 3 for the parallel part. Without side_by_side the test
        // stops before the insert, every state is solved here, and rest stays empty.
        if (!side_by_side || filled.insert(keys[k]).second)
            out[k] = solve(k, interrupt, threads);
        else
            rest.push_back(k);
    }
    parallel_for_interruptible(static_cast<long>(rest.size()), team_size(threads), interrupt, [&](long e, int) {
        const std::size_t k = rest[static_cast<std::size_t>(e)];
        // The inner solve gets an empty poll because interrupts are polled on the calling thread,
        // which parallel_for_interruptible looks after, and one thread because the team is already
        // in use.
        out[k] = solve(k, {}, 1);
    });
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
    // Every state is tested before any table is computed, so a bad last state costs no work.
    for (const MixtureState& s : states) check_state(s, r.precision);
    SharedTables shared;
    PotentialData potentials;
    bool potential = false;
    // One potential state is enough to make the whole sweep run in sequence, including its
    // rigid-sphere states.
    for (const MixtureState& s : states) potential = potential || s.model.potential();
    // Potential pairs: every state's cross sections at once, up front.
    if (potential && r.precision == Precision::accurate)
        prepare_tables(states, r.convergence ? converged_table_order(r.convergence->max_order) : r.order, potentials,
                       r.threads, interrupt);
    // Design precision and converged runs, which build tables of their own
    // orders, go one after another, and so do potential pairs, whose
    // collision data every state of a temperature reads. Otherwise every
    // table is looked up here, before the states run in parallel.
    const bool side_by_side = r.precision == Precision::accurate && !r.convergence && !potential;
    // The key of a state is the pair of its table addresses: states that read the same tables have
    // equal keys, and run_states solves one of them ahead of the rest. In a sequential run all
    // keys are null pairs, which run_states does not look at.
    std::vector<StateTables> tables;
    std::vector<std::pair<const void*, const void*>> keys;
    for (const MixtureState& s : states) {
        tables.push_back(side_by_side ? tables_of(s, r, shared) : StateTables{});
        keys.emplace_back(tables.back().diffusion, tables.back().viscosity);
    }
    return run_states<Solution>(keys, side_by_side, r.threads, interrupt,
                                [&](std::size_t k, const InterruptPoll& poll, int threads) {
                                    // The parallel branch uses only the tables found above and
                                    // never touches the shared store; solve_checked may add to it
                                    // and is therefore kept to the sequential case.
                                    return side_by_side ? solve_accurate(states[k], r, tables[k], poll, threads)
                                                        : solve_checked(states[k], r, shared, potentials, poll, threads);
                                });
}

namespace {

// A K-species request and state that can be solved, or the reason why not.
void check_multicomponent(const MixtureState& s, const Request& r) {
    if (r.precision != Precision::accurate)
        throw std::invalid_argument("precision: the K-species systems are defined in precision 'accurate' only");
    if (s.boltzmann != BOLTZMANN_SI)
        throw std::invalid_argument("state: built with another k_B than precision 'accurate' takes");
    // The largest order depends on the number of species and is tested separately from
    // accurate_max_order.
    const int K = s.species(), top = multicomponent_max_order(K);
    const auto K_of = [K](std::size_t n) { return n == static_cast<std::size_t>(K); };
    // Guards against a state filled in by hand, whose vectors may differ in length; the solvers
    // index all of them by species.
    bool square = K >= 2 && K_of(s.masses.size()) && K_of(s.mole_fracs.size()) && K_of(s.M.size());
    for (const auto& row : s.sigmaij) square = square && K_of(row.size());
    if (!square)
        throw std::invalid_argument("state: not one mass, one mole fraction and one row of " + std::to_string(K) +
                                    " diameters per species; build it with multicomponent_state");
    // A converged run is judged by the highest order it may climb to. Its lower limit of 1 was
    // tested in check_common, so check_order is needed for a fixed order only, where it also
    // catches a negative one.
    const int order = r.convergence ? r.convergence->max_order : r.order;
    if (!r.convergence) check_order(order, accurate_max_order);
    if (order > top)
        throw std::invalid_argument(std::string(r.convergence ? "max_order" : "order") + ": must lie between " +
                                    (r.convergence ? "1" : "0") + " and " + std::to_string(top) + " for " +
                                    std::to_string(K) + " species, got " + std::to_string(order));
    // The systems take a single divided species, so a second vanishing one could not be handled;
    // divided_of relies on this and returns the first entry.
    const std::vector<int> vanishing = vanishing_species(s);
    if (vanishing.size() > 1)
        throw std::invalid_argument("mole_fractions: at most one species may vanish (a mole fraction below 2^-64), "
                                    "got " + std::to_string(vanishing.size()));
}

// -1 when no species vanishes, as species 0 may be the divided one.
int divided_of(const MixtureState& s) {
    const std::vector<int> v = vanishing_species(s);
    return v.empty() ? -1 : v.front();
}

// One checked K-species state from the shared tables (a converged run's
// highest orders are looked up as it climbs, on the calling thread).
MulticomponentSolution solve_species(const MixtureState& s, const Request& r, SharedTables& shared,
                                     MulticomponentTables* tables, PotentialData& potentials,
                                     const InterruptPoll& interrupt, int threads) {
    // tables is null for potential pairs and for converged runs. Both return before the
    // dereference below, and that order has to be kept.
    if (s.model.potential()) return potential_multicomponent_solve(s, r, potentials, interrupt, threads);
    const int divided = divided_of(s);
    const bool viscous = needs(r.fields, SystemKind::viscosity);
    MulticomponentSolution out;
    if (r.convergence) {
        ConvergedMulticomponent c = converged_multicomponent(s, divided, r.convergence->rtol,
                                                             r.convergence->max_order, shared, interrupt, threads,
                                                             viscous);
        // The order is read before c.value is moved from.
        out.order = c.value.order;
        out.values = std::move(c.value);
        out.accuracy = AccuracyOf<MulticomponentCoefficients>{std::move(c.errors), c.met, c.reached};
        return out;
    }
    const MulticomponentDiffusionSystem d = multicomponent_diffusion_system(
        s, r.order, reference_species(s), divided, *tables, nullptr, interrupt, threads);
    out.order = r.order;
    // The viscosity system needs order 1 or more. At order 0 it is left out even when the
    // viscosity is wanted, and the coefficients are formed with a null system.
    if (viscous && r.order >= 1) {
        const MulticomponentViscositySystem v =
            multicomponent_viscosity_system(s, r.order, divided, *tables, nullptr, interrupt, threads);
        out.values = multicomponent_coefficients(s, d, &v, BOLTZMANN_SI);
    } else {
        out.values = multicomponent_coefficients(s, d, nullptr, BOLTZMANN_SI);
    }
    return out;
}

}  // namespace

MulticomponentSolution multicomponent_solve(const MixtureState& state, const Request& request,
                                            const InterruptPoll& interrupt) {
    // A sweep of one state, so both entries share the same checks and path; the result has one
    // element per state, so front exists.
    return multicomponent_sweep(std::vector<MixtureState>{state}, request, interrupt).front();
}

std::vector<MulticomponentSolution> multicomponent_sweep(const std::vector<MixtureState>& states, const Request& r,
                                                         const InterruptPoll& interrupt) {
    // Called in place of check_request, whose order tests use the binary fields' lowest orders;
    // check_multicomponent applies the limits for K species.
    check_common(r);
    for (const MixtureState& s : states) check_multicomponent(s, r);
    SharedTables shared;
    // Potential pairs go one after another: their collision data, kept by
    // pair and temperature, serve the next state.
    PotentialData potentials;
    bool potential = false;
    for (const MixtureState& s : states) potential = potential || s.model.potential();
    // The precision needs no test here, unlike in sweep, since check_multicomponent has refused
    // the design precision.
    const bool side_by_side = !r.convergence && !potential;
    // A converged run prepares tables up to order 8 at most: a max_order of 5 prepares order 5,
    // one of 20 prepares order 8.
    if (potential)
        prepare_multicomponent_tables(states, r.convergence ? std::min(8, r.convergence->max_order) : r.order,
                                      potentials, r.threads, interrupt);
    // The table pointer serves as the key in run_states as well, so states sharing a table are
    // grouped by address.
    std::vector<MulticomponentTables*> tables;
    for (const MixtureState& s : states)
        tables.push_back(side_by_side ? &shared.multicomponent(s, r.order) : nullptr);
    return run_states<MulticomponentSolution>(tables, side_by_side, r.threads, interrupt,
                                              [&](std::size_t k, const InterruptPoll& poll, int threads) {
                                                  return solve_species(states[k], r, shared, tables[k], potentials,
                                                                       poll, threads);
                                              });
}

}  // namespace viscora
