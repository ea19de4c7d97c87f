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

#include <map>
#include <memory>
#include <utility>  // std::pair
#include <vector>

#include "mixture/fields.hpp"
#include "mixture/interrupt.hpp"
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

private:
    // Few: one set per highest order and mixture, looked up in order.
    std::vector<std::unique_ptr<DiffusionTables>> diffusion_;
    std::vector<std::unique_ptr<ViscosityTables>> viscosity_;
    std::vector<std::pair<double, double>> diffusion_masses_, viscosity_masses_;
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
ConvergedFields converged_fields(const MixtureState& state, FieldSet wanted, double rtol, int max_order,
                                 SharedTables& tables, const InterruptPoll& interrupt = {}, int threads = 0);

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
