#pragma once
// Small helpers shared by the test files.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <iomanip>
#include <sstream>
#include <string>
#include <vector>

#include "arith/products.hpp"

namespace viscora::testing {

// Parameter tables carry a `name`, used as the test's suffix.
template <class Case>
std::string case_name(const ::testing::TestParamInfo<Case>& info) {
    return info.param.name;
}

// The bit pattern of a double, so that comparisons tell -0.0 from 0.0.
inline std::uint64_t bits(double x) {
    std::uint64_t b = 0;
    std::memcpy(&b, &x, sizeof b);
    return b;
}

// The same double: identical bits (so -0.0 differs from 0.0), or NaN on both
// sides. A NaN's sign and payload carry no value and depend on which operand
// the hardware propagates, so they are not compared.
inline ::testing::AssertionResult identical(double a, double b) {
    if (bits(a) == bits(b) || (std::isnan(a) && std::isnan(b))) return ::testing::AssertionSuccess();
    std::ostringstream os;
    os << std::setprecision(17) << a << " (0x" << std::hex << bits(a) << ") differs from " << std::dec << b
       << " (0x" << std::hex << bits(b) << ")";
    return ::testing::AssertionFailure() << os.str();
}

// Distance in units in the last place between two finite doubles of the same
// sign.
inline std::uint64_t ulps_apart(double a, double b) {
    const std::uint64_t x = bits(a), y = bits(b);
    return x > y ? x - y : y - x;
}

inline std::vector<int> ints_of(const Product& p) {
    return {p.int_factors.begin(), p.int_factors.begin() + p.int_count};
}

inline std::vector<double> reals_of(const Product& p) {
    return {p.real_factors.begin(), p.real_factors.begin() + p.real_count};
}

// `count` copies of `value` followed by the run first, first + 1, ..., last.
inline std::vector<int> repeat_then_run(int count, int value, int first, int last) {
    std::vector<int> v(static_cast<std::size_t>(count), value);
    for (int k = first; k <= last; ++k) v.push_back(k);
    return v;
}

}  // namespace viscora::testing
