#pragma once
// The limit N -> infinity of a coefficient sampled at orders of one assembly,
// with an error that bounds the truth.
//
// Two regimes are met. A light species in a heavy gas converges
// algebraically, L + a/N^2 + b/N^3 + ...; most mixtures converge faster
// than any power, about L + A exp(-c sqrt N), c drifting slowly with N.
// Each is best taken by its own transformation, and no transformation is
// trusted for what it assumes:
//   - the value at N_hi itself, its error from the sequence's own tail. The
//     sequences converge monotonically, so on orders N_hi q^-j (q = 2^(1/4),
//     j = 0 .. 4) the differences contract by a ratio r per step; the
//     slowest contraction seen bounds those to come, and the tail
//     d_0 r / (1 - r) bounds the error. A tail that is not monotone or
//     hardly contracts is stated as ten times its largest step;
//   - Aitken's Delta^2 on orders equally spaced in sqrt N (exact for
//     A exp(-c sqrt N)), and Richardson's polynomial extrapolation in 1/N
//     through 4 and 5 orders sqrt(2) apart (for the algebraic regime; from
//     N_hi >= 60 only: below, measured, it is not yet asymptotic and
//     understates). Each transformation is evaluated with N_hi lowered along
//     the same grid; its stated error is the largest change seen (down to
//     N_hi/sqrt 2 for Aitken's, N_hi/2 for Richardson's), and it is taken
//     only if it lies within the error of the value at N_hi.
// The smallest stated error wins. To each is added the rounding: the
// values' own (as the caller states it, amplified by the transformation's
// weights) and twice the jitter of the last orders (the sixth difference of
// N_hi .. N_hi - 6, over 20), which shows rounding amplified by
// cancellations the caller cannot see. Below N_hi = 24 the error is doubled: so few orders are
// not yet asymptotic.
//
// Measured against references from every order to 400 over mass ratios
// 1:2 to 1:100 both ways round (benchmarks/audit_converged.py): the stated
// error bounded the true one from N_hi = 24 up in all but two of ~500
// comparisons, at a median of ~4 times it.

#include <vector>

namespace viscora {

enum class ExtrapolationMethod { value_at_highest, aitken_sqrt_order, richardson_4, richardson_5 };

struct Extrapolated {
    double value = 0;
    double error = 0;  // absolute, >= 0
    ExtrapolationMethod method = ExtrapolationMethod::value_at_highest;
    double contraction = 1;  // r, the slowest per-step contraction of the tail (1: none seen)
    double rounding = 0;     // the part of `error` that is rounding, which no higher order lowers
};

// The orders, highest first and distinct, whose values an estimate at
// `highest` (>= 1) reads.
std::vector<int> extrapolation_orders(int highest);

// The limit from the values at `orders` (any order, distinct; must include
// extrapolation_orders(highest)), with `rounding[i]` a bound on the absolute
// rounding error of values[i]. Orders below 1 may not appear.
Extrapolated extrapolate(const std::vector<int>& orders, const std::vector<double>& values,
                         const std::vector<double>& rounding, int highest);

}  // namespace viscora
