#pragma once
// The factors of a term that depend on the state alone: the mole fractions
// of its weight, the square of its pair's diameter and sqrt(T), for every
// kind of term at one working precision. A system has seven kinds, so each
// is formed once per state and shared by all its entries.

#include <array>
#include <optional>

#include "mixture/blocks.hpp"
#include "mixture/rounded_entry.hpp"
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
            const double sigma = kind.species == 1 ? f.sigma1 : kind.species == 2 ? f.sigma2 : f.sigma12;
            w.times(sigma).times(sigma).times_root(f.T);
            factors_[k].emplace(std::move(w));
        }
    }

    // S of a term with the given weight (its own, or divided by a mole fraction).
    const Factors& of(const BlockTerm& t, const Weight& w) const {
        const int species = t.integral == Integral::H_simple ? t.species : 0;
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

}  // namespace viscora::accurate
