#pragma once
// The term kernel: builds the factor lists of coefficient terms as runs,
// cancels them by position, and evaluates several terms side by side.
//
// A term side is described exactly as the equivalent chain of Product
// operations would lay it out (integer factors in order, then real factors
// in order), so the cancellation pairs the same positions and the result is
// the same double. Three exact rewritings make it fast:
//  - the walk compares runs of consecutive integers or of one constant
//    piecewise, instead of factor by factor;
//  - every integer factor enters as its odd part, its power of two going to
//    a separate exponent: scaling by a power of two is exact in the normal
//    range, so each rounding is unchanged, and factors 2, 4, 8 and signs
//    vanish from the multiplication chain;
//  - the chains of several independent terms run interleaved, which hides
//    the latency of each dependent multiplication. The order of every chain
//    is kept: reordering a chain would change its rounding.

#include <array>
#include <cmath>    // std::pow, std::fabs
#include <cstdint>
#include <cstring>  // std::memcpy
#include <vector>

#include "arith/capacity.hpp"

namespace viscora::kernel {

// A real factor as mantissa in [0.5, 1) and exponent (the frexp split).
struct Split {
    double mantissa = 1.0;
    int exponent = 0;
};
Split split(double x);

// One side (numerator or denominator) of a term. The integer factors are
// kept as runs, for the walk, and their odd parts are written straight into
// the storage of a batch slot, followed by the real mantissas, for the
// evaluation. Powers of two and signs are counted apart.
class TermSide {
public:
    void factorial(int n);
    void integer(int k) { constant(k, 1); }
    // base^power with the conventions of ipow: a single 1 for power 0, the
    // real factor pow(base, power) for power < 0, a single sign for base -1.
    void power(int base, int power);
    void real(double x) { real(split(x)); }
    void real(Split s) {
        check_room(n_reals, 1, "real");
        reals[n_reals++] = s;
    }

private:
    friend class TermBatch;
    static constexpr int max_runs = 16;
    static constexpr int max_reals = 12;
    struct Run {
        int pos;    // first position among the side's integer factors
        int shift;  // its factors' odd parts stand at position + shift
        bool emits; // writes one odd part per factor
    };
    int* ints = nullptr;
    double* vals = nullptr;
    int n_ints = 0, n_vals = 0, exponent = 0;
    bool negative = false;
    Run runs[max_runs];
    int n_runs = 0;
    Split reals[max_reals];
    int n_reals = 0;

