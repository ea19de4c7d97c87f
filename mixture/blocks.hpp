#pragma once
// Which bracket integrals make up each entry of the diffusion and the
// viscosity systems.
//
// Indices p, q run from -N to N: positive ones carry species 1, negative
// ones species 2, and 0 is shared. Entry (p, q), q <= p, is one or two
// bracket integrals of the indices' magnitudes, each times a weight. Both
// precisions read this one table; they differ only in how a weight and an
// integral are evaluated.

#include <cstddef>

namespace viscora {

// The three bracket integrals, named as the mixture's methods are:
//   H_ij      species 1 against species 2 (coefficient A);
//   H_i       one species in collisions with the other (A', which carries
//             the mass fractions);
//   H_simple  one species in collisions with itself (A''').
enum class Integral { H_ij, H_i, H_simple };

// The weight of an integral in its entry: a mass factor, then x1 and x2 to
// small powers, multiplied in that order.
enum class MassFactor { one, M1, sqrt_M1, minus_sqrt_M2 };
struct Weight {
    MassFactor mass;
    int x1_power, x2_power;
};

// The rows that vanish with the mole fraction of a species, x_s = 0: those
// of species s and the shared row 0, every term of which carries x_s. Their
// limit is taken by dividing each of them by x_s, which takes one factor
// x_s out of every weight.
constexpr bool row_vanishes_with(int species, int p) { return species == 1 ? p >= 0 : p <= 0; }
constexpr Weight divided_by_mole_fraction(Weight w, int species) {
    return {w.mass, w.x1_power - (species == 1 ? 1 : 0), w.x2_power - (species == 2 ? 1 : 0)};
}

// A term of an entry: an integral of one kind of a system.
template <class Kind>
struct Term {
    Kind integral;
    int a, b;     // the integral's indices, >= 0
    int species;  // 1 or 2: whose form of the integral (the unlike ones of species 1 are 1)
    Weight weight;
};

template <class Kind>
struct Terms {
    int count;  // 1 or 2, summed in this order
    Term<Kind> terms[2];
};

using BlockTerm = Term<Integral>;
using Block = Terms<Integral>;

// The pair whose collisions an integral integrates: 1 or 2 for a species
// with itself, 0 for the unlike pair.
constexpr int pair_of(const BlockTerm& t) { return t.integral == Integral::H_simple ? t.species : 0; }

// The terms of entry (p, q), q <= p, for a, b > 0:
//   (0, 0)    M1 x1 x2 H_i(0, 0)
//   (0, -b)   -sqrt(M2) x1 x2 H_i(0, b) of species 2
//   (a, 0)    sqrt(M1) x1 x2 H_i(a, 0)
//   (a, b)    x1 x2 H_i(a, b) + x1^2 H_simple(a, b)
//   (a, -b)   x1 x2 H_ij(a, b)
//   (-a, -b)  x1 x2 H_i(a, b) + x2^2 H_simple(a, b), both of species 2
constexpr Block diffusion_block(int p, int q) {
    constexpr Weight x1_x2{MassFactor::one, 1, 1};
    if (p == 0 && q == 0) return {1, {{Integral::H_i, 0, 0, 1, {MassFactor::M1, 1, 1}}, {}}};
    if (p == 0) return {1, {{Integral::H_i, 0, -q, 2, {MassFactor::minus_sqrt_M2, 1, 1}}, {}}};
    if (q == 0) return {1, {{Integral::H_i, p, 0, 1, {MassFactor::sqrt_M1, 1, 1}}, {}}};
    if (q > 0) return {2, {{Integral::H_i, p, q, 1, x1_x2}, {Integral::H_simple, p, q, 1, {MassFactor::one, 2, 0}}}};
    if (p > 0) return {1, {{Integral::H_ij, p, -q, 1, x1_x2}, {}}};
    return {2, {{Integral::H_i, -p, -q, 2, x1_x2}, {Integral::H_simple, -p, -q, 2, {MassFactor::one, 0, 2}}}};
}

// The three brackets of the viscosity system, of the tensor basis
// b^(p) = S^(p-1)_{5/2}(c^2) c°c of each species (p >= 1):
//   prime  [ , ]' of one species in collisions with the other;
//   cross  [ , ]'' of species 1 against species 2;
//   pure   [ , ] of one species with itself.
enum class ViscosityIntegral { prime, cross, pure };
using ViscosityTerm = Term<ViscosityIntegral>;
using ViscosityBlock = Terms<ViscosityIntegral>;

constexpr int pair_of(const ViscosityTerm& t) { return t.integral == ViscosityIntegral::pure ? t.species : 0; }

// The terms of entry (p, q), q <= p, p, q != 0, for a, b > 0:
//   (a, b)    x1 x2 prime(a, b) + x1^2 pure(a, b)
//   (a, -b)   x1 x2 cross(a, b)
//   (-a, -b)  x1 x2 prime(a, b) + x2^2 pure(a, b), both of species 2
// (the mass factors of the brackets belong to their sums).
constexpr ViscosityBlock viscosity_block(int p, int q) {
    constexpr Weight x1_x2{MassFactor::one, 1, 1};
    using V = ViscosityIntegral;
    if (q > 0) return {2, {{V::prime, p, q, 1, x1_x2}, {V::pure, p, q, 1, {MassFactor::one, 2, 0}}}};
    if (p > 0) return {1, {{V::cross, p, -q, 1, x1_x2}, {}}};
    return {2, {{V::prime, -p, -q, 2, x1_x2}, {V::pure, -p, -q, 2, {MassFactor::one, 0, 2}}}};
}

// Storage of one value per term of the entries (p, q), q <= p, of order N:
// term t of entry (p, q) at slot term_slot(p, q, t, N).
constexpr std::size_t term_slot(int p, int q, int t, int N) {
    const auto i = static_cast<std::size_t>(p + N), j = static_cast<std::size_t>(q + N);
    return 2 * (i * (i + 1) / 2 + j) + static_cast<std::size_t>(t);
}
struct TermSlot {
    int p, q, t;
};
inline TermSlot term_of_slot(std::size_t slot, int N) {
    const std::size_t e = slot / 2;
    std::size_t i = 0;
    while ((i + 1) * (i + 2) / 2 <= e) ++i;
    return {static_cast<int>(i) - N, static_cast<int>(e - i * (i + 1) / 2) - N, static_cast<int>(slot % 2)};
}

}  // namespace viscora
