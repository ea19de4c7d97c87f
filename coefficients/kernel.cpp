// The term kernel: walk over runs, odd-part flattening, interleaved chains.
#include "coefficients/kernel.hpp"

#include <algorithm>  // std::min, std::max, std::sort
#include <array>
#include <cmath>      // std::frexp, std::pow, std::fabs, std::isfinite
#include <cstring>    // std::memcpy

#ifdef __AVX2__
#include <immintrin.h>  // the eight-wide comparison of the walk
#endif


#include "arith/scaled.hpp"

namespace viscora::kernel {

using detail::copy_chunks;
using detail::odd_part;
using detail::odd_parts;
using detail::slack;

Split split(double x) {
    std::uint64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    const int biased = static_cast<int>((bits >> 52) & 0x7ff);
    if (biased == 0 || biased == 0x7ff) {  // zero, subnormal, infinite, NaN
        if (!std::isfinite(x)) return Split{x, 0};
        Split s;
        s.mantissa = std::frexp(x, &s.exponent);
        return s;
    }
    bits = (bits & ~(std::uint64_t{0x7ff} << 52)) | (std::uint64_t{1022} << 52);
    Split s;
    std::memcpy(&s.mantissa, &bits, sizeof bits);
    s.exponent = biased - 1022;
    return s;
}

void TermSide::cancel_at(int ri, int pos) {
    const Run& run = runs[ri];
    if (run.emits) vals[pos + run.shift] = 1.0;
    const detail::OddPart part = odd_part(ints[pos]);
    exponent -= part.twos;
    if (part.odd < 0) negative = !negative;
    ints[pos] = 1;
}

TermBatch::TermBatch() {
    // Room for every factor of a side, a block of padding so the interleaved
    // loop may run past the shorter sides, and a chunk of slack.
    for (Slot& s : slots) {
        s.num_ints.assign(product_capacity + slack, 0);
        s.den_ints.assign(product_capacity + slack, 0);
        s.num_vals.assign(product_capacity + TermSide::max_reals + 16 + slack, 1.0);
        s.den_vals.assign(product_capacity + TermSide::max_reals + 16 + slack, 1.0);
    }
}

void TermBatch::begin() {
    Slot& slot = slots[pending];
    num.reset(slot.num_ints.data(), slot.num_vals.data());
    den.reset(slot.den_ints.data(), slot.den_vals.data());
}

// The cancellation walk on the integer factors as they stand: walks compare
// num[s + x] with den[x] for x < min(n - s, d), set equal pairs to 1 and
// start again two places further on. Matches are rare, so the comparison
// runs eight factors at a time and only a hit takes the slow path.
void TermBatch::walk() {
    const int n = num.n_ints, d = den.n_ints;
    if (n == 0 || d == 0) return;
    int* nums = num.ints;
    int* dens = den.ints;
    // Hits come in ascending positions on each side within a walk, so the
    // runs holding them are found by moving cursors forward.
    int run_num = 0, run_den = 0;
    const auto hit = [&](int pos_num, int pos_den) {
        if (nums[pos_num] == 1) return;  // 1 against 1 changes nothing
        while (run_num + 1 < num.n_runs && num.runs[run_num + 1].pos <= pos_num) ++run_num;
        while (run_den + 1 < den.n_runs && den.runs[run_den + 1].pos <= pos_den) ++run_den;
        num.cancel_at(run_num, pos_num);
        den.cancel_at(run_den, pos_den);
    };
    for (int s = 0; s < n;) {
        const int len = n - s < d ? n - s : d;
        const int* a = nums + s;
        int x = 0;
#ifdef __AVX2__
        for (; x + 8 <= len; x += 8) {
            const __m256i va = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + x));
            const __m256i vb = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(dens + x));
            auto mask = static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpeq_epi32(va, vb))));
            while (mask != 0) {
                const int k = __builtin_ctz(mask);
                hit(s + x + k, x + k);
                mask &= mask - 1;
            }
        }
#endif
        for (; x < len; ++x)
            if (a[x] == dens[x]) hit(s + x, x);
        s += len + 1;
        run_den = 0;
    }
}