    void reset(int* int_storage, double* val_storage);
    void constant(int c, long long count);
    void close();  // appends the real mantissas
    // The factor at position pos, in run `ri`, becomes 1.
    void cancel_at(int ri, int pos);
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

// Copies and fills in whole chunks of 32 bytes, which compile to single
// vector moves: runs are short, and a library call per run would cost more
// than the copy. A chunk may write past `count`; the storage has room for
// it, and whatever follows overwrites it.
constexpr int chunk_bytes = 32;
template <class T>
inline void copy_chunks(const T* from, int count, T* to) {
    constexpr int n = chunk_bytes / static_cast<int>(sizeof(T));
    for (int k = 0; k < count; k += n) {
        T tmp[n];
        std::memcpy(tmp, from + k, sizeof tmp);
        std::memcpy(to + k, tmp, sizeof tmp);
    }
}
template <class T>
inline void fill_chunks(T value, int count, T* to) {
    constexpr int n = chunk_bytes / static_cast<int>(sizeof(T));
    T tmp[n];
    for (T& t : tmp) t = value;
    for (int k = 0; k < count; k += n) std::memcpy(to + k, tmp, sizeof tmp);
}
// The longest overshoot of a chunk, in elements: eight ints.
constexpr int slack = chunk_bytes / static_cast<int>(sizeof(int));

}  // namespace detail

inline void TermSide::reset(int* int_storage, double* val_storage) {
    ints = int_storage;
    vals = val_storage;
    n_ints = n_vals = exponent = n_runs = n_reals = 0;
    negative = false;
}

inline void TermSide::factorial(int n) {
    if (n < 2) return;
    const int count = n - 1;
    check_room(n_ints, count, "integer");
    runs[n_runs++] = Run{n_ints, n_vals - n_ints, true};
    detail::copy_chunks(detail::odd_parts.value.data() + 2, count, ints + n_ints);
    detail::copy_chunks(detail::odd_parts.odd.data() + 2, count, vals + n_vals);
    n_ints += count;
    n_vals += count;
    exponent += detail::odd_parts.twos_prefix[static_cast<std::size_t>(n)];
}

inline void TermSide::power(int base, int power) {
    if (power == 0) return integer(1);
    if (power < 0) return real(std::pow(static_cast<double>(base), static_cast<double>(power)));
    if (base == -1) return integer(power % 2 != 0 ? -1 : 1);
    constant(base, power);
}

inline void TermSide::constant(int c, long long count) {
    check_room(n_ints, count, "integer");
    const detail::OddPart part = detail::odd_part(c);
    const bool emits = part.odd != 1.0 && part.odd != -1.0;
    const int n = static_cast<int>(count);
    runs[n_runs++] = Run{n_ints, n_vals - n_ints, emits};
    detail::fill_chunks(c, n, ints + n_ints);
    n_ints += n;
    if (emits) {
        detail::fill_chunks(std::fabs(part.odd), n, vals + n_vals);
        n_vals += n;
    }
    exponent += static_cast<int>(part.twos * count);
    if (part.odd < 0 && count % 2 != 0) negative = !negative;
}

inline void TermSide::close() {
    for (int k = 0; k < n_reals; ++k) {
        vals[n_vals++] = reals[k].mantissa;
        exponent += reals[k].exponent;
    }
}

// Collects terms in order and evaluates them in groups; `values` holds the
// value of every term added since the last clear, in the order added.
class TermBatch {
public:
    static constexpr int width = 4;

    TermBatch();
    TermSide num;
    TermSide den;

    // Call begin(), describe the term in `num` and `den`, then end().
    void begin();
    void end();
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
    struct Slot {
        std::vector<int> num_ints, den_ints;
        std::vector<double> num_vals, den_vals;
        int num_length = 0, den_length = 0;
        int num_exponent = 0, den_exponent = 0;
        bool negative = false;
    };
    Slot slots[width];
    int pending = 0;
    void walk();
    void evaluate();
};

// Powers of the mass fractions and of the two ratios that A' uses, with
// D = (M1 - M2) / M2 and S = (M1^2 + M2^2) / (2 M1 M2), each pow(x, e) for
// exponents 0 .. max_exponent tabulated and split; other exponents are
// computed on demand, giving the same values.
struct MassPowers {
    MassPowers() = default;
    MassPowers(double M1, double M2, int max_exponent);
    double M1 = 0.0, M2 = 0.0, D = 0.0, S = 0.0;
    Split pow_S(int e) const { return lookup(S, table_S, e); }
    Split pow_D(int e) const { return lookup(D, table_D, e); }
    Split pow_M1(int e) const { return lookup(M1, table_M1, e); }
    Split pow_M2(int e) const { return lookup(M2, table_M2, e); }

private:
    std::vector<Split> table_S, table_D, table_M1, table_M2;
    static Split lookup(double base, const std::vector<Split>& table, int e);
};

// Term generators: describe every term of a coefficient sum, in summation
// order, into the batch.
void a_terms(int p, int q, int r, int l, TermBatch& batch);
void a_prime_terms(int p, int q, int r, int l, const MassPowers& powers, TermBatch& batch);
void a_trippleprime_terms(int p, int q, int r, int l, TermBatch& batch);

// The batch of the calling thread, cleared.
TermBatch& thread_batch();

}  // namespace viscora::kernel
