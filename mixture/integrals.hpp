#pragma once
// The bracket integrals in the design precision: each is a double sum over
// the collision order l and the speed moment r of a rigid-sphere collision
// integral Omega(l, r) times a bracket coefficient, taken in ascending (l, r)
// order, times a prefactor.
//
// The terms of one l do not depend on the others, so the assembly shares
// large integrals out among threads by l; only the final sum runs in order.

#include <cstddef>
#include <vector>

#include "coefficients/kernel.hpp"
#include "mixture/blocks.hpp"
#include "mixture/design_powers.hpp"
#include "mixture/state.hpp"

namespace viscora {

// An integral as the mixture's methods name it. Code 21 selects the
// species-2 form of H_ij and H_i, any other code the species-1 form;
// H_simple takes species 1 or 2, any other code the unlike pair.
struct IntegralCall {
    Integral kind;
    int p, q, code;
};

// The design code of a table term.
inline IntegralCall design_call(const BlockTerm& t) {
    const int code = t.integral == Integral::H_simple ? t.species : t.species == 2 ? 21 : 12;
    return {t.integral, t.a, t.b, code};
}

// The orders l the sum visits: first, first + step, ... <= last (none when
// the integral is 0 without a term).
struct Orders {
    int first, step, last;
};
Orders orders(const IntegralCall& call);

// Scratch storage of the term sums; one per thread, reused between calls.
struct IntegralWorkspace {
    kernel::TermBatch batch;
    std::vector<std::size_t> bounds;
};

// Appends the terms of order l, for r = l .. p + q + 2 - l, and with `errors`
// a bound on the absolute error of each.
void integral_terms(const MixtureState& state, const DesignPowers& powers, const IntegralCall& call, int l,
                    IntegralWorkspace& workspace, std::vector<double>& out, std::vector<double>* errors = nullptr);
// The integral from all its terms, in (l, r) order.
double integral_value(const MixtureState& state, const IntegralCall& call, const std::vector<double>& terms);
// A bound on the absolute error of integral_value from the terms' bounds.
double integral_error(const MixtureState& state, const IntegralCall& call, const std::vector<double>& terms,
                      const std::vector<double>& errors);
double integral(const MixtureState& state, const DesignPowers& powers, const IntegralCall& call,
                IntegralWorkspace& workspace);

}  // namespace viscora
