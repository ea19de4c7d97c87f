#pragma once
// Multiple-precision values with proven error bounds: the arithmetic of the
// accurate precision, whose every result is an exact value rounded once.

#include <mpfr.h>

#include <cstddef>
#include <memory>  // std::unique_ptr
#include <vector>

#include "arith/kept_memory.hpp"

namespace viscora::accurate {

// An mpfr_t with value semantics for moves; never copied.
class Real {
public:
    explicit Real(mpfr_prec_t precision) { mpfr_init2(v_, precision); }
    // A value of zero whose significand is `significand`, of
    // mpfr_custom_get_size(precision) bytes that outlive it (MPFR's custom
    // interface): it is written and read as any value but never resized.
    Real(mpfr_prec_t precision, void* significand) : owned_(false) {
        mpfr_custom_init(significand, precision);
        mpfr_custom_init_set(v_, MPFR_ZERO_KIND, 0, precision, significand);
    }
    ~Real() {
        if (owned_) mpfr_clear(v_);
    }
    Real(Real&& other) noexcept : owned_(other.owned_) {
        *v_ = *other.v_;  // takes over the limbs
        other.owned_ = false;
    }
    Real& operator=(Real&&) = delete;
    Real(const Real&) = delete;
    Real& operator=(const Real&) = delete;

    mpfr_ptr get() { return v_; }
    mpfr_srcptr get() const { return v_; }
    operator mpfr_ptr() { return v_; }
    operator mpfr_srcptr() const { return v_; }

private:
    mpfr_t v_;
    bool owned_ = true;
};

// A table of values of one precision whose significands lie side by side in
// one block (MPFR's custom interface): one allocation for the table rather
// than one per value, and tables that loops read in order from memory.
// Values start at zero; they are written and read as any mpfr value but
// never resized or cleared.
class RealTable {
public:
    RealTable() = default;
    RealTable(std::size_t count, mpfr_prec_t precision) : RealTable(count, precision, Unset{}) { set(0, count); }
    // A table whose values k in [begin, end) are each made zero by set(begin,
    // end) before their first use: the allocation alone, in constant time,
    // so that the threads that fill the table set it up range by range.
    struct Unset {};
    RealTable(std::size_t count, mpfr_prec_t precision, Unset)
        : precision_(precision),
          words_((mpfr_custom_get_size(precision) + sizeof(mp_limb_t) - 1) / sizeof(mp_limb_t)),
          count_(count),
          limbs_(count * words_),
          values_(count) {}
    RealTable(RealTable&&) noexcept = default;  // the block moves with its values
    RealTable& operator=(RealTable&&) noexcept = default;
    RealTable(const RealTable&) = delete;
    RealTable& operator=(const RealTable&) = delete;

    void set(std::size_t begin, std::size_t end) {
        for (std::size_t k = begin; k < end; ++k) {
            void* significand = limbs_.get() + k * words_;
            mpfr_custom_init(significand, precision_);
            mpfr_custom_init_set(&values_[k], MPFR_ZERO_KIND, 0, precision_, significand);
        }
    }
    std::size_t size() const { return count_; }
    mpfr_ptr operator[](std::size_t k) { return &values_[k]; }
    mpfr_srcptr operator[](std::size_t k) const { return &values_[k]; }

private:
    mpfr_prec_t precision_ = 0;
    std::size_t words_ = 0, count_ = 0;
    KeptArray<mp_limb_t> limbs_;  // kept blocks: the next call's tables are already mapped
    KeptArray<__mpfr_struct> values_;
};

// A non-negative bound m * 2^e with a wide exponent, for error bounds of
// values that underflow a double. Its double arithmetic may round a bound
// down by a few units in the last place; every bound built from it carries a
// factor of two of margin for that and for second-order rounding terms.
class Bound {
public:
    Bound() = default;
    static Bound pow2(long e) { return Bound(0.5, e + 1); }
    // 2^EXP(x) > |x|, or zero for x = 0.
    static Bound above(mpfr_srcptr x) { return mpfr_zero_p(x) ? Bound() : pow2(mpfr_get_exp(x)); }

    Bound& operator+=(const Bound& b);
    Bound operator*(const Bound& b) const;
    Bound scaled(double factor) const { return Bound(m_ * factor, e_); }
    bool zero() const { return m_ == 0.0; }
    // The least k with bound <= 2^k (for a non-zero bound).
    long ceil_log2() const;

private:
    Bound(double m, long e);
    double m_ = 0.0;  // in [0.5, 1) or 0
    long e_ = 0;
};

// A multiple-precision approximation and a bound on its absolute error.
struct Approx {
    explicit Approx(mpfr_prec_t precision) : value(precision) {}
    Approx(mpfr_prec_t precision, void* significand) : value(precision, significand) {}
    Real value;
    Bound error;
};

}  // namespace viscora::accurate
