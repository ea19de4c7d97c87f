#pragma once
// The one solve path: a state (of two species or of K) and a request in; the
// coefficients asked for, their errors and the diagnostics out. Only the
// systems the wanted fields need are assembled (field_table): D12, k_T or
// lambda alone cost one diffusion system, the viscosity alone one viscosity
// system.

#include <optional>
#include <vector>

#include "mixture/fields.hpp"
#include "mixture/interrupt.hpp"
#include "mixture/multicomponent_transport.hpp"  // MulticomponentCoefficients
#include "mixture/state.hpp"
#include "mixture/system.hpp"

namespace viscora {

// "accurate" rounds every entry once from its exact value, with the exact SI
// k_B and pi; "design" is the design's double evaluation with its stored
// constants.
enum class Precision { accurate, design };

// The k_B of a precision's states: the exact SI value in the accurate
// precision, the design's stored one in the design precision.
double boltzmann_of(Precision precision);
// The largest order of a precision: max_order or accurate_max_order.
int largest_order(Precision precision);

// The state of a binary mixture as solver_state takes it (refusing bad
// input with std::invalid_argument naming the argument), built with the
// precision's k_B, with the 2 x 2 model of its pairs (rigid spheres by default;
// the diameters are then the model's reference diameters).
MixtureState state_of(std::vector<double> masses, std::vector<std::vector<double>> diameters,
                      std::vector<double> mole_fractions, double temperature, double pressure, Precision precision,
                      CollisionModel model = {});

// Raise the order until every wanted field's estimated relative error is
// within rtol, with orders up to max_order (accurate precision only).
struct Convergence {
    double rtol = 1e-10;
    int max_order = accurate_max_order;
};

// The most threads a request may ask for: more would only cost the creating
// of threads that wait for a core.
inline constexpr int max_threads = 1024;

// Refuses a thread count outside 0 (automatic) .. max_threads with
// std::invalid_argument naming threads: every entry's one check.
void check_threads(long threads);

struct Request {
    Precision precision = Precision::accurate;
    int order = 1;                           // the Sonine order, unless converged
    std::optional<Convergence> convergence;  // set: converged values instead of `order`
    FieldSet fields = every_field();
    int threads = 0;                         // for the assemblies, 0 .. max_threads; 0: chosen from the work
};

// Refuses a request that cannot be solved, naming what is wrong, before
// any work: std::invalid_argument for no field, a thread count outside
// 0 .. max_threads, a field the precision does not define, convergence in
// the design precision, an rtol not positive and finite, a max_order
// outside 1 .. accurate_max_order, an order below a wanted field's first
// approximation or above the precision's largest; std::length_error for a
// negative order (check_order).
void check_request(const Request& request);

template <class Values>
struct AccuracyOf {
    Values errors;       // the estimated relative error of each wanted field (of each entry of an array)
    bool met = false;    // every error within rtol
    double reached = 0;  // the largest error
};

// The solution of a binary state (Values = FieldValues) or of a K-species
// state (Values = MulticomponentCoefficients, every field at once).
template <class Values>
struct SolutionOf {
    int order = 0;                             // the order solved, or the highest order used
    Values values;                             // the wanted fields
    std::optional<AccuracyOf<Values>> accuracy;  // converged requests
    std::optional<double> design_bound;        // the design precision: a bound on an entry's relative error
};
using Accuracy = AccuracyOf<FieldValues>;
using Solution = SolutionOf<FieldValues>;
using MulticomponentSolution = SolutionOf<MulticomponentCoefficients>;

// Solves one binary state, which must have been built with the request's
// precision (state_of; std::invalid_argument otherwise, and for a state of
// other than two species). Raises as check_request
// does, as the assemblies do for inputs they cannot take, and
// std::runtime_error for a singular system or a value past the double range.
// `interrupt` is polled on the calling thread (Interrupted).
Solution solve(const MixtureState& state, const Request& request, const InterruptPoll& interrupt = {});

// Solves many states of one request, each element equal bit for bit to
// solve() of its state. The bracket tables, which depend on the masses
// alone, are computed once per pair of masses; at a fixed accurate order the
// states then run side by side, one thread each (request.threads of them,
// 0: every thread).
std::vector<Solution> sweep(const std::vector<MixtureState>& states, const Request& request,
                            const InterruptPoll& interrupt = {});

// The same for a state of K >= 2 species, as multicomponent_state builds
// it (a binary state_of's of the accurate precision is one of two), in the
// accurate precision, which the K-species systems are defined in: every
// field of MulticomponentCoefficients at once, the viscosity only if
// request.fields has it (NaN otherwise). Refuses, besides what check_request
// refuses, the design precision, a state of another k_B or not of one mass,
// one mole fraction and one row of K diameters per species, an order or
// max_order above multicomponent_max_order(K), and two or more species at
// once below a mole fraction of 2^-64 (std::invalid_argument naming
// mole_fractions); a sweep checks every state before solving any.
MulticomponentSolution multicomponent_solve(const MixtureState& state, const Request& request,
                                            const InterruptPoll& interrupt = {});
std::vector<MulticomponentSolution> multicomponent_sweep(const std::vector<MixtureState>& states,
                                                         const Request& request, const InterruptPoll& interrupt = {});

// The diffusion system of one state, as a solver reads it when `for_solving`
// (the rows that vanish with a mole fraction below 2^-64 divided by it, so
// that 0 gives the limit of infinite dilution) or as its formulas give it.
// With `design_bound`, the design precision's bound on an entry's relative
// error (0 in the accurate precision). The state must have been built with
// the precision's k_B, as for solve().
DiffusionSystem diffusion_system(const MixtureState& state, Precision precision, int order, bool for_solving,
                                 const InterruptPoll& interrupt = {}, int threads = 0,
                                 double* design_bound = nullptr);

}  // namespace viscora
