#pragma once
// Which bracket integrals make up each entry of the diffusion system.
//
// Indices p, q run from -N to N: positive ones carry species 1, negative
// ones species 2, and 0 is shared. Entry (p, q), q <= p, is one or two
// bracket integrals of the indices' magnitudes, each times a weight. Both
// precisions read this one table; they differ only in how a weight and an
// integral are evaluated.

namespace viscora {

// The three bracket integrals, named as the mixture's methods are:
//   H_ij      species 1 against species 2 (coefficient A);
//   H_i       one species in collisions with the other (A', which carries
//             the mass fractions);
//   H_simple  one species in collisions with itself (A''').
enum class Integral { H_ij, H_i, H_simple };

// The weight of an integral in its entry.
enum class Weight {
    M1_x1_x2,             // M1 x1 x2           (0, 0)
    minus_sqrt_M2_x1_x2,  // -sqrt(M2) x1 x2     (0, -b)
    sqrt_M1_x1_x2,        // sqrt(M1) x1 x2      (a, 0)
    x1_x2,                // x1 x2               unlike pairs of (a, b), (a, -b), (-a, -b)
    x1_x1,                // x1^2                like pairs of (a, b)
    x2_x2,                // x2^2                like pairs of (-a, -b)
};

struct BlockTerm {
    Integral integral;
    int a, b;     // the integral's indices, >= 0
    int species;  // 1 or 2: whose form of H_i and H_simple (H_ij is always 1)
    Weight weight;
};

struct Block {
    int count;  // 1 or 2, summed in this order
    BlockTerm terms[2];
};

// The terms of entry (p, q), q <= p, for a, b > 0:
//   (0, 0)    M1 x1 x2 H_i(0, 0)
//   (0, -b)   -sqrt(M2) x1 x2 H_i(0, b) of species 2
//   (a, 0)    sqrt(M1) x1 x2 H_i(a, 0)
//   (a, b)    x1 x2 H_i(a, b) + x1^2 H_simple(a, b)
//   (a, -b)   x1 x2 H_ij(a, b)
//   (-a, -b)  x1 x2 H_i(a, b) + x2^2 H_simple(a, b), both of species 2
constexpr Block diffusion_block(int p, int q) {
    if (p == 0 && q == 0) return {1, {{Integral::H_i, 0, 0, 1, Weight::M1_x1_x2}, {}}};
    if (p == 0) return {1, {{Integral::H_i, 0, -q, 2, Weight::minus_sqrt_M2_x1_x2}, {}}};
    if (q == 0) return {1, {{Integral::H_i, p, 0, 1, Weight::sqrt_M1_x1_x2}, {}}};
    if (q > 0)
        return {2, {{Integral::H_i, p, q, 1, Weight::x1_x2}, {Integral::H_simple, p, q, 1, Weight::x1_x1}}};
    if (p > 0) return {1, {{Integral::H_ij, p, -q, 1, Weight::x1_x2}, {}}};
    return {2, {{Integral::H_i, -p, -q, 2, Weight::x1_x2}, {Integral::H_simple, -p, -q, 2, Weight::x2_x2}}};
}

}  // namespace viscora
