#pragma once
// The diffusion system of a mixture with every entry the exact value of its
// formula rounded once to double.
//
// The formula takes as given the doubles that the assembly of the mixture
// starts from: the inputs, the derived fields that the mixture constructor
// computes (n, m0, M1, M2, x1, x2 and the diameters) and the stored constants
// k_B, 2 k_B, pi k_B and 2 pi k_B. Everything else is exact: f_l, S and D,
// the factorials and sums of the coefficients, the square roots and the
// half-integer powers of the mass fractions.

#include <vector>

#include "mixture/viscora.hpp"

namespace viscora {

struct DiffusionSystem {
    std::vector<std::vector<double>> A_matrix;  // (2N+1) x (2N+1), rows and columns p + N
    std::vector<double> delta_vector;           // 2N+1 entries
};

// Checks the order as the mixture constructor does, then returns the mixture
// of order 0 on the same inputs, so that the constructor's own checks apply
// and its derived fields, which do not depend on the order, are the doubles
// of any order.
Viscora mixture_state(std::vector<double> masses, std::vector<std::vector<double>> diameters,
                      std::vector<double> mole_fractions, double temperature, double pressure, int order);

// The system of the given order (0 <= order <= max_order) for the fields of
// `state`. Raises std::invalid_argument unless the masses, the temperature and
// the number density are positive and finite and the mole fractions and
// diameters finite. Entries are computed in parallel on `threads` threads (0:
// all cores); as correctly rounded values they do not depend on the count.
// `interrupt` is polled as by the mixture constructor (Interrupted).
DiffusionSystem accurate_system(const Viscora& state, int order, const InterruptPoll& interrupt = {},
                                int threads = 0);

}  // namespace viscora
