// The term kernel: eight-wide walk, odd-part flattening, interleaved chains.
#include "coefficients/kernel.hpp"

#include <algorithm>  // std::min, std::max
#include <cmath>      // std::frexp, std::fabs, std::isfinite
#include <cstdlib>    // std::getenv
#include <cstring>    // std::strcmp
#include <stdexcept>  // std::invalid_argument

#include "arith/scaled.hpp"  // ScaledValue, quotient

namespace viscora::kernel {


inline int TermSide::value_index(int pos) const {
    // The number of gaps ending at or before pos, the start included; gap
    // ends ascend.
    int g = n_gaps - 1;
    while (gap_end[g] > pos) --g;
    return pos - gap_skip[g];
}

#if VISCORA_KERNEL_X86
[[gnu::target("avx2,popcnt")]] inline int TermSide::value_index_avx2(int pos) const {
    const __m256i at = _mm256_set1_epi32(pos);
    const __m256i lo = _mm256_load_si256(reinterpret_cast<const __m256i*>(gap_end));
    const __m256i hi = _mm256_load_si256(reinterpret_cast<const __m256i*>(gap_end + 8));
    const auto after = static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpgt_epi32(lo, at)))) |
                       static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpgt_epi32(hi, at))))
                           << 8;
    const unsigned used = (1u << n_gaps) - 1;
    const int g = __builtin_popcount(~after & used) - 1;
    return pos - gap_skip[g];
}
#endif

bool cpu_has_avx2() {
#if VISCORA_KERNEL_X86
    // libgcc's check includes the operating system's support for the
    // 256-bit registers.
    static const bool has = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt");
    return has;
#else
    return false;
#endif
}

SimdPath choose_simd_path(const char* setting, bool has_avx2) {
    if (setting != nullptr && std::strcmp(setting, "baseline") == 0) return SimdPath::baseline;
    return has_avx2 ? SimdPath::avx2 : SimdPath::baseline;
}

SimdPath simd_path() {
    static const SimdPath path = choose_simd_path(std::getenv("VISCORA_SIMD"), cpu_has_avx2());
    return path;
}

const char* simd_path_name(SimdPath path) { return path == SimdPath::avx2 ? "avx2" : "baseline"; }

TermBatch::TermBatch(SimdPath walk_path)
    : int_storage(static_cast<std::size_t>(chains) * int_stride, 0),
      val_storage(static_cast<std::size_t>(chains) * val_stride, 1.0),
      path(walk_path) {
    if (path == SimdPath::avx2 && !cpu_has_avx2()) throw std::invalid_argument("this processor has no AVX2");
}

#if VISCORA_KERNEL_X86
// The equal pairs num[s + x + k] = den[x + k] of a block of eight, lane k of
// `eq` set for each. All eight denominator factors are written back, the
// cancelled ones as 1 (a factor -1 becoming 1 changes nothing either: it
// could only pair with another -1 or, as 1, with another 1). The power of two
// of a factor is the exponent of its lowest set bit as a float, exact for
// every int.
[[gnu::target("avx2,popcnt")]] inline void TermBatch::cancel(int s, int x, __m256i eq) {
    int* at = den.ints + x;
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
    const __m256i zero = _mm256_setzero_si256();
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(at), _mm256_blendv_epi8(v, _mm256_set1_epi32(1), eq));
    const __m256i low = _mm256_and_si256(v, _mm256_sub_epi32(zero, v));
    const __m256i twos =
        _mm256_sub_epi32(_mm256_and_si256(_mm256_srli_epi32(_mm256_castps_si256(_mm256_cvtepi32_ps(low)), 23),
                                          _mm256_set1_epi32(0xff)),
                         _mm256_set1_epi32(127));
    const __m256i is_zero = _mm256_cmpeq_epi32(v, zero);
    const __m256i counted = _mm256_and_si256(twos, _mm256_andnot_si256(is_zero, eq));
    __m128i sum = _mm_add_epi32(_mm256_castsi256_si128(counted), _mm256_extracti128_si256(counted, 1));
    sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, 0x4e));
    sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, 0xb1));
    const int removed = _mm_cvtsi128_si32(sum);
    num.exponent -= removed;
    den.exponent -= removed;
    // Odd part +-1: |v| is its own lowest bit (0 is not).
    const __m256i unit = _mm256_andnot_si256(is_zero, _mm256_cmpeq_epi32(_mm256_abs_epi32(v), low));
    const auto odd = static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_andnot_si256(unit, eq))));
    if (odd != 0) cancel_values(s, x, odd);
}

// Bit k of `odd` marks a cancelled pair at den[x + k] whose odd parts
// become 1.0.
[[gnu::target("avx2,popcnt"), gnu::noinline]] void TermBatch::cancel_values(int s, int x, unsigned odd) {
    for (; odd != 0; odd &= odd - 1) {
        const int pos_den = x + __builtin_ctz(odd);
        num.vals[num.value_index_avx2(s + pos_den)] = 1.0;
        den.vals[den.value_index_avx2(pos_den)] = 1.0;
    }
}
#endif

// The equal pair num[s + x] = den[x].
void TermBatch::cancel(int s, int x) {
    const int v = den.ints[x];
    if (v == 1 || v == -1) return;
    den.ints[x] = 1;
    if (v != 0) {
        const auto magnitude = static_cast<unsigned>(v < 0 ? -static_cast<long long>(v) : v);
        const int twos = __builtin_ctz(magnitude);
        num.exponent -= twos;
        den.exponent -= twos;
        if ((magnitude >> twos) == 1) return;
    }
    num.vals[num.value_index(s + x)] = 1.0;
    den.vals[den.value_index(x)] = 1.0;
}

