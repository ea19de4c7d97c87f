#pragma once
// The term kernel: builds the factor lists of coefficient terms, cancels
// them by position, and evaluates several terms side by side.
//
// A term side is described exactly as the equivalent chain of Product
// operations would lay it out (integer factors in order, then real factors
// in order), so the cancellation pairs the same positions and the result is
// the same double. Three exact rewritings make it fast:
//  - every integer factor enters the multiplication chain as its odd part,
//    its power of two going to a separate exponent: scaling by a power of
//    two is exact in the normal range, so each rounding is unchanged, and
//    factors 2, 4, 8 and signs vanish from the chain; so do factors 1, as
//    multiplying by 1.0 is exact;
//  - the walk compares eight integer factors at a time where the processor
//    has AVX2 (chosen at run time, see SimdPath), and a cancelled
//    pair touches only the two odd parts it replaces by 1.0;
//  - the chains of several independent terms run interleaved, which hides
//    the latency of each dependent multiplication. The order of every chain
//    is kept: reordering a chain would change its rounding.

// The kernel's parts, one per header:
//   simd_path.hpp        the walk's instruction set
//   chunks.hpp           copies and fills in 32-byte chunks
//   odd_parts.hpp        the factors' odd parts and powers of two
//   term_writer.hpp      a term side and its writer
//   term_batch.hpp       the batch: walk and evaluation
//   term_generators.hpp  the terms of A, A' and A'''

#include "coefficients/chunks.hpp"
#include "coefficients/odd_parts.hpp"
#include "coefficients/simd_path.hpp"
#include "coefficients/term_batch.hpp"
#include "coefficients/term_generators.hpp"
#include "coefficients/term_writer.hpp"
