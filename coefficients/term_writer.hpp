#pragma once
// One side of a coefficient term as the walk and the evaluation see it, and
// the writer that describes it factor by factor.

#include <cmath>  // std::pow, std::fabs

#include "arith/capacity.hpp"
#include "coefficients/chunks.hpp"
#include "coefficients/mass_powers.hpp"  // Split
#include "coefficients/odd_parts.hpp"
#include "coefficients/simd_path.hpp"    // VISCORA_KERNEL_X86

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

}  // namespace viscora::kernel
