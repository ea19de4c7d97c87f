#pragma once
// Converged transport coefficients with an estimated error, in the accurate
// precision.
//
// The highest order N_hi is raised through a ladder about sqrt(2) apart;
// at each, the systems the wanted fields need are extended (the previous
// entries are taken over) and the leading blocks of every order the
// estimate reads are solved side by side. Each field's limit and its error
// come from its sequence over those orders (mixture/extrapolation.hpp). From
// N_hi = 68 on, the run climbs instead to the order the unmet fields' fitted
// tails call for (at most twice N_hi). A system whose wanted fields have all
// met the tolerance is extended no further: its fields keep those estimates
// while the other system climbs. Thermal diffusion of identical species
// (equal masses and diameters), or of mirror images at equal mole
// fractions, is 0 by symmetry, exactly and with no error.

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <utility>  // std::pair
#include <vector>

#include "mixture/fields.hpp"
#include "mixture/interrupt.hpp"
#include "mixture/multicomponent_system.hpp"
#include "mixture/state.hpp"
#include "mixture/system.hpp"
#include "mixture/viscosity_system.hpp"

namespace viscora {

// The bracket tables of the accurate systems by masses, pair models and
// highest order, kept for the states of a sweep (the tables depend on
// nothing else).
// Looking up creates a table on first use and is not safe between threads:
// every table a parallel phase reads is looked up before it, and the threads
// get the tables themselves, which they may share.
class SharedTables {
public:
    const DiffusionTables& diffusion(const MixtureState& state, int order);
    const ViscosityTables& viscosity(const MixtureState& state, int order);
    // The tables of every pair of a K-species state's masses and models.
    MulticomponentTables& multicomponent(const MixtureState& state, int order);

private:
    // Few: one set per highest order and mixture, looked up in order.
    std::vector<std::unique_ptr<DiffusionTables>> diffusion_;
    std::vector<std::unique_ptr<ViscosityTables>> viscosity_;
    std::vector<std::pair<double, double>> diffusion_masses_, viscosity_masses_;
    std::vector<std::unique_ptr<MulticomponentTables>> multicomponent_;
};

struct ConvergedFields {
    int order = 0;        // the highest order used
    FieldValues values;   // the wanted fields' estimated limits
    FieldValues errors;   // and their relative errors
    bool met = false;     // every error within the tolerance
    double reached = 0;   // the largest error
};

// Raises the highest order until the relative error of every field of
// `wanted` is within `rtol`, or max_order is reached (then `met` is false),
// assembling only the systems those fields need. `state` is built with
// BOLTZMANN_SI, rtol > 0 and 1 <= max_order <= accurate_max_order (the
// caller checks them: solve.hpp's check_request).
// With `source`, the systems come from it (pairs through potentials).
struct SystemSource;
ConvergedFields converged_fields(const MixtureState& state, FieldSet wanted, double rtol, int max_order,
                                 SharedTables& tables, const InterruptPoll& interrupt = {}, int threads = 0,
                                 const SystemSource* source = nullptr);

// Systems from another route than the accurate bracket tables, whose
// entries carry errors: the binary fields' systems of order `highest` (those
// the wanted fields need; called with increasing orders), the wanted fields'
// relative errors at an order <= the last from the entries' errors alone
// (called from several threads at once), and the ladder of highest orders.
struct SystemSource {
    std::function<void(int highest, DiffusionSystem& diffusion, ViscositySystem& viscosity)> extend;
    std::function<FieldValues(int order)> entry_errors;
    std::vector<int> ladder;
};

// What a converged run raises the order of: `components` scalars (the
// fields of a binary mixture, every entry of a K-species mixture's arrays)
// read from systems assembled at the highest order and solved at the orders
// below it.
struct ConvergenceProblem {
    std::size_t components = 0;
    // The system each component is read from, 0 .. groups - 1. A system
    // whose wanted components have all met the tolerance freezes: it is
    // extended no further, its components keep the estimates that met it.
    std::size_t groups = 1;
    std::vector<int> group;
    // Grows the systems to `highest` but the frozen ones (frozen[g] for
    // system g), taking over their entries.
    std::function<void(int highest, const std::vector<char>& frozen)> extend;
    // The components at order n, from the leading blocks of the systems
    // (called from several threads at once); those of frozen systems read
    // as anything.
    std::function<std::vector<double>(int n, const std::vector<char>& frozen)> sample;
    // From the sample at the highest order: the scale each component's
    // rounding is relative to (0: its value), and from that sample and the
    // limits, the magnitude below which its error is absolute (0: none).
    std::function<std::vector<double>(const std::vector<double>& top)> scales;
    std::function<std::vector<double>(const std::vector<double>& top, const std::vector<double>& limits)> floors;
    std::vector<char> wanted;    // reported, and within the tolerance or not
    std::vector<char> vanishes;  // exactly 0 by symmetry, with no error
    // Systems whose entries carry errors of their own (pairs through
    // potentials): each component's absolute error at order n from them,
    // joined to its rounding (called beside sample; empty: none).
    std::function<std::vector<double>(int n, const std::vector<char>& frozen)> carried;
    // The highest orders to try, ascending and ending at max_order (empty:
    // highest_orders(max_order)).
    std::vector<int> ladder;
    // A rung whose largest wanted error exceeds the best one's ends the run,
    // which returns the best: entries that lose more at a higher order than
    // the order gains.
    bool keep_best = false;
};

struct ConvergedComponents {
    int order = 0;               // the highest order used
    std::vector<double> values;  // every component's estimated limit
    std::vector<double> errors;  // and its relative error (NaN for one whose samples are not all finite)
    bool met = false;            // every wanted error within the tolerance
    double reached = 0;          // the largest wanted error
};

// Raises the highest order, through highest_orders(max_order) and from 68
// on to the order the unmet components' fitted tails call for, until every
// wanted component's relative error is within rtol, the rounding alone
// keeps those above it, or max_order is reached. Each component's limit
// and error come from its sequence (mixture/extrapolation.hpp), with 64
// units of 2^-53 of the larger of its value and its scale as its rounding;
// a component with a sample that is not finite keeps its value at the
// highest order with a NaN error, which counts for nothing.
ConvergedComponents converge(const ConvergenceProblem& problem, double rtol, int max_order,
                             const InterruptPoll& interrupt = {}, int threads = 0);

// The ladder's highest orders, about sqrt(2) apart, then max_order itself.
std::vector<int> highest_orders(int max_order);

// The steps above for other callers: the highest orders tried up to
// max_order, the orders sampled below one of them (highest first), and the
// limit of values sampled at those orders (extrapolate, with 64 units of
// 2^-53 of each value as its rounding) with its absolute error.
std::vector<int> convergence_highest_orders(int max_order);
std::vector<int> convergence_sampled_orders(int highest);
struct LimitEstimate {
    double value, error;
};
LimitEstimate limit_estimate(const std::vector<int>& orders, const std::vector<double>& values);

}  // namespace viscora
