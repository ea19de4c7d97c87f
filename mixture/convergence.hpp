#pragma once
// Converged transport coefficients with an estimated error, in the accurate
// precision.
//
// The highest order N_hi is raised through a ladder about sqrt(2) apart;
// at each, the systems are extended (the previous entries are taken over)
// and the leading blocks of every order the estimate reads are solved side
// by side. Each coefficient's limit and its error come from its sequence
// over those orders (mixture/extrapolation.hpp): the value at N_hi with the
// error of its tail, or an accelerated value where it is stable under a
// lower N_hi. Thermal diffusion of identical species (equal masses and
// diameters), or of mirror images at equal mole fractions, is 0 by
// symmetry, exactly and with no error.

#include <map>
#include <memory>
#include <vector>

#include "mixture/interrupt.hpp"
#include "mixture/state.hpp"
#include "mixture/system.hpp"
#include "mixture/transport.hpp"
#include "mixture/viscosity_system.hpp"

namespace viscora {

// The relative errors of the coefficients, field by field.
struct TransportErrors {
    double D12 = 0, D_T = 0, k_T = 0, alpha_T = 0, thermal_conductivity = 0, viscosity = 0;
};

struct ConvergedTransport {
    TransportCoefficients value;  // its order: the highest order used
    TransportErrors errors;
    bool met = false;     // every error within the tolerance
    double reached = 0;   // the largest error
};

// Bracket tables by highest order, kept for the states of a sweep (the
// tables depend only on the mass fractions).
struct SweepTables {
    std::map<int, std::unique_ptr<DiffusionTables>> diffusion;
    std::map<int, std::unique_ptr<ViscosityTables>> viscosity;
};

// Raises the highest order until every relative error is within `rtol`, or
// max_order is reached (then `met` is false). `state` is built with
// BOLTZMANN_SI; rtol > 0 and 1 <= max_order <= accurate_max_order are the
// caller's to check.
ConvergedTransport converged_transport(const MixtureState& state, double rtol, int max_order, SweepTables& tables,
                                       const InterruptPoll& interrupt = {}, int threads = 0);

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