void TermBatch::end() {
    walk();
    num.close();
    den.close();
    Slot& slot = slots[pending];
    slot.num_length = num.n_vals;
    slot.den_length = den.n_vals;
    slot.num_exponent = num.exponent;
    slot.den_exponent = den.exponent;
    slot.negative = num.negative != den.negative;
    if (++pending == width) evaluate();
}

void TermBatch::finish() {
    if (pending > 0) evaluate();
}

double TermBatch::sum(std::size_t first, std::size_t last) const {
    double s = 0.0;
    for (std::size_t k = first; k < last; ++k) s = values[k] + s;
    return s;
}

namespace {

// Keeps a running mantissa within [2^-400, 2^400]: a block of 16 factors
// (odd parts below 2^31, mantissas in [0.5, 1)) cannot then leave the
// normal range before the next check.
inline void keep_in_range(double& v, int& exponent) {
    const double a = std::fabs(v);
    if (a <= 0x1p400 && a >= 0x1p-400) return;
    if (v == 0.0 || !std::isfinite(v)) return;
    int e = 0;
    v = std::frexp(v, &e);
    exponent += e;
}

}  // namespace

// All chains of the group advance together, position by position; each
// chain multiplies its own factors in its own order. Shorter sides are
// padded with 1.0, which multiplies exactly.
void TermBatch::evaluate() {
    constexpr int W = width;
    int longest = 0;
    for (int t = 0; t < pending; ++t) longest = std::max({longest, slots[t].num_length, slots[t].den_length});
    const int padded = (longest + 15) / 16 * 16;
    const double* num_vals[W];
    const double* den_vals[W];
    double vn[W], vd[W];
    int en[W], ed[W];
    for (int t = 0; t < W; ++t) {
        Slot& s = slots[t];
        if (t >= pending) s.num_length = s.den_length = s.num_exponent = s.den_exponent = 0;
        std::fill(s.num_vals.begin() + s.num_length, s.num_vals.begin() + padded, 1.0);
        std::fill(s.den_vals.begin() + s.den_length, s.den_vals.begin() + padded, 1.0);
        num_vals[t] = s.num_vals.data();
        den_vals[t] = s.den_vals.data();
        vn[t] = vd[t] = 1.0;
        en[t] = s.num_exponent;
        ed[t] = s.den_exponent;
    }
    for (int block = 0; block < padded; block += 16) {
        for (int x = block; x < block + 16; ++x) {
            for (int t = 0; t < W; ++t) {
                vn[t] *= num_vals[t][x];
                vd[t] *= den_vals[t][x];
            }
        }
        for (int t = 0; t < W; ++t) {
            keep_in_range(vn[t], en[t]);
            keep_in_range(vd[t], ed[t]);
        }
    }
    for (int t = 0; t < pending; ++t) {
        const double q = quotient(ScaledValue{vn[t], en[t]}, ScaledValue{vd[t], ed[t]});
        values.push_back(slots[t].negative ? -q : q);
    }
    pending = 0;
}

MassPowers::MassPowers(double m1, double m2, int max_exponent)
    : M1(m1), M2(m2), D((m1 - m2) / m2), S((m1 * m1 + m2 * m2) / ((m1 + m1) * m2)) {
    const auto fill = [max_exponent](double base, std::vector<Split>& table) {
        table.resize(static_cast<std::size_t>(max_exponent) + 1);
        for (int e = 0; e <= max_exponent; ++e)
            table[static_cast<std::size_t>(e)] = split(std::pow(base, static_cast<double>(e)));
    };
    fill(S, table_S);
    fill(D, table_D);
    fill(M1, table_M1);
    fill(M2, table_M2);
}

Split MassPowers::lookup(double base, const std::vector<Split>& table, int e) {
    if (e >= 0 && static_cast<std::size_t>(e) < table.size()) return table[static_cast<std::size_t>(e)];
    return split(std::pow(base, static_cast<double>(e)));
}

TermBatch& thread_batch() {
    thread_local TermBatch batch;
    batch.clear();
    return batch;
}

}  // namespace viscora::kernel
