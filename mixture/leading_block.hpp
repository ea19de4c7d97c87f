#pragma once
// The leading block of an accurate system: its rows and columns of indices
// |p| <= order, which is the system of that order (its entries do not depend
// on the order). Both systems keep their indices in ascending order with the
// right-hand side's non-zero entries in the middle, so the block is the
// central square and the central part of the right-hand side.

#include <cstddef>
#include <vector>

namespace viscora {

template <class System>
System leading_block(const System& system, int order) {
    const auto shift = static_cast<std::size_t>(system.order() - order);
    const std::size_t size = system.rhs().size() - 2 * shift;
    System out;
    out.matrix().assign(size, std::vector<double>(size, 0.0));
    out.rhs().assign(size, 0.0);
    for (std::size_t i = 0; i < size; ++i) {
        for (std::size_t j = 0; j < size; ++j) out.matrix()[i][j] = system.matrix()[i + shift][j + shift];
        out.rhs()[i] = system.rhs()[i + shift];
    }
    out.divided_species = system.divided_species;
    return out;
}

}  // namespace viscora
