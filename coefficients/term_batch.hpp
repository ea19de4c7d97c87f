#pragma once
// A batch of coefficient terms: their factor lists cancelled by position and
// their chains evaluated side by side.

#include <cstddef>
#include <vector>

#include "arith/capacity.hpp"
#include "coefficients/chunks.hpp"       // slack
#include "coefficients/simd_path.hpp"
#include "coefficients/term_writer.hpp"

namespace viscora::kernel {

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

}  // namespace viscora::kernel
