#pragma once
// The odd parts and powers of two of the integer factors, tabulated for the
// factorial factors, and the copy of a factorial's factors.

#include <array>
#include <cstddef>

#include "arith/capacity.hpp"
#include "coefficients/chunks.hpp"

namespace viscora::kernel::detail {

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
}  // namespace viscora::kernel::detail
