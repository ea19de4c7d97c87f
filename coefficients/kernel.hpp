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

#include <array>
#include <cmath>    // std::pow, std::fabs
#include <cstring>  // std::memcpy
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#define VISCORA_KERNEL_X86 1
#include <immintrin.h>  // __m256i, for the AVX2 walk
#else
#define VISCORA_KERNEL_X86 0
#endif

#include "arith/capacity.hpp"
#include "coefficients/mass_powers.hpp"

namespace viscora::kernel {

// One side (numerator or denominator) of a term as the walk and the
// evaluation see it: the integer factors in the storage of a batch slot and
// their odd parts, followed by the real mantissas. Powers of two and signs
// are counted apart. A TermWriter fills it in.
class TermSide {
private:
    friend class TermBatch;
    friend class TermWriter;
    // Stretches of factors whose odd parts are all +-1 (constant runs) write
    // no odd parts. Entry 0 marks the start and the generators add at most 5
    // runs to a side (the numerator of A': 8^i, the sign, 2^(2r), 2^(2k-1)
    // and the factor 2), so 6 entries are used; 16 is what the two
    // eight-lane comparisons of value_index read. Nothing checks the count:
    // a new generator must keep to it.
    static constexpr int max_gaps = 16;
    static constexpr int max_reals = 12;
    // Factorial factors are at most product_capacity + 1, below 2^10.
    static constexpr unsigned factorial_bound = product_capacity + 1;
    int* ints = nullptr;
    double* vals = nullptr;
    int n_ints = 0, skipped = 0, n_gaps = 1, n_reals = 0, exponent = 0;
    unsigned largest = factorial_bound;  // bounds the magnitude of every odd part written
    bool negative = false;
    // The odd part of the integer factor at position pos, if it has one, is
    // vals[pos - gap_skip[g]] for the last gap g with gap_end[g] <= pos;
    // entry 0 stands for the start of the list.
    alignas(32) int gap_end[max_gaps] = {};
    int gap_skip[max_gaps] = {};
    double reals[max_reals] = {};

    int close();  // appends the real mantissas; returns the number of values
    int value_index(int pos) const;
#if VISCORA_KERNEL_X86
    [[gnu::target("avx2,popcnt")]] int value_index_avx2(int pos) const;
#endif
};

// Describes one side of a term, factor by factor in list order. It keeps its
// counts to itself until TermBatch::end takes them over, so that they stay
// in registers while the factors are written to memory.
class TermWriter {
public:
    explicit TermWriter(TermSide& side) : side(&side), ints(side.ints), vals(side.vals) {}
    void factorial(int n);
    void integer(int k) { constant(k, 1); }
    // base^power with the conventions of ipow: a single 1 for power 0, the
    // real factor pow(base, power) for power < 0, a single sign for base -1.
    void power(int base, int power);
    void real(double x) { real(split(x)); }
    void real(Split s) {
        check_room(n_reals, 1, "real");
        side->reals[n_reals++] = s.mantissa;
        exponent += s.exponent;
    }

private:
    friend class TermBatch;
    TermSide* side;
    int* ints;
    double* vals;
    int n_ints = 0, skipped = 0, n_gaps = 1, n_reals = 0, exponent = 0;
    unsigned largest = TermSide::factorial_bound;
    bool negative = false;

