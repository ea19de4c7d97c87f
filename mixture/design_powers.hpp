#pragma once
// The mass-fraction powers that the design precision's A' reads, tabulated
// once per mixture.

#include "coefficients/mass_powers.hpp"
#include "mixture/state.hpp"

namespace viscora {

struct DesignPowers {
    DesignPowers() = default;
    // Exponents up to 2N + 2 cover every term of the system of order N.
    DesignPowers(const MixtureState& s, int N)
        : species1(s.M1, s.M2, 2 * N + 2), species2(s.M2, s.M1, 2 * N + 2) {}
    kernel::MassPowers species1;  // (M1, M2): the species-1 form of H_i
    kernel::MassPowers species2;  // (M2, M1): the species-2 form, the two exchanged
};

}  // namespace viscora
