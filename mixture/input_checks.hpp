#pragma once
// What the states' checks share: a refusal with its message, the test for a
// positive finite input, and numbers in messages as typed.

#include <cmath>      // std::isfinite, std::isnan
#include <cstdio>     // std::snprintf
#include <cstdlib>    // std::strtod
#include <stdexcept>  // std::invalid_argument
#include <string>

namespace viscora::input_checks {

inline void require(bool ok, const std::string& message) {
    if (!ok) throw std::invalid_argument(message);
}

inline bool positive(double x) { return std::isfinite(x) && x > 0; }

// A value in a message: the shortest form that reads back as the same double.
inline std::string number(double x) {
    char text[32];
    for (int digits = 15; digits <= 17; ++digits) {
        std::snprintf(text, sizeof text, "%.*g", digits, x);
        if (std::strtod(text, nullptr) == x || std::isnan(x)) break;
    }
    return text;
}

}  // namespace viscora::input_checks