    void constant(int c, long long count);
    void commit() const {
        side->n_ints = n_ints;
        side->skipped = skipped;
        side->n_gaps = n_gaps;
        side->n_reals = n_reals;
        side->exponent = exponent;
        side->largest = largest;
        side->negative = negative;
    }
};

namespace detail {

// Values, odd parts and powers of two of the factorial factors; a
// factorial holds at most product_capacity factors 2, 3, ...
constexpr int table_size = product_capacity + 2 + 8;  // and a chunk of slack

struct OddParts {
    std::array<int, table_size> value{};
    std::array<double, table_size> odd{};
    std::array<int, table_size> twos_prefix{};  // sum of v2(x) for 2 <= x <= n
    OddParts() {
        int sum = 0;
        for (int x = 0; x < table_size; ++x) {
            int v = x, twos = 0;
            while (v != 0 && v % 2 == 0) {
                v /= 2;
                ++twos;
            }
            value[static_cast<std::size_t>(x)] = x;
            odd[static_cast<std::size_t>(x)] = v;
            if (x >= 2) sum += twos;
            twos_prefix[static_cast<std::size_t>(x)] = sum;
        }
    }
};
inline const OddParts odd_parts;

// c = odd * 2^twos, the sign kept with the odd part; 0 is its own odd part.
struct OddPart {
    double odd;
    int twos;
};
inline OddPart odd_part(int c) {
    if (c == 0) return {0.0, 0};
    const auto magnitude = static_cast<unsigned>(c < 0 ? -static_cast<long long>(c) : c);
    const int twos = __builtin_ctz(magnitude);
    const double odd = static_cast<double>(magnitude >> twos);
    return {c < 0 ? -odd : odd, twos};
}

// Copies and fills in whole chunks of 32 bytes, written as vector moves:
// runs are short, and a library call per run would cost more than the copy.
// A build for AVX machines moves a chunk at once; the baseline build moves
// it as two 16-byte halves, which the compiler keeps in vector registers (a
// plain byte array would go through the stack). A chunk may write past
// `count`; the storage has room for it, and whatever follows overwrites it.
struct Chunk {
#ifdef __AVX__
    __m256i bits;
    static Chunk load(const void* from) { return {_mm256_loadu_si256(static_cast<const __m256i*>(from))}; }
    void store(void* to) const { _mm256_storeu_si256(static_cast<__m256i*>(to), bits); }
#else
    using Half = long long __attribute__((vector_size(16)));
    Half lo, hi;
    static Chunk load(const void* from) {
        Chunk c;
        std::memcpy(&c.lo, from, sizeof c.lo);
        std::memcpy(&c.hi, static_cast<const unsigned char*>(from) + sizeof c.lo, sizeof c.hi);
        return c;
    }
    void store(void* to) const {
        std::memcpy(to, &lo, sizeof lo);
        std::memcpy(static_cast<unsigned char*>(to) + sizeof lo, &hi, sizeof hi);
    }
#endif
};
constexpr int chunk_bytes = 32;
template <class T>
inline void copy_chunks(const T* from, int count, T* to) {
    constexpr int n = chunk_bytes / static_cast<int>(sizeof(T));
    for (int k = 0; k < count; k += n) Chunk::load(from + k).store(to + k);
}
template <class T>
inline Chunk repeated(T value) {
    constexpr int n = chunk_bytes / static_cast<int>(sizeof(T));
    T tmp[n];
    for (T& t : tmp) t = value;
    return Chunk::load(tmp);
}
// A run of count >= 1 equal entries: the first chunk always.
template <class T>
inline void fill_run(T value, int count, T* to) {
    constexpr int n = chunk_bytes / static_cast<int>(sizeof(T));
    const Chunk c = repeated(value);
    int k = 0;
    do {
        c.store(to + k);
        k += n;
    } while (k < count);
}
// The factors 2 .. count + 1 and their odd parts, eight at a time; the
// first eight always.
inline void copy_factorial(int count, int* ints, double* vals) {
    const int* from_ints = odd_parts.value.data() + 2;
    const double* from_vals = odd_parts.odd.data() + 2;
    int k = 0;
    do {
        Chunk::load(from_ints + k).store(ints + k);
        Chunk::load(from_vals + k).store(vals + k);
        Chunk::load(from_vals + k + 4).store(vals + k + 4);
        k += 8;
    } while (k < count);
}
constexpr int slack = 8;  // entries a chunked write may run past the end

}  // namespace detail

// Short and empty factorials are common, so the first chunk is written
// whatever the length: an empty factorial then costs no branch of its own.
inline void TermWriter::factorial(int n) {
    const int m = n < 1 ? 1 : n;
    const int count = m - 1;
    const int at = n_ints;
    check_room(at, count, "integer");
    detail::copy_factorial(count, ints + at, vals + (at - skipped));
    n_ints = at + count;
    exponent += detail::odd_parts.twos_prefix[static_cast<std::size_t>(m)];
}

inline void TermWriter::power(int base, int power) {
    if (power == 0) return integer(1);
    if (power < 0) return real(std::pow(static_cast<double>(base), static_cast<double>(power)));
    if (base == -1) return integer(power % 2 != 0 ? -1 : 1);
    constant(base, power);
}

inline void TermWriter::constant(int c, long long count) {
    const int at = n_ints;
    check_room(at, count, "integer");
    const detail::OddPart part = detail::odd_part(c);
    const int n = static_cast<int>(count);
    detail::fill_run(c, n, ints + at);
    n_ints = at + n;
    exponent += static_cast<int>(part.twos * count);
    if (part.odd < 0 && count % 2 != 0) negative = !negative;
    const double odd = std::fabs(part.odd);
    if (odd != 1.0) {
        detail::fill_run(odd, n, vals + (at - skipped));
        if (odd > static_cast<double>(largest)) largest = static_cast<unsigned>(odd);
    } else {
        skipped += n;
        side->gap_end[n_gaps] = at + n;
        side->gap_skip[n_gaps] = skipped;
        ++n_gaps;
    }
}

inline int TermSide::close() {
    const int n_vals = n_ints - skipped;
    detail::copy_chunks(reals, n_reals, vals + n_vals);
    return n_vals + n_reals;
}

// The instruction set of the cancellation walk. The build targets the
// baseline of its architecture; the AVX2 walk is compiled for AVX2 on its
// own and taken where the processor runs it. Both give the same bits.
enum class SimdPath { baseline, avx2 };
// The processor and the operating system run the AVX2 walk (AVX2, POPCNT).
bool cpu_has_avx2();
// The path for a VISCORA_SIMD value (null when unset): "baseline" forces the
// portable walk; otherwise AVX2 wherever the processor has it.
SimdPath choose_simd_path(const char* setting, bool has_avx2);
// The path of this process, chosen on first use from VISCORA_SIMD and the
// processor, then fixed.
SimdPath simd_path();
const char* simd_path_name(SimdPath path);  // "baseline" or "avx2"

// Collects terms in order and evaluates them in groups; `values` holds the
// value of every term added since the last clear, in the order added.
class TermBatch {
public:
    static constexpr int width = 4;

