#pragma once
// Guards on the integer arithmetic of the coefficient indices.

#include <cstdint>    // std::int64_t, INT32_MAX
#include <initializer_list>
#include <stdexcept>  // std::overflow_error
#include <string>

namespace viscora {

// Coefficient and integral indices are confined to this magnitude so that
// the index arithmetic, done in int, cannot overflow. A term with any index
// near the limit would hold far more factors than a product has room for.
inline constexpr int coefficient_argument_limit = 1 << 26;

inline void check_coefficient_arguments(std::initializer_list<int> args) {
    for (int a : args)
        if (a > coefficient_argument_limit || a < -coefficient_argument_limit)
            throw std::overflow_error("coefficient arguments must lie within +-" +
                                      std::to_string(coefficient_argument_limit));
}

// An integer factor computed from the indices; it must fit an int.
inline int integer_factor(std::int64_t value) {
    if (value > INT32_MAX || value < INT32_MIN)
        throw std::overflow_error("a term's integer factor leaves the 32-bit range");
    return static_cast<int>(value);
}

}  // namespace viscora
