#pragma once
// The limit N -> infinity of a coefficient sampled at orders of one assembly,
// with an error that bounds the truth.
//
// Two regimes are met. A light species in a heavy gas converges
// algebraically, L + a/N^2 + b/N^3 + ...; most mixtures converge faster
// than any power, about L + A exp(-c sqrt N), c drifting slowly with N.
// Each is best taken by its own transformation, and none is trusted for
// what it assumes:
//   - the value at N_hi itself, its error from the sequence's own tail. The
//     sequences converge monotonically, so on orders N_hi q^-j (q = 2^(1/4),
//     j = 0 .. 4) their steps contract by a ratio r per step; the slowest
//     contraction seen bounds those to come, and the tail d_0 r / (1 - r)
//     bounds the error. A tail that is not monotone or hardly contracts is
//     stated as ten times its largest step;
//   - Aitken's Delta^2 for L + A exp(-c sqrt N) through three orders about
//     equally spaced in sqrt N (at their own sqrt N), formed at each order
//     of the same grid: those limits converge monotonically too, and their
//     tail is their error;
//   - Richardson's polynomial extrapolation in 1/N through 4, 5 and 6
//     orders sqrt(2) apart, for the algebraic regime, from N_hi >= 60
//     (below, measured, not yet asymptotic: it understated), formed at each
//     order of the grid: its error is the smaller of their tail's and their
//     largest change from the first;
//   - from N_hi >= 24, the fitted tail: log|f(n) - f(n-1)| over every n of
//     [N_hi/2, N_hi] by least squares in 1, ln n, sqrt n, 1/sqrt n (both
//     regimes' form), the steps past N_hi summed from the fit. Its error is
//     its largest change under other node sets (the window's upper 30 %, a
//     fifth term 1/n, N_hi lowered by 10 and 20 %), and below N_hi = 160,
//     the transition to the asymptotic regime where such a fit was measured
//     up to 2.6e-3 of its tail off while stable, at least 3e-3 of the tail.
// A transformation is taken only if it lies within the error of the value
// at N_hi; the smallest stated error wins. To each is added the rounding:
// the values' own (as the caller states it, amplified by the
// transformation's weights) and twice the jitter of the last orders (the
// sixth difference of N_hi .. N_hi - 6, over 20), which shows rounding
// amplified by cancellations the caller cannot see. Below N_hi = 48 the
// error is taken four times: a tail can still slow down there.
//
// Measured against the estimates at 400 from every order of 17 mixtures
// (mass ratios 1:1 to 1:100 both ways round, x1 from 0 to 1;
// benchmarks/audit_sequences.py): from N_hi = 24 up, no stated error below
// the true one in 428 comparisons, a median of 4.2 times it (2.3 to 3.9 at
// N_hi = 136 to 272). The fitted tail takes about three digits off the
// tail: 1:65 at x1 = 0.01 meets 1e-10 at N_hi = 272, where the value there
// is 3e-8 off.

#include <vector>

namespace viscora {

// richardson_k: through k orders.
enum class ExtrapolationMethod { value_at_highest, aitken_sqrt_order, richardson_4, richardson_5, richardson_6, fitted_tail };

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

// The limit of a sequence that converges exponentially in N, as those of
// central potentials do (measured: the steps of a Lennard-Jones binary
// shrink 3 to 5 times per order from N = 8 to 16), from its consecutive
// orders highest .. highest - 4 (which extrapolation_orders has): the
// value at `highest`, its error ten times the tail of the steps to come
// plus the rounding at `highest`. The next step is each of the last four
// s_k carried forward as s_k r^(k+1) with r their slowest contraction (at
// least 1/4), and those after it contract as exp(-c sqrt n) would, from r at
// `highest` rising towards 1. The factor ten: the steps are not yet steady
// (a plateau, then a slower stretch, below N = 12; a trace's k_T at N = 16
// had a tail 6.5 times that estimate, benchmarks/potential_audit.cpp).
// Where the steps contract by less than half, and without those orders,
// extrapolate's estimate.
Extrapolated geometric_limit(const std::vector<int>& orders, const std::vector<double>& values,
                             const std::vector<double>& rounding, int highest);

// The lowest order above `highest` (a multiple of 4 past it, up to
// 4 highest) at which the tail fitted to these values predicts an error
// within `target` (absolute), with a margin of two; 0 where no tail is
// fitted. What a run that must reach `target` climbs to next.
int order_for_error(const std::vector<int>& orders, const std::vector<double>& values,
                    const std::vector<double>& rounding, int highest, double target);

}  // namespace viscora
