#pragma once
// The systems of a K-species mixture whose pairs interact through central
// potentials: the layouts and entry formulas of mixture/multicomponent_system.hpp,
// every pair bracket the energy bracket of the pair (i, k) that the binary
// potential route integrates (mixture/potential_system.hpp), read from the
// same collision data, and each entry's error carried beside it as there:
// the sum over its terms of |weight| times its bracket's bound, with 4 units
// of 2^-53 of the entry for its own rounding. Entries are summed in long
// double, so they are not the correctly rounded values the separable models
// give, but lie within their carried errors of them.

#include <vector>

#include "mixture/interrupt.hpp"
#include "mixture/state.hpp"
#include "mixture/multicomponent_system.hpp"
#include "mixture/multicomponent_transport.hpp"
#include "mixture/potential_system.hpp"
#include "mixture/solve.hpp"

namespace viscora {

template <class System>
struct BoundedMulticomponent {
    System system;
    System error;  // the bounds on the entries' absolute errors, same layout, right-hand side zero
};

// The diffusion system of order N (0 .. multicomponent_max_order(K)) with
// reference species `reference` and the rows of `divided` (or -1) divided
// by its mole fraction, of a state with a potential model.
BoundedMulticomponent<MulticomponentDiffusionSystem> potential_multicomponent_diffusion(
    const MixtureState& state, int order, int reference, int divided, PotentialData& data,
    const InterruptPoll& interrupt = {}, int threads = 0);
// The viscosity system of order N (1 .. multicomponent_max_order(K)) likewise.
BoundedMulticomponent<MulticomponentViscositySystem> potential_multicomponent_viscosity(
    const MixtureState& state, int order, int divided, PotentialData& data,
    const InterruptPoll& interrupt = {}, int threads = 0);

// First-order bounds on the absolute errors of every coefficient that the
// entries' errors cause, component for component (the viscosity's NaN
// without a viscosity system): with A the diffusion matrix, blocks 0 and 1 as
// in mixture/multicomponent_transport.hpp,
//   Gamma = (A^-1)_00:       |dGamma| <= |A^-T E0|^T E |A^-1 E0|
//   S = A00 - A01 A11^-1 A10: |dS| <= |W_l|^T E |W_r|, W_l = [I; -A11^-T A01^T], W_r = [I; -A11^-1 A10]
//   k_T = -(A01 a) / delta0:  |dk_T| <= |W_l|^T E |[0; a]| / delta0
// and each field's own formula in them to first order (products add their
// factors' bounds times the other factor).
MulticomponentCoefficients potential_multicomponent_errors(
    const MixtureState& state, const MulticomponentCoefficients& values,
    const BoundedMulticomponent<MulticomponentDiffusionSystem>& diffusion,
    const BoundedMulticomponent<MulticomponentViscositySystem>* viscosity);

// The cross-section tables of every pair of `states` (those with potential
// models) at the order a request starts from, computed at once: a sweep's
// temperatures side by side.
void prepare_multicomponent_tables(const std::vector<MixtureState>& states, int order, PotentialData& data,
                                   int threads, const InterruptPoll& interrupt = {});

// solve() of a K-species state with a potential model (the request
// checked): the coefficients at a fixed order with the relative errors of
// their propagated bounds as the accuracy (met, the largest as reached), or
// converged through the common loop with the entries' errors joined to
// each component's rounding.
MulticomponentSolution potential_multicomponent_solve(const MixtureState& state, const Request& request,
                                                      PotentialData& data, const InterruptPoll& interrupt,
                                                      int threads);

}  // namespace viscora
