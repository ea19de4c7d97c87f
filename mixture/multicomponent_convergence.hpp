#pragma once
// Converged multicomponent coefficients with estimated errors, as the binary
// ones: the systems assembled at each highest order tried, each extending the
// previous one, the sampled orders their leading blocks, and every component
// of every field estimated by the one convergence loop of mixture/convergence.

#include <functional>
#include <vector>

#include "mixture/convergence.hpp"  // SharedTables
#include "mixture/interrupt.hpp"
#include "mixture/state.hpp"
#include "mixture/multicomponent_system.hpp"
#include "mixture/multicomponent_transport.hpp"

namespace viscora {

struct ConvergedMulticomponent {
    MulticomponentCoefficients value;   // its order: the highest order used
    MulticomponentCoefficients errors;  // the relative error of each component (NaN where the value is not finite)
    bool met = false;                   // every error within the tolerance
    double reached = 0;                 // the largest error
};

// The fields' limits with every relative error within `rtol`, or the best
// estimate with orders up to max_order (`met` false), from the convergence
// loop of mixture/convergence.hpp with every entry of every field a
// component. Thermal diffusion of species i is measured against 1e-12 of
// its natural scale x_i (1 - x_i) (it vanishes for identical species),
// matrices against 1e-12 of their largest entry. The viscosity system and
// the diffusion system each stop growing at the first highest order that
// meets rtol for their fields, which keep the estimates of that order;
// without `viscosity` it is not solved for (NaN). `state` is built with
// BOLTZMANN_SI; rtol > 0 and 1 <= max_order <= multicomponent_max_order(K)
// are the caller's to check, and so is `divided` (vanishing_species, at
// most one).
//
// With `source`, the systems come from it instead of the tables (pairs
// through potentials): extend grows the systems flagged to `highest`,
// taking over their entries; entry_errors gives every component's absolute
// error at order n <= the last from the entries' errors (called from
// several threads at once; the systems not flagged read as anything); the
// ladder is the highest orders to try, and a rung that loses more than it
// gains ends the run with the best.
struct MulticomponentSource {
    std::function<void(int highest, bool diffusion, bool viscosity, MulticomponentDiffusionSystem& d,
                       MulticomponentViscositySystem& v)>
        extend;
    std::function<MulticomponentCoefficients(int order, bool diffusion, bool viscosity)> entry_errors;
    std::vector<int> ladder;
};
ConvergedMulticomponent converged_multicomponent(const MixtureState& state, int divided, double rtol,
                                                 int max_order, SharedTables& tables,
                                                 const InterruptPoll& interrupt = {}, int threads = 0,
                                                 bool viscosity = true, const MulticomponentSource* source = nullptr);

}  // namespace viscora
