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

// The steps of the estimate, each testable on its own.

// The highest orders tried, about sqrt(2) apart, then max_order itself.
std::vector<int> highest_orders(int max_order);
// N_hi 2^(-j/2), j = 0 .. 6, rounded, distinct and >= 1, highest first.
std::vector<int> sampled_orders(int highest);

struct Estimate {
    double value, error;  // the limit and its absolute error
};
// The value at h = 0 of the polynomial through (1 / N_i, f_i) for i in
// [first, first + count).
double extrapolated(const std::vector<int>& orders, const std::vector<double>& f, std::size_t first,
                    std::size_t count);
// The limit of f over `orders` (highest first) and its absolute error.
Estimate limit_of(const std::vector<int>& orders, const std::vector<double>& f);

}  // namespace viscora
