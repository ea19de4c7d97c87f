#pragma once
// The physical constants of the accurate precision in multiple precision,
// each with the count of roundings it took.

#include <mpfr.h>

#include "arith/real.hpp"  // Real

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

}  // namespace viscora::accurate
