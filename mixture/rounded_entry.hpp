#pragma once
// Values rounded once to double from a multiple-precision evaluation with a
// proven error bound: the products of doubles, constants and square roots
// that weight the bracket sums, the entries they make, and the passes over
// precision levels that round every entry of a system.
//
// Every step is a correctly rounded MPFR operation, counted in rho; an entry
// is accepted when its bound proves the rounding to nearest, and otherwise
// evaluated again at the next precision level.

#include <mpfr.h>

#include <cstddef>
#include <initializer_list>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "arith/real.hpp"
#include "mixture/interrupt.hpp"
#include "mixture/parallel.hpp"

namespace viscora::accurate {

// A constant of the formulas at one precision and the roundings it took.
struct Constant {
    explicit Constant(mpfr_prec_t precision) : value(precision) {}
    Real value;
    int rho = 0;
};

// pi k_B / 2, pi k_B, 2 pi k_B and 2 k_B with the exact SI value
// k_B = 1380649e-29 J/K and pi, each within rho roundings at the given
// precision.
struct Constants {
    explicit Constants(mpfr_prec_t precision)
        : half_pi_k(precision), pi_k(precision), two_pi_k(precision), two_k(precision) {
        Real ten(precision);
        // 10^29 < 2^97 is an exact integer at every working precision.
        mpfr_ui_pow_ui(ten, 10, 29, MPFR_RNDN);
        mpfr_ui_div(two_k.value, 2 * 1380649UL, ten, MPFR_RNDN);  // 2 k_B
        two_k.rho = 1;
        mpfr_const_pi(pi_k.value, MPFR_RNDN);
        mpfr_mul(pi_k.value, pi_k.value, two_k.value, MPFR_RNDN);
        mpfr_div_2ui(pi_k.value, pi_k.value, 1, MPFR_RNDN);  // exact
        pi_k.rho = 3;
        mpfr_mul_2ui(two_pi_k.value, pi_k.value, 1, MPFR_RNDN);  // exact
        two_pi_k.rho = 3;
        mpfr_div_2ui(half_pi_k.value, pi_k.value, 1, MPFR_RNDN);  // exact
        half_pi_k.rho = 3;
    }
    Constant half_pi_k, pi_k, two_pi_k, two_k;
};

// A product of doubles, powers and square roots of quotients of doubles, with
// the count of its roundings.
class Factors {
public:
    explicit Factors(mpfr_prec_t precision) : v_(precision), t_(precision) { mpfr_set_ui(v_, 1, MPFR_RNDN); }

    Factors& times(double x) {
        mpfr_mul_d(v_, v_, x, MPFR_RNDN);
        ++rho_;
        return *this;
    }
    Factors& times_power(double x, int k) {
        mpfr_set_d(t_, x, MPFR_RNDN);
        mpfr_pow_ui(t_, t_, static_cast<unsigned long>(k), MPFR_RNDN);
        mpfr_mul(v_, v_, t_, MPFR_RNDN);
        rho_ += 2;
        return *this;
    }
    Factors& over(double x) {
        mpfr_div_d(v_, v_, x, MPFR_RNDN);
        ++rho_;
        return *this;
    }
    Factors& times_root(double x) {  // sqrt(x)
        mpfr_set_d(t_, x, MPFR_RNDN);
        mpfr_sqrt(t_, t_, MPFR_RNDN);
        mpfr_mul(v_, v_, t_, MPFR_RNDN);
        rho_ += 2;
        return *this;
    }
    // (x / y)^e for an exponent |e| <= 1 (a double, so exact): the quotient's
    // rounding moves the power by at most |e| of a rounding.
    Factors& times_power(double x, double y, double e) {
        Real exponent(64);
        mpfr_set_d(exponent, e, MPFR_RNDN);
        mpfr_set_d(t_, x, MPFR_RNDN);
        mpfr_div_d(t_, t_, y, MPFR_RNDN);
        mpfr_pow(t_, t_, exponent, MPFR_RNDN);
        mpfr_mul(v_, v_, t_, MPFR_RNDN);
        rho_ += 3;
        return *this;
    }
    Factors& times_two_power(long k) {  // exact
        if (k >= 0) mpfr_mul_2ui(v_, v_, static_cast<unsigned long>(k), MPFR_RNDN);
        else mpfr_div_2ui(v_, v_, static_cast<unsigned long>(-k), MPFR_RNDN);
        return *this;
    }
    // sqrt(c T / (d1 d2 ...)), the quotient rounded per step.
    Factors& times_sqrt(const Constant& c, double T, std::initializer_list<double> divisors) {
        mpfr_mul_d(t_, c.value, T, MPFR_RNDN);
        for (double d : divisors) mpfr_div_d(t_, t_, d, MPFR_RNDN);
        mpfr_sqrt(t_, t_, MPFR_RNDN);
        mpfr_mul(v_, v_, t_, MPFR_RNDN);
        rho_ += c.rho + static_cast<int>(divisors.size()) + 3;
        return *this;
    }

    mpfr_srcptr value() const { return v_; }
    int rho() const { return rho_; }

private:
    Real v_, t_;
    int rho_ = 0;
};

// The sum of the products W * R of one entry, and its rounding to double.
class Entry {
public:
    explicit Entry(mpfr_prec_t precision) : precision_(precision), value_(precision), t_(precision) {
        mpfr_set_zero(value_, 1);
    }

