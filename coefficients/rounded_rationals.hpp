#pragma once
// Exact rational tables rounded once into multiple precision, shared by the
// bracket sums of the diffusion and the viscosity systems.

#include <gmpxx.h>
#include <mpfr.h>

#include <vector>

#include "arith/real.hpp"

namespace viscora::accurate {

// Each value rounded to nearest at `precision`: one rounding each.
inline std::vector<Real> rounded(const std::vector<mpq_class>& exact, mpfr_prec_t precision) {
    std::vector<Real> out;
    out.reserve(exact.size());
    for (const mpq_class& q : exact) {
        out.emplace_back(precision);
        mpfr_set_q(out.back(), q.get_mpq_t(), MPFR_RNDN);
    }
    return out;
}

}  // namespace viscora::accurate
