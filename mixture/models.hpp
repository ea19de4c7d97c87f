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
//   inverse power laws        force K r^-nu (nu > 3): a = 2 - 2/(nu-1), the angular
//                             integrals A_l(nu), and the scale
//                             2 pi Gamma(a) (K / 2 k_B T)^(2/(nu-1)) sqrt(k_B T / 2 pi mu),
//                             that of rigid spheres with sigma^2 = 2 Gamma(a) (K / 2 k_B T)^(2/(nu-1))
//
// The diameters (d_ref) are the state's; omega = 1/2 and alpha = 1 give
// rigid spheres exactly. An inverse power law takes its force constants
// from the model and leaves the state's diameters unused.
//
// A central potential V(r) by pair (mixture/potential_system.hpp) is not
// separable: its systems are assembled from brackets integrated over the
// collision energy, and the state's diameters are the pairs' scale lengths.

#include <memory>

namespace viscora {

namespace accurate {
struct MixtureIntegrals;
}

struct PairPotential;  // mixture/potential_system.hpp

enum class CollisionKind { rigid_spheres, variable_hard_spheres, variable_soft_spheres, inverse_power, potential };

struct PairModel {
    double omega = 0.5;  // the viscosity-temperature index
    double alpha = 1.0;  // the scattering exponent
    double nu = 0.0;     // the force exponent of an inverse power law, 0 for spheres
    bool operator==(const PairModel& o) const { return omega == o.omega && alpha == o.alpha && nu == o.nu; }
};

struct CollisionModel {
    CollisionKind kind = CollisionKind::rigid_spheres;
    // By pair: 0 the unlike pair, 1 and 2 species 1 and 2 with themselves.
    PairModel pairs[3];
    double T_ref = 1.0;  // K, where the reference diameters hold (soft spheres)
    // The force constants K of an inverse power law, N m^nu, by pair as above.
    double force[3] = {0.0, 0.0, 0.0};
    // The potentials of a potential model, by pair as above; shared and
    // immutable, so that collision data can be kept by potential.
    std::shared_ptr<const PairPotential> potentials[3];

    bool rigid_spheres() const { return kind == CollisionKind::rigid_spheres; }
    bool inverse_power() const { return kind == CollisionKind::inverse_power; }
    bool potential() const { return kind == CollisionKind::potential; }
};

// The integrals of the three pairs, f_l and y_m up to l, m = top: exact for
// spheres, and for inverse power laws computed at `precision` bits with
// their error bound (coefficients/inverse_power.hpp). Two models with the
// same pairs have the same integrals: the bracket sums depend on omega,
// alpha and nu, not on T_ref, the diameters, the force constants or T.
// A potential model has no such integrals (std::logic_error).
// `precision` is an mpfr_prec_t (a long; checked where it is defined), so
// that this header needs no multiple-precision header.
accurate::MixtureIntegrals mixture_integrals(const CollisionModel& model, int top, long precision = 0);
inline bool same_integrals(const CollisionModel& a, const CollisionModel& b) {
    for (int k = 0; k < 3; ++k)
        if (!(a.pairs[k] == b.pairs[k]) || a.potentials[k] != b.potentials[k]) return false;
    return a.kind == b.kind || (!a.potential() && !b.potential());
}

}  // namespace viscora