    void add(const Factors& w) {
        if (mpfr_zero_p(w.value())) return;
        mpfr_add(value_, value_, w.value(), MPFR_RNDN);
        error_ += Bound::above(w.value()) * Bound::pow2(-precision_).scaled(2.0 * (w.rho() + 1));
        ++terms_;
    }
    void add(const Factors& w, const Approx& r) {
        if (mpfr_zero_p(w.value())) return;  // an exact zero weight: the term is 0
        mpfr_mul(t_, w.value(), r.value, MPFR_RNDN);
        mpfr_add(value_, value_, t_, MPFR_RNDN);
        const Bound wb = Bound::above(w.value());
        error_ += wb * r.error.scaled(2.0);
        error_ += (wb * Bound::above(r.value)) * Bound::pow2(-precision_).scaled(2.0 * (w.rho() + 2));
        ++terms_;
    }

    // True, with `out` set, when the bound proves the rounding to nearest.
    bool round(double& out) {
        if (terms_ == 0) {
            out = 0.0;
            return true;
        }
        if (terms_ > 1) error_ += Bound::above(value_) * Bound::pow2(-precision_).scaled(2.0);
        if (mpfr_zero_p(value_)) {
            // An exact zero (every term an exact zero, as the brackets of
            // different Sonine order of Maxwell molecules are) rounds to 0.
            if (!error_.zero()) return false;
            out = 0.0;
            return true;
        }
        const mpfr_exp_t err = mpfr_get_exp(value_) - error_.ceil_log2();
        // Rounding to 53 bits is decided, so is rounding to the fewer bits of
        // a subnormal: its rounding boundaries are among those of 53 bits.
        if (!mpfr_can_round(value_, err, MPFR_RNDN, MPFR_RNDN, 53)) return false;
        out = mpfr_get_d(value_, MPFR_RNDN);
        return true;
    }

private:
    mpfr_prec_t precision_;
    Real value_, t_;
    Bound error_;
    int terms_ = 0;
};

// w r as an approximation with its error bound, the bound as Entry::add
// counts it.
inline void product(const Factors& w, const Approx& r, Approx& out) {
    const mpfr_prec_t P = mpfr_get_prec(out.value);
    mpfr_mul(out.value, w.value(), r.value, MPFR_RNDN);
    const Bound wb = Bound::above(w.value());
    out.error = wb * r.error.scaled(2.0);
    out.error += (wb * Bound::above(r.value)) * Bound::pow2(-P).scaled(2.0 * (w.rho() + 2));
}

// The state-free parts of the terms of a system's entries (the bracket sums
// times their mass and constant factors) at the first precision level, kept
// so that the states of a sweep, which share the masses, only multiply them
// by their own factors. Slots are filled before the threads that read them.
class TermCache {
public:
    explicit TermCache(std::size_t slots) : slots_(slots) {}

    // Fills the wanted slots not filled yet, slot k by fill(k, out), on `team`
    // threads (each slot by one thread).
    // An interrupted or failed fill leaves none of its slots behind.
    template <class Fill>
    void prepare(const std::vector<std::size_t>& wanted, mpfr_prec_t precision, int team,
                 const InterruptPoll& interrupt, Fill fill) {
        std::vector<std::size_t> missing;
        for (std::size_t k : wanted)
            if (!slots_[k]) {
                slots_[k] = std::make_unique<Approx>(precision);
                missing.push_back(k);
            }
        if (!mpfr_buildopt_tls_p()) team = 1;
        try {
            parallel_for_interruptible(static_cast<long>(missing.size()), team, interrupt, [&](long e, int) {
                fill(missing[static_cast<std::size_t>(e)], *slots_[missing[static_cast<std::size_t>(e)]]);
            });
        } catch (...) {
            for (std::size_t k : missing) slots_[k].reset();
            throw;
        }
    }
    const Approx* at(std::size_t slot) const { return slots_[slot].get(); }

private:
    std::vector<std::unique_ptr<Approx>> slots_;
};

// Rounds `count` values level by level: pass `level` asks round(level, k, out)
// for every k that no earlier level could round, after prepare(level) has
// built what the level reads (outside the threads, which only read it). A
// value that no level of `levels` rounds (an exact tie or an exact zero of a
// bracket sum, which inputs do not produce in practice) is reported with
// describe(k) rather than guessed.
template <class Prepare, class Round, class Describe>
std::vector<double> round_by_levels(std::size_t count, int levels, int team, const InterruptPoll& interrupt,
                                    Prepare prepare, Round round, Describe describe) {
    std::vector<double> values(count, 0.0);
    std::vector<std::size_t> pending(count);
    for (std::size_t k = 0; k < count; ++k) pending[k] = k;
    std::vector<char> done(count, 0);
    // MPFR keeps per-thread state only when built thread-safe.
    if (!mpfr_buildopt_tls_p()) team = 1;
    for (int level = 0; level < levels && !pending.empty(); ++level) {
        prepare(level);
        parallel_for_interruptible(static_cast<long>(pending.size()), team, interrupt, [&](long e, int) {
            const std::size_t k = pending[static_cast<std::size_t>(e)];
            done[k] = round(level, k, values[k]) ? 1 : 0;
        });
        std::vector<std::size_t> left;
        for (std::size_t k : pending)
            if (!done[k]) left.push_back(k);
        pending.swap(left);
    }
    if (!pending.empty())
        throw std::runtime_error(describe(pending.front()) + " could not be rounded at any working precision");
    return values;
}

}  // namespace viscora::accurate
