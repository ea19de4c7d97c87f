#pragma once
// Limits of the exact arithmetic and the errors raised when they would be exceeded.

#include <stdexcept>  // std::length_error
#include <string>

namespace viscora {

// Every factor list of a Product holds at most this many entries.
inline constexpr int product_capacity = 1000;

[[noreturn]] inline void throw_capacity(const char* which) {
    throw std::length_error(std::string("Product capacity exceeded: at most ") +
                            std::to_string(product_capacity) + " " + which +
                            " factors fit in one product");
}

// Guards an append of `count` entries to a list that already holds `used`.
// Written as a subtraction so that a huge count cannot overflow.
inline void check_room(int used, long long count, const char* which) {
    if (count > static_cast<long long>(product_capacity - used)) throw_capacity(which);
}

}  // namespace viscora
