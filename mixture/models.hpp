#pragma once
// The molecular model of a mixture: how each of its pairs of species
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

#include <cstddef>
#include <memory>
#include <vector>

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

// The three pairs of a binary mixture as its systems number them: 0 the
// unlike pair (0, 1), 1 and 2 species 1 and 2 with themselves.
inline constexpr int binary_pair_species[3][2] = {{0, 1}, {0, 0}, {1, 1}};

// The molecular model of a mixture of K species, by pair (i, k): K x K
// matrices, symmetric. An empty matrix gives every pair the default: rigid
// spheres (omega = 1/2, alpha = 1), no force constant, no potential. A
// binary mixture (K = 2) reads its three pairs through the binary_*
// accessors; a K-species one collides each pair (i, k) as the unlike pair of
// the binary mixture of species i and k (binary(i, k)).
struct CollisionModel {
    CollisionKind kind = CollisionKind::rigid_spheres;
    std::vector<std::vector<PairModel>> pairs;
    double T_ref = 1.0;  // K, where the reference diameters hold (soft spheres)
    // The force constants K of an inverse power law, N m^nu.
    std::vector<std::vector<double>> force;
    // The potentials of a potential model; shared and immutable, so that
    // collision data can be kept by potential.
    std::vector<std::vector<std::shared_ptr<const PairPotential>>> potentials;

    bool rigid_spheres() const { return kind == CollisionKind::rigid_spheres; }
    bool inverse_power() const { return kind == CollisionKind::inverse_power; }
    bool potential() const { return kind == CollisionKind::potential; }

    PairModel pair(int i, int k) const {
        return pairs.empty() ? PairModel{} : pairs[static_cast<std::size_t>(i)][static_cast<std::size_t>(k)];
    }
    double force_of(int i, int k) const {
        return force.empty() ? 0.0 : force[static_cast<std::size_t>(i)][static_cast<std::size_t>(k)];
    }
    const std::shared_ptr<const PairPotential>& potential_of(int i, int k) const {
        static const std::shared_ptr<const PairPotential> none;
        return potentials.empty() ? none : potentials[static_cast<std::size_t>(i)][static_cast<std::size_t>(k)];
    }

    // Pair b of a binary mixture (binary_pair_species).
    PairModel binary_pair(int b) const { return pair(binary_pair_species[b][0], binary_pair_species[b][1]); }
    double binary_force(int b) const { return force_of(binary_pair_species[b][0], binary_pair_species[b][1]); }
    const std::shared_ptr<const PairPotential>& binary_potential(int b) const {
        return potential_of(binary_pair_species[b][0], binary_pair_species[b][1]);
    }

    // The model of the binary mixture of species lo and hi: their 2 x 2
    // submatrices, lo first.
    CollisionModel binary(int lo, int hi) const {
        CollisionModel out;
        out.kind = kind;
        out.T_ref = T_ref;
        const int of[2] = {lo, hi};
        const auto sub = [&of](const auto& m, auto& into) {
            if (m.empty()) return;
            into.resize(2);
            for (std::size_t a = 0; a < 2; ++a)
                for (std::size_t b = 0; b < 2; ++b)
                    into[a].push_back(m[static_cast<std::size_t>(of[a])][static_cast<std::size_t>(of[b])]);
        };
        sub(pairs, out.pairs);
        sub(force, out.force);
        sub(potentials, out.potentials);
        return out;
    }
};

// The integrals of a binary mixture's three pairs, f_l and y_m up to
// l, m = top: exact for spheres, and for inverse power laws computed at
// `precision` bits with their error bound (coefficients/inverse_power.hpp).
// Two models with the same pairs have the same integrals: the bracket sums
// depend on omega, alpha and nu, not on T_ref, the diameters, the force
// constants or T.
// A potential model has no such integrals (std::logic_error).
// `precision` is an mpfr_prec_t (a long; checked where it is defined), so
// that this header needs no multiple-precision header.
accurate::MixtureIntegrals mixture_integrals(const CollisionModel& model, int top, long precision = 0);

// Two models whose pairs among the first `species` species (2: a binary
// mixture's three pairs) have the same integrals.
inline bool same_integrals(const CollisionModel& a, const CollisionModel& b, int species = 2) {
    for (int i = 0; i < species; ++i)
        for (int k = 0; k < species; ++k)
            if (!(a.pair(i, k) == b.pair(i, k))) return false;
    if (!a.potential() && !b.potential()) return a.inverse_power() == b.inverse_power();
    if (!a.potential() || !b.potential()) return false;
    for (int i = 0; i < species; ++i)
        for (int k = 0; k < species; ++k)
            if (a.potential_of(i, k) != b.potential_of(i, k)) return false;
    return true;
}

}  // namespace viscora
