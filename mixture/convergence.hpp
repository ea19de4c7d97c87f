#pragma once
// Converged transport coefficients with an estimated error, in the accurate
// precision.
//
// The coefficients converge in the Sonine order N only algebraically, the
// slowest (a light species in a heavy gas) as N^-2 (1 + c/N + ...): their
// sequences are smooth functions of h = 1/N. The limit is therefore
// estimated by polynomial extrapolation to h = 0 (Richardson's, through
// Neville's scheme) from orders spaced by sqrt(2) down from the highest
// order N_hi: N_hi, N_hi / sqrt(2), ..., N_hi / 8. The stated error is the
// larger of the changes of the estimate when the lowest order is dropped
// (one degree less) and when the orders are shifted down by one step, plus
// the rounding the extrapolation amplifies; a change of that size is what
// the next step of orders could still bring, so it bounds the error of the
// estimate in the limits with known values (measured: the stated error was
// 3 to 10 times the true one).
//
// The systems are assembled once at each highest order tried, extending the
// previous one (its entries are taken over), and the sampled orders are
// their leading blocks.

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
// estimated limit of values sampled at those orders with its absolute error.
std::vector<int> convergence_highest_orders(int max_order);
std::vector<int> convergence_sampled_orders(int highest);
struct LimitEstimate {
    double value, error;
};
LimitEstimate limit_estimate(const std::vector<int>& orders, const std::vector<double>& values);

}  // namespace viscora
