#pragma once
// The diffusion system of a mixture: the symmetric (2N+1)-square matrix and
// its right-hand side, rows and columns p + N for p = -N .. N, in either
// precision.
//
// design_system evaluates the table of mixture/blocks.hpp with the design's
// doubles. accurate_system gives every entry as the exact value of the same
// formula rounded once to double: the formula takes as given the doubles of
// the state (the inputs and n, m0, M1, M2, x1, x2 and the diameters) and the
// constants k_B = 1.380649e-23 J/K (the exact SI value) and pi; everything
// else is exact (f_l, S and D, the factorials and sums of the coefficients,
// the square roots and the half-integer powers of the mass fractions). The
// design's stored constants belong to the design precision alone.

#include <memory>
#include <vector>

#include "mixture/bracket_tables.hpp"
#include "mixture/design_powers.hpp"
#include "mixture/interrupt.hpp"
#include "mixture/leading_block.hpp"
#include "mixture/state.hpp"

namespace viscora {

struct DiffusionSystem {
    std::vector<std::vector<double>> A_matrix;  // (2N+1) x (2N+1)
    std::vector<double> delta_vector;           // 2N+1 entries, all 0 but the middle
    // 0, or the species s whose rows (with row 0) are divided by x_s: the
    // limit x_s -> 0 of a system that is singular at x_s = 0 itself. The
    // right-hand side is not divided.
    int divided_species = 0;

    int order() const { return static_cast<int>(delta_vector.size() / 2); }
    std::vector<std::vector<double>>& matrix() { return A_matrix; }
    const std::vector<std::vector<double>>& matrix() const { return A_matrix; }
    std::vector<double>& rhs() { return delta_vector; }
    const std::vector<double>& rhs() const { return delta_vector; }
};

// DiffusionTables (mixture/bracket_tables.hpp): the bracket sums of the
// accurate precision for one pair of mass fractions and one model, shared
// by the states of a sweep; leading_block (mixture/leading_block.hpp): the
// system of a lower order.

// Entries are computed in parallel on `threads` threads (0: every thread the
// process may use); the result does not depend on the count. `interrupt` is
// polled on the calling thread (Interrupted). With `vanishing` = s in 1, 2
// the rows that vanish with x_s are divided by it (see row_vanishes_with),
// so that x_s = 0 gives the limit; 0 divides nothing.
// With `largest_error`, also the largest bound on an entry's relative error:
// the coefficients' sums alternate, and their terms' magnitudes, summed
// beside them, bound what the double evaluation can lose.
std::vector<std::vector<double>> design_matrix(const MixtureState& state, const DesignPowers& powers, int order,
                                               int vanishing = 0, const InterruptPoll& interrupt = {},
                                               int threads = 0, double* largest_error = nullptr);
std::vector<double> design_delta(const MixtureState& state, int order);

// Checks the order with check_order. Raises std::invalid_argument as
// check_accurate_inputs does, and std::runtime_error for an entry that no
// precision level can round (an exact tie, which the inputs cannot produce
// in practice).
DiffusionSystem accurate_system(const MixtureState& state, int order, int vanishing = 0,
                                const InterruptPoll& interrupt = {}, int threads = 0);
// The same from tables of the state's mass fractions and an order >= `order`;
// with `previous` (a system of the same state, division and a lower order)
// its entries are taken over and only the new ones computed.
DiffusionSystem accurate_system(const MixtureState& state, int order, int vanishing, const DiffusionTables& tables,
                                const DiffusionSystem* previous = nullptr, const InterruptPoll& interrupt = {},
                                int threads = 0);

}  // namespace viscora