    TermBatch() : TermBatch(simd_path()) {}
    // A batch walking on the given path; avx2 only where cpu_has_avx2().
    explicit TermBatch(SimdPath path);

    // Call begin(), describe the term with the writers numerator() and
    // denominator(), then hand both to end().
    void begin() {
        const auto t = static_cast<std::size_t>(2 * pending);
        num.ints = int_storage.data() + t * int_stride;
        num.vals = val_storage.data() + t * val_stride;
        den.ints = num.ints + int_stride;
        den.vals = num.vals + val_stride;
    }
    TermWriter numerator() { return TermWriter(num); }
    TermWriter denominator() { return TermWriter(den); }
    void end(const TermWriter& numerator, const TermWriter& denominator) {
        numerator.commit();
        denominator.commit();
        end_term();
    }
    // Evaluates the pending terms; afterwards `values` is complete.
    void finish();
    void clear() {
        values.clear();
        pending = 0;
    }
    // Terms added so far, evaluated or not.
    std::size_t count() const { return values.size() + static_cast<std::size_t>(pending); }
    // term + sum over values[first, last), in order, starting from 0.0.
    double sum(std::size_t first, std::size_t last) const;

    std::vector<double> values;

private:
    // Chain 2t holds the numerator of the term in slot t, chain 2t + 1 its
    // denominator. A chain holds at most product_capacity odd parts and
    // max_reals mantissas. evaluate() pads every chain with stores of 16
    // from its end to at least 16 past it and past the longest chain, so a
    // pad ends within 16 of the largest chain: the 16. The chunked writes of
    // a side run up to `slack` entries past what they fill, once for the odd
    // parts and once for the mantissas copied after them: the 2 * slack,
    // which also keeps the last chain's writes inside the storage.
    static constexpr int chains = 2 * width;
    static constexpr int int_stride = product_capacity + detail::slack;
    static constexpr int val_stride = product_capacity + TermSide::max_reals + 16 + 2 * detail::slack;
    TermSide num, den;
    std::vector<int> int_storage;
    std::vector<double> val_storage;
    int length[chains] = {};
    int exponent[chains] = {};
    unsigned largest[chains] = {};
    bool negative[width] = {};
    int pending = 0;
    SimdPath path;
    void end_term();
    void walk();
    void walk_baseline();
    void cancel(int s, int x);
#if VISCORA_KERNEL_X86
    [[gnu::target("avx2,popcnt")]] void walk_avx2();
    [[gnu::target("avx2,popcnt")]] void cancel(int s, int x, __m256i eq);
    [[gnu::target("avx2,popcnt"), gnu::noinline]] void cancel_values(int s, int x, unsigned odd);
#endif
    void evaluate();
};

// Term generators: describe every term of a coefficient sum, in summation
// order, into the batch.
void a_terms(int p, int q, int r, int l, TermBatch& batch);
void a_prime_terms(int p, int q, int r, int l, const MassPowers& powers, TermBatch& batch);
void a_trippleprime_terms(int p, int q, int r, int l, TermBatch& batch);

}  // namespace viscora::kernel
