#pragma once
// The systems of a K-species mixture whose pairs interact through central
// potentials: the layouts and entry formulas of mixture/multicomponent_system.hpp,
// every pair bracket the energy bracket of the pair (i, k) that the binary
// potential route integrates (mixture/potential_system.hpp), read from the
// same collision data, in every variant of the brackets (VariantPlan there):
// the coefficients' errors are read from how they move between the
// variants' systems. Entries are summed in long double, so they are not the
// correctly rounded values the separable models give.

#include <vector>

#include "mixture/interrupt.hpp"
#include "mixture/state.hpp"
#include "mixture/multicomponent_system.hpp"
#include "mixture/multicomponent_transport.hpp"
#include "mixture/potential_system.hpp"
#include "mixture/solve.hpp"

namespace viscora {

// The diffusion system of order N (0 .. multicomponent_max_order(K)) with
// reference species `reference` and the rows of `divided` (or -1) divided
// by its mole fraction, of a state with a potential model: [0] the system,
// then its variants.
std::vector<MulticomponentDiffusionSystem> potential_multicomponent_diffusion(
    const MixtureState& state, int order, int reference, int divided, PotentialData& data,
    const InterruptPoll& interrupt = {}, int threads = 0);
// The viscosity system of order N (1 .. multicomponent_max_order(K)) likewise.
std::vector<MulticomponentViscositySystem> potential_multicomponent_viscosity(
    const MixtureState& state, int order, int divided, PotentialData& data,
    const InterruptPoll& interrupt = {}, int threads = 0);

// The relative errors of every coefficient of `values` (those of the
// systems [0]), component for component, from the variants of its systems
// (variant_error of mixture/potential_system.hpp; the viscosity's NaN
// without viscosity systems, NaN where a value is not finite). Thermal
// diffusion is measured against 1e-12 of its natural scale, and is 0 with
// no error for a species at x_i = 0.
MulticomponentCoefficients potential_multicomponent_errors(
    const MixtureState& state, const MulticomponentCoefficients& values,
    const std::vector<MulticomponentDiffusionSystem>& diffusion,
    const std::vector<MulticomponentViscositySystem>* viscosity);

// The cross-section tables of every pair of `states` (those with potential
// models) at the order a request starts from, computed at once: a sweep's
// temperatures side by side.
void prepare_multicomponent_tables(const std::vector<MixtureState>& states, int order, PotentialData& data,
                                   int threads, const InterruptPoll& interrupt = {});

// solve() of a K-species state with a potential model (the request
// checked): the coefficients at a fixed order with the relative errors
// above as the accuracy (met, the largest as reached), or
// converged through the common loop with the entries' errors joined to
// each component's rounding.
MulticomponentSolution potential_multicomponent_solve(const MixtureState& state, const Request& request,
                                                      PotentialData& data, const InterruptPoll& interrupt,
                                                      int threads);

}  // namespace viscora
