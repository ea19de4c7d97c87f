#pragma once
// The angular integrals of an inverse-power-law pair (force K r^-nu, nu > 3):
//
//   A_l(nu) = int_0^inf (1 - cos^l chi) v0 dv0,   B_m(nu) = int_0^inf (1 - cos chi)^m v0 dv0,
//
// v0 = b (mu g^2 / K)^(1/(nu-1)) the reduced impact parameter, so that the
// pair's angular factors are f_l = A_l / 2 and y_m = B_m / 2 (Omega(l, r) =
// Z f_l (a)_r with a = 2 - 2/(nu-1), coefficients/collision.hpp).
//
// The deflection is taken in the variable eps = (1 - x0^2) / x0^2 of the
// turning point, x0 = b / r_min, where v0^(nu-1) = (2 / ((nu-1) eps)) (1+eps)^(-(nu-3)/2)
// and, with S^2 = cos^2 phi + eps (1 - sin^(nu-1) phi),
//   theta0 = int_0^(pi/2) cos phi / S dphi,                                  chi = pi - 2 theta0,
//   chi/2  = int_0^(pi/2) eps (1 - sin^(nu-1) phi) / (S (S + cos phi)) dphi   (no cancellation).
// The second form serves grazing collisions (eps < 1), the first the others,
// so that sin(chi/2) and cos(chi/2) keep their relative precision, and
// 1 - cos^l chi is formed from them without cancellation. The outer integral
// is a trapezoid rule in ln eps (the integrand decays exponentially at both
// ends and is analytic in a strip, so the rule converges exponentially), the
// inner ones Gauss-Legendre rules.
//
// The stated error is an estimate, not a proof: the change of the values
// when the outer step is doubled (an error estimate of the coarser rule,
// which the finer one beats by far) and when the inner rule is halved.

#include <mpfr.h>

#include <vector>

#include "arith/real.hpp"
#include "coefficients/collision.hpp"

namespace viscora::accurate {

struct AngularIntegrals {
    std::vector<Real> A;  // A_l, l = 0 .. top (A_0 = 0)
    std::vector<Real> B;  // B_m, m = 0 .. top (B_0 = the divergent total: left 0)
    double relative_error = 0;  // estimated, the largest over l and m >= 1
};

// nu > 3 and finite; top >= 1; precision the bits of the values (the work
// runs with guard bits beyond them).
AngularIntegrals inverse_power_angular(double nu, int top, mpfr_prec_t precision);

// The pair integrals of an inverse-power-law pair: a = 2 - 2/(nu-1) exactly
// (nu the exact rational of its double), f_l = A_l / 2 and y_m = B_m / 2
// (y_0 = 1/2) at `precision` bits, with input_error twice the estimated
// error plus the rounding of the values.
PairIntegrals inverse_power_integrals(double nu, int top, mpfr_prec_t precision);

}  // namespace viscora::accurate
