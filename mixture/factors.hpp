#pragma once
// Products of doubles, constants and square roots in multiple precision,
// counting their roundings: the weights of the bracket sums.
//
// Every step is a correctly rounded MPFR operation, counted in rho, which
// the error bound of an entry (rounded_entry.hpp) reads.

#include <mpfr.h>

#include <initializer_list>

#include "arith/real.hpp"                 // Real
#include "mixture/accurate_constants.hpp"  // Constant

namespace viscora::accurate {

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
    // A multiple-precision factor within rho roundings.
    Factors& times(mpfr_srcptr x, int rho) {
        mpfr_mul(v_, v_, x, MPFR_RNDN);
        rho_ += rho + 1;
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

}  // namespace viscora::accurate
