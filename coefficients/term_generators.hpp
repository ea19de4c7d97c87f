#pragma once
// The term generators of the three coefficient sums.

#include "coefficients/mass_powers.hpp"
#include "coefficients/term_batch.hpp"

namespace viscora::kernel {

// Term generators: describe every term of a coefficient sum, in summation
// order, into the batch.
void a_terms(int p, int q, int r, int l, TermBatch& batch);
void a_prime_terms(int p, int q, int r, int l, const MassPowers& powers, TermBatch& batch);
void a_trippleprime_terms(int p, int q, int r, int l, TermBatch& batch);

}  // namespace viscora::kernel
