// The term kernel: walk over runs, odd-part flattening, interleaved chains.
#include "coefficients/kernel.hpp"

#include <algorithm>  // std::min, std::max, std::sort
#include <array>
#include <cmath>      // std::frexp, std::pow, std::fabs, std::isfinite
#include <cstring>    // std::memcpy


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

void TermSide::cancel(int ri, int begin, int end) {
    const Run& run = runs[ri];
    if (run.emits)
        for (int k = begin; k < end; ++k) vals[run.val + k] = 1.0;
    if (run.step == 1) {
        exponent -= odd_parts.twos_prefix[static_cast<std::size_t>(run.first + end - 1)] -
                    odd_parts.twos_prefix[static_cast<std::size_t>(run.first + begin - 1)];
    } else {
        const detail::OddPart part = odd_part(run.first);
        exponent -= part.twos * (end - begin);
        if (part.odd < 0 && (end - begin) % 2 != 0) negative = !negative;
    }
}

TermBatch::TermBatch() {
    // Room for every factor of a side, a block of padding so the interleaved
    // loop may run past the shorter sides, and a chunk of slack.
    for (Slot& s : slots) {
        s.num_vals.assign(product_capacity + TermSide::max_reals + 16 + slack, 1.0);
        s.den_vals.assign(product_capacity + TermSide::max_reals + 16 + slack, 1.0);
    }
}

void TermBatch::begin() {
    Slot& slot = slots[pending];
    num.reset(slot.num_vals.data());
    den.reset(slot.den_vals.data());
}

// The cancellation walk, on runs. Walks compare num[s + x] with den[x] for
// x < min(n - s, d), set equal pairs to 1 and start again two places
// further on; a denominator factor cancelled by an earlier walk holds 1 and
// cancels nothing more. On a piece that lies in one run of each side both
// values are linear in x with slope 0 or 1, so either every position
// matches, none does, or exactly one.
void TermBatch::walk() {
    const int n = num.n_ints, d = den.n_ints;
    if (n == 0 || d == 0) return;
    den_cancelled.clear();
    int in = 0;  // run of num holding position s + x
    for (int s = 0; s < n;) {
        const int len = n - s < d ? n - s : d;
        while (num.runs[in].pos + num.runs[in].count <= s) ++in;
        int id = 0;
        for (int x = 0; x < len;) {
            const TermSide::Run& rd = den.runs[id];
            const TermSide::Run& rn = num.runs[in];
            const int den_end = rd.pos + rd.count, num_end = rn.pos + rn.count - s;
            const int x_end = std::min(std::min(len, den_end), num_end);
            // Pieces end where either run ends; stepping both cursors without
            // a branch keeps this loop free of unpredictable jumps.
            id += den_end == x_end;
            in += num_end == x_end;
            // value = a + b * x on this piece
            const long long an = rn.first + static_cast<long long>(rn.step) * (s - rn.pos);
            const long long ad = rd.first - static_cast<long long>(rd.step) * rd.pos;
            int begin = 0, end = 0;
            if (rn.step == rd.step) {
                if (an == ad) begin = x, end = x_end;
            } else {
                const long long root = (ad - an) * (rn.step - rd.step);  // the slope is +1 or -1
                if (root >= x && root < x_end) begin = static_cast<int>(root), end = begin + 1;
            }
            if (begin < end && !(rn.step == 0 && rn.first == 1)) {  // 1 against 1 changes nothing
                pieces.clear();
                pieces.push_back({begin, end});
                for (const Interval& done : den_cancelled) {
                    for (std::size_t k = 0; k < pieces.size();) {
                        Interval& cur = pieces[k];
                        if (done.end <= cur.begin || done.begin >= cur.end) {
                            ++k;
                            continue;
                        }
                        const Interval right{done.end, cur.end};
                        cur.end = done.begin;
                        if (right.begin < right.end) pieces.push_back(right);
                        if (cur.begin >= cur.end)
                            pieces.erase(pieces.begin() + static_cast<long>(k));
                        else
                            ++k;
                    }
                }
                const int ri_num = static_cast<int>(&rn - num.runs), ri_den = static_cast<int>(&rd - den.runs);
                for (const Interval& m : pieces) {
                    num.cancel(ri_num, m.begin + s - rn.pos, m.end + s - rn.pos);
                    den.cancel(ri_den, m.begin - rd.pos, m.end - rd.pos);
                    if (len < n - s) den_cancelled.push_back(m);  // only a later walk needs them
                }
            }
            x = x_end;
        }
        s += len + 1;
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
