#pragma once
// The collision scale of an inverse-power-law pair, in place of the sigma^2
// of rigid spheres, for the binary and the K-species assemblies alike.

#include <mpfr.h>

#include <cmath>

#include "arith/real.hpp"

namespace viscora::accurate {

// 2 Gamma(a) (K / 2 k_B T)^e, e = 2/(nu-1), a = 2 - e, at precision P (at
// least 128 bits, so that 10^29 is exact), and the roundings it counts:
// x = K 10^29 / (2 1380649 T) rho 3 (the exact SI k_B); e rho 1, so x^e is
// off by e (3 + |ln x|) + 1 roundings (e < 1); a = 2 - e off by 3 u, which
// moves Gamma by |psi(a)| 3 u < 1.3 u on (1, 2), so Gamma(a) rho 3; the
// product 1.
inline int inverse_power_scale(double K, double T, double nu, mpfr_prec_t P, Real& out) {
    Real x(P), e(P), g(P);
    mpfr_ui_pow_ui(g, 10, 29, MPFR_RNDN);  // exact
    mpfr_mul_d(x, g, K, MPFR_RNDN);
    mpfr_div_ui(x, x, 2UL * 1380649UL, MPFR_RNDN);
    mpfr_div_d(x, x, T, MPFR_RNDN);
    mpfr_set_d(e, nu, MPFR_RNDN);
    mpfr_sub_ui(e, e, 1, MPFR_RNDN);  // exact: nu - 1 of a double nu > 3
    mpfr_ui_div(e, 2, e, MPFR_RNDN);
    mpfr_ui_sub(g, 2, e, MPFR_RNDN);
    mpfr_gamma(g, g, MPFR_RNDN);
    mpfr_pow(out, x, e, MPFR_RNDN);
    mpfr_mul(out, out, g, MPFR_RNDN);
    mpfr_mul_2ui(out, out, 1, MPFR_RNDN);  // exact
    // Above |ln x|, from logarithms that stay finite for any positive K and T.
    const double log_x = std::fabs(std::log(K) - std::log(2 * 1.380649e-23) - std::log(T)) + 1;
    return static_cast<int>(std::ceil(log_x)) + 4 + 3 + 1;
}

}  // namespace viscora::accurate
