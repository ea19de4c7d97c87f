#pragma once
// Fac: a factorial n! held unevaluated.

#include <cstdint>    // std::int64_t
#include <stdexcept>  // std::overflow_error

namespace viscora {

struct Fac {
    int value = 0;

    explicit Fac(int n) : value(n) {}

    // n! in signed 64-bit arithmetic; 1 for every n < 2. 20! is the largest
    // factorial in range, so larger n raise instead of overflowing.
    std::int64_t eval() const {
        if (value > 20)
            throw std::overflow_error("Fac.eval: n! exceeds the signed 64-bit range for n > 20");
        std::int64_t result = 1;
        for (int k = 2; k <= value; ++k) result *= k;
        return result;
    }
};

}  // namespace viscora
