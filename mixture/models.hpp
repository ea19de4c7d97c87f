#pragma once
// The molecular model of a binary mixture: how each of its three pairs
// collides. Every model here is separable, Omega(l, r) = Z f_l (a)_r
// (coefficients/collision.hpp), and differs from rigid spheres only in a,
// in the angular factors and in the temperature dependence of Z.
//
//   rigid spheres             diameters sigma
//   variable hard spheres     reference diameters d_ref at T_ref and omega: the total
//                             cross section pi d_ref^2 (T_ref / T)^(omega - 1/2) in the
//                             scale, a = 5/2 - omega, isotropic scattering
//   variable soft spheres     the same with b = d cos^alpha(chi / 2)
//
// The diameters (d_ref) are the state's; omega = 1/2 and alpha = 1 give
// rigid spheres exactly.

namespace viscora {

namespace accurate {
struct MixtureIntegrals;
}

enum class CollisionKind { rigid_spheres, variable_hard_spheres, variable_soft_spheres };

struct PairModel {
    double omega = 0.5;  // the viscosity-temperature index
    double alpha = 1.0;  // the scattering exponent
    bool operator==(const PairModel& o) const { return omega == o.omega && alpha == o.alpha; }
};

struct CollisionModel {
    CollisionKind kind = CollisionKind::rigid_spheres;
    // By pair: 0 the unlike pair, 1 and 2 species 1 and 2 with themselves.
    PairModel pairs[3];
    double T_ref = 1.0;  // K, where the reference diameters hold (soft spheres)

    bool rigid_spheres() const { return kind == CollisionKind::rigid_spheres; }
};

// The exact integrals of the three pairs, f_l and y_m up to l, m = top. Two
// models with the same pairs have the same integrals: the bracket sums
// depend on omega and alpha, not on T_ref, the diameters or T.
accurate::MixtureIntegrals mixture_integrals(const CollisionModel& model, int top);
inline bool same_integrals(const CollisionModel& a, const CollisionModel& b) {
    for (int k = 0; k < 3; ++k)
        if (!(a.pairs[k] == b.pairs[k])) return false;
    return true;
}

}  // namespace viscora
