#pragma once
// The factors of a term that depend on the state alone: the mole fractions
// of its weight and the temperature-dependent part of its pair's collision
// scale, sigma^2 sqrt(T) (T_ref / T)^(omega - 1/2) (omega = 1/2 for rigid
// spheres, where the last factor is 1 and left out), for every kind of term
// at one working precision. A system has seven kinds, so each is formed once
// per state and shared by all its entries. For an inverse power law sigma^2
// is 2 Gamma(a) (K / 2 k_B T)^(2/(nu-1)) of the pair's force constant K.

#include <cstddef>
#include <stdexcept>  // std::logic_error
#include <utility>    // std::move
#include <vector>

#include "mixture/blocks.hpp"
#include "mixture/factors.hpp"
#include "mixture/inverse_power_scale.hpp"
#include "mixture/state.hpp"

namespace viscora::accurate {

// The seven state factors of a binary system at one precision, in the
// order that state_factor_index() numbers them.
struct StateFactorKind {
    int species;  // 1, 2: a like pair (H_simple); 0: the unlike pair
    int x1_power, x2_power;
};
inline constexpr std::size_t state_factor_kinds = 7;
inline constexpr StateFactorKind state_factor_kind[state_factor_kinds] = {
    {1, 2, 0}, {1, 1, 0}, {2, 0, 2}, {2, 0, 1}, {0, 1, 1}, {0, 0, 1}, {0, 1, 0}};

inline std::vector<Factors> state_factors(const MixtureState& f, mpfr_prec_t precision) {
    std::vector<Factors> out;
    out.reserve(state_factor_kinds);
    for (const StateFactorKind& kind : state_factor_kind) {
        Factors w(precision);
        for (int e = 0; e < kind.x1_power; ++e) w.times(f.x1);
        for (int e = 0; e < kind.x2_power; ++e) w.times(f.x2);
        if (f.model.inverse_power()) {
            Real scale(precision);
            const PairModel pair = f.model.binary_pair(kind.species);
            const int rho = inverse_power_scale(f.model.binary_force(kind.species), f.T, pair.nu, precision, scale);
            w.times(scale, rho).times_root(f.T);
        } else {
            const double sigma = kind.species == 1 ? f.sigma1 : kind.species == 2 ? f.sigma2 : f.sigma12;
            w.times(sigma).times(sigma).times_root(f.T);
            const double omega = f.model.binary_pair(kind.species).omega;
            if (omega != 0.5) w.times_power(f.model.T_ref, f.T, omega - 0.5);
        }
        out.push_back(std::move(w));
    }
    return out;
}

// The state factor of a term with the given weight (its own, or divided by a
// mole fraction).
template <class Integral>
std::size_t state_factor_index(const Term<Integral>& t, const Weight& w) {
    const int species = pair_of(t);
    for (std::size_t k = 0; k < state_factor_kinds; ++k) {
        const StateFactorKind& kind = state_factor_kind[k];
        if (kind.species == species && kind.x1_power == w.x1_power && kind.x2_power == w.x2_power) return k;
    }
    throw std::logic_error("a term of no known kind");
}

}  // namespace viscora::accurate