// The cancellation walk on the integer factors as they stand: walks compare
// num[s + x] with den[x] for x < min(n - s, d), set equal pairs to 1 and
// start again two places further on. Matches are rare, so the AVX2 walk
// compares eight factors at a time and only a hit takes the slow path.
//
// The walks cover disjoint stretches of the numerator, so a cancelled
// numerator factor is never compared again and only the denominator's is
// written back. A pair of equal factors x has the same power of two and the
// same sign on both sides: its signs cancel in the quotient, its powers of
// two leave both exponents, and unless its odd part is +-1 both odd parts
// become 1.0. A pair of factors +-1 changes nothing at all.
void TermBatch::walk() {
#if VISCORA_KERNEL_X86
    if (path == SimdPath::avx2) return walk_avx2();
#endif
    walk_baseline();
}

void TermBatch::walk_baseline() {
    const int n = num.n_ints, d = den.n_ints;
    if (n == 0 || d == 0) return;
    const int* nums = num.ints;
    const int* dens = den.ints;
    for (int s = 0; s < n;) {
        const int len = n - s < d ? n - s : d;
        const int* a = nums + s;
        for (int x = 0; x < len; ++x)
            if (a[x] == dens[x]) cancel(s, x);
        s += len + 1;
    }
}

#if VISCORA_KERNEL_X86
namespace {
// Lane k set where a[k] == b[k].
[[gnu::target("avx2")]] inline __m256i equal_eight(const int* a, const int* b) {
    return _mm256_cmpeq_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(a)),
                              _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b)));
}
}  // namespace

[[gnu::target("avx2,popcnt")]] void TermBatch::walk_avx2() {
    const int n = num.n_ints, d = den.n_ints;
    if (n == 0 || d == 0) return;
    const int* nums = num.ints;
    const int* dens = den.ints;
    for (int s = 0; s < n;) {
        const int len = n - s < d ? n - s : d;
        const int* a = nums + s;
        int x = 0;
        for (; x + 16 <= len; x += 16) {
            const __m256i lo = equal_eight(a + x, dens + x), hi = equal_eight(a + x + 8, dens + x + 8);
            const __m256i any = _mm256_or_si256(lo, hi);
            if (!_mm256_testz_si256(any, any)) {
                if (!_mm256_testz_si256(lo, lo)) cancel(s, x, lo);
                if (!_mm256_testz_si256(hi, hi)) cancel(s, x + 8, hi);
            }
        }
        // The last blocks read up to seven factors past either list, within
        // the storage's slack, and mask them off.
        for (; x < len; x += 8) {
            const __m256i inside =
                _mm256_cmpgt_epi32(_mm256_set1_epi32(len - x), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
            const __m256i eq = _mm256_and_si256(equal_eight(a + x, dens + x), inside);
            if (!_mm256_testz_si256(eq, eq)) cancel(s, x, eq);
        }
        s += len + 1;
    }
}
#endif

void TermBatch::end_term() {
    walk();
    const int t = pending;
    length[2 * t] = num.close();
    length[2 * t + 1] = den.close();
    exponent[2 * t] = num.exponent;
    exponent[2 * t + 1] = den.exponent;
    largest[2 * t] = num.largest;
    largest[2 * t + 1] = den.largest;
    negative[t] = num.negative != den.negative;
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

// Brings a running mantissa back to [0.5, 1) once it leaves [2^-400, 2^400].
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
// chain multiplies its own factors in its own order. Shorter chains are
// padded with 1.0, which multiplies exactly.
//
// Between range checks a chain takes at most `block` factors: odd parts
// below 2^bits and real mantissas in [0.5, 1) (at most max_reals of them)
// then keep a mantissa that starts within [2^-400, 2^400] inside
// (2^-412, 2^1000], in the normal range.
void TermBatch::evaluate() {
    constexpr int C = chains;
    for (int c = 2 * pending; c < C; ++c) {
        length[c] = exponent[c] = 0;
        largest[c] = 1;
    }
    int longest = 0;
    unsigned largest_odd = 1;
    for (int c = 0; c < C; ++c) {
        longest = std::max(longest, length[c]);
        largest_odd = std::max(largest_odd, largest[c]);
    }
    const int bits = 32 - __builtin_clz(largest_odd);
    // 600 = 1000 - 400: from the check's upper limit 2^400 up to 2^1000,
    // well below the overflow at 2^1024.
    const int block = 600 / bits;
    double* const base = val_storage.data();
    const double* at[C];
    double v[C];
    int e[C];
    for (int c = 0; c < C; ++c) {
        double* chain = base + c * val_stride;
        // Sixteen at a time and at least sixteen: a loop that runs once
        // for most chains costs less than one that runs a varying number
        // of times.
        const detail::Chunk one = detail::repeated(1.0);
        double* pad = chain + length[c];
        double* const pad_end = chain + longest;
        do {
            one.store(pad);
            one.store(pad + 4);
            one.store(pad + 8);
            one.store(pad + 12);
            pad += 16;
        } while (pad < pad_end);
        at[c] = chain;
        v[c] = 1.0;
        e[c] = exponent[c];
    }
    for (int x0 = 0; x0 < longest; x0 += block) {
        const int x1 = std::min(longest, x0 + block);
#pragma GCC unroll 4
        for (int x = x0; x < x1; ++x)
            for (int c = 0; c < C; ++c) v[c] *= at[c][x];
        for (int c = 0; c < C; ++c) keep_in_range(v[c], e[c]);
    }
    for (int t = 0; t < pending; ++t) {
        const double q = quotient(ScaledValue{v[2 * t], e[2 * t]}, ScaledValue{v[2 * t + 1], e[2 * t + 1]});
        values.push_back(negative[t] ? -q : q);
    }
    pending = 0;
}

}  // namespace viscora::kernel
