#pragma once
// An entry of a system as a sum of products W * R in multiple precision,
// with a proven error bound, and its rounding once to double: accepted when
// the bound proves the rounding to nearest, and otherwise to be evaluated
// again at a higher precision (round_by_levels.hpp).

#include <mpfr.h>

#include "arith/real.hpp"  // Real, Bound, Approx
#include "mixture/factors.hpp"

namespace viscora::accurate {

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

}  // namespace viscora::accurate
