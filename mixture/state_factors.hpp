#pragma once
// The factors of a term that depend on the state alone: the mole fractions
// of its weight and the temperature-dependent part of its pair's collision
// scale, sigma^2 sqrt(T) (T_ref / T)^(omega - 1/2) (omega = 1/2 for rigid
// spheres, where the last factor is 1 and left out), for every kind of term
// at one working precision. A system has seven kinds, so each is formed once
// per state and shared by all its entries. For an inverse power law sigma^2
// is 2 Gamma(a) (K / 2 k_B T)^(2/(nu-1)) of the pair's force constant K.

#include <array>
#include <cmath>
#include <optional>

#include "mixture/blocks.hpp"
#include "mixture/factors.hpp"
#include "mixture/inverse_power_scale.hpp"
#include "mixture/rounded_entry.hpp"
#include "mixture/term_cache.hpp"
#include "mixture/state.hpp"

namespace viscora::accurate {

class StateFactors {
public:
    StateFactors(const MixtureState& f, mpfr_prec_t precision) {
        for (std::size_t k = 0; k < kinds; ++k) {
            const Kind kind = kind_of(k);
            Factors w(precision);
            for (int e = 0; e < kind.x1_power; ++e) w.times(f.x1);
            for (int e = 0; e < kind.x2_power; ++e) w.times(f.x2);
            if (f.model.inverse_power()) {
                Real scale(precision);
                const PairModel& pair = f.model.pairs[kind.species];
                const int rho = inverse_power_scale(f.model.force[kind.species], f.T, pair.nu, precision, scale);
                w.times(scale, rho).times_root(f.T);
                factors_[k].emplace(std::move(w));
                continue;
            }
            const double sigma = kind.species == 1 ? f.sigma1 : kind.species == 2 ? f.sigma2 : f.sigma12;
            w.times(sigma).times(sigma).times_root(f.T);
            const double omega = f.model.pairs[kind.species].omega;
            if (omega != 0.5) w.times_power(f.model.T_ref, f.T, omega - 0.5);
            factors_[k].emplace(std::move(w));
        }
    }

    // S of a term with the given weight (its own, or divided by a mole fraction).
    template <class Integral>
    const Factors& of(const Term<Integral>& t, const Weight& w) const {
        const int species = pair_of(t);
        for (std::size_t k = 0; k < kinds; ++k) {
            const Kind kind = kind_of(k);
            if (kind.species == species && kind.x1_power == w.x1_power && kind.x2_power == w.x2_power)
                return *factors_[k];
        }
        throw std::logic_error("a term of no known kind");
    }

private:
    struct Kind {
        int species;  // 1, 2: a like pair (H_simple); 0: the unlike pair
        int x1_power, x2_power;
    };
    static constexpr std::size_t kinds = 7;
    static Kind kind_of(std::size_t k) {
        constexpr Kind all[kinds] = {{1, 2, 0}, {1, 1, 0}, {2, 0, 2}, {2, 0, 1}, {0, 1, 1}, {0, 0, 1}, {0, 1, 0}};
        return all[k];
    }
    std::array<std::optional<Factors>, kinds> factors_;
};

// Entry (p, q), q <= p, of the table block(p, q) of mixture/blocks.hpp at `precision`,
// its terms' weights divided by x_s for `divided` = s, rounded when its bound
// allows: the sum over its terms of S M R, M R from `cache` (slots of order
// N_cache) where it has them and from mass_term(term, out) otherwise, S from
// `state` when given (the first level) and formed here otherwise.
template <class Table, class MassTerm>
bool round_entry(const MixtureState& f, mpfr_prec_t precision, Table block_of, int p, int q, int divided,
                 const TermCache* cache, int N_cache, const StateFactors* state, MassTerm mass_term, double& out) {
    Entry entry(precision);
    std::optional<Approx> own;  // only where the cache has no value
    std::optional<StateFactors> own_state;
    if (state == nullptr) state = &own_state.emplace(f, precision);
    const auto block = block_of(p, q);
    for (int t = 0; t < block.count; ++t) {
        const auto& term = block.terms[t];
        const Approx* mr = cache != nullptr ? cache->at(term_slot(p, q, t, N_cache)) : nullptr;
        if (mr == nullptr) {
            own.emplace(precision);
            mass_term(term, *own);
            mr = &*own;
        }
        const Weight weight = divided != 0 ? divided_by_mole_fraction(term.weight, divided) : term.weight;
        entry.add(state->of(term, weight), *mr);
    }
    return entry.round(out);
}

}  // namespace viscora::accurate
