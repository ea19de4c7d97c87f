#pragma once
// The viscosity system of a mixture: the symmetric 2N-square matrix of the
// brackets of the tensor basis b^(p) = S^(p-1)_{5/2}(c^2) c°c of species 1
// (p = 1 .. N) and species 2 (p = -1 .. -N), and its right-hand side, in the
// accurate precision (the design defines no viscosity system).
//
// Entry (p, q) is made of three kinds of bracket, by the table
// viscosity_block of mixture/blocks.hpp:
//   (a, b)    x1^2 Z1 pure(a, b) + x1 x2 Z12 prime(a, b)
//   (a, -b)   x1 x2 Z12 M1^b M2^a cross(a, b)
//   (-a, -b)  x2^2 Z2 pure(a, b) + x1 x2 Z12 prime(a, b) of species 2
// with Z1 = sigma1^2 sqrt(pi k_B T / m1), Z2 likewise and
// Z12 = sigma12^2 sqrt(pi k_B T / (2 m0 M1 M2)) (coefficients/viscosity_sums.hpp);
// beta_p = (5 / n)(x1 [p = 1] + x2 [p = -1]). Every entry is the exact value
// of its formula, on the doubles of the state and the exact SI k_B and pi,
// rounded once.

#include <memory>
#include <vector>

#include "mixture/bracket_tables.hpp"
#include "mixture/interrupt.hpp"
#include "mixture/leading_block.hpp"
#include "mixture/state.hpp"

namespace viscora {

struct ViscositySystem {
    // Rows and columns p = -N .. -1, 1 .. N, at viscosity_index(p, N).
    std::vector<std::vector<double>> B_matrix;
    std::vector<double> beta_vector;
    // As DiffusionSystem::divided_species: the rows of that species divided
    // by its mole fraction, right-hand side included.
    int divided_species = 0;

    int order() const { return static_cast<int>(beta_vector.size() / 2); }
    std::vector<std::vector<double>>& matrix() { return B_matrix; }
    const std::vector<std::vector<double>>& matrix() const { return B_matrix; }
    std::vector<double>& rhs() { return beta_vector; }
    const std::vector<double>& rhs() const { return beta_vector; }
};

// ViscosityTables (mixture/bracket_tables.hpp): the bracket sums for one
// pair of mass fractions and one model, as DiffusionTables are for the
// diffusion system.

inline std::size_t viscosity_index(int p, int N) { return static_cast<std::size_t>(p < 0 ? p + N : p + N - 1); }

// Order 1 .. accurate_max_order (std::invalid_argument otherwise, order 0
// naming N = 1 as the first approximation). Raises as accurate_system does.
ViscositySystem viscosity_system(const MixtureState& state, int order, int vanishing = 0,
                                 const InterruptPoll& interrupt = {}, int threads = 0);
// From shared tables, taking over the entries of a previous smaller system.
ViscositySystem viscosity_system(const MixtureState& state, int order, int vanishing, const ViscosityTables& tables,
                                 const ViscositySystem* previous = nullptr, const InterruptPoll& interrupt = {},
                                 int threads = 0);

// Refuses an order without a viscosity system (below 1, or beyond the
// accurate precision's largest) with the exceptions of check_order.
void check_viscosity_order(int order);

}  // namespace viscora
