#pragma once
// Running products with an exponent kept apart from the mantissa.
//
// Scaling by a power of two is exact, and rounding commutes with it while the
// values stay normal. A running product m * 2^e therefore rounds at every
// step exactly as the plain running product would, as long as the plain one
// stays in the normal range; where the plain one would overflow or underflow,
// this one keeps going and the final quotient comes out finite and right.

#include <cmath>    // std::fabs, std::frexp, std::ldexp, std::isfinite, std::isnormal
#include <cstdint>  // std::uint64_t
#include <cstring>  // std::memcpy

namespace viscora {

struct ScaledValue {
    double mantissa = 1.0;
    int exponent = 0;

    // Integer factors have magnitude below 2^31, so a mantissa kept below
    // 2^512 can take any one of them without leaving the normal range.
    void times(int k) {
        mantissa *= static_cast<double>(k);
        if (!(std::fabs(mantissa) < 0x1p512)) renormalize();
    }

    // A real factor enters as its own mantissa and exponent, so its magnitude
    // never pushes the running mantissa out of range.
    void times(double x) {
        if (!std::isfinite(x)) {
            mantissa *= x;
            return;
        }
        int e = 0;
        mantissa *= std::frexp(x, &e);
        exponent += e;
        if (!(std::fabs(mantissa) >= 0x1p-512)) renormalize();
    }

    void renormalize() {
        if (mantissa == 0.0 || !std::isfinite(mantissa)) return;
        int e = 0;
        mantissa = std::frexp(mantissa, &e);
        exponent += e;
    }
};

// x * 2^e, exact whenever the result is a normal double.
inline double times_power_of_two(double x, int e) {
    if (e < -1022 || e > 1023) return std::ldexp(x, e);
    const std::uint64_t bits = static_cast<std::uint64_t>(e + 1023) << 52;
    double scale;
    std::memcpy(&scale, &bits, sizeof scale);
    return x * scale;
}

// num / den as one correctly rounded division. Where both products are
// normal doubles this is the plain division itself, subnormal quotients
// included; otherwise the numerator is scaled to the denominator's exponent
// when that is exact, and only where neither is possible (the plain
// products would have overflowed) is the quotient scaled afterwards.
inline double quotient(const ScaledValue& num, const ScaledValue& den) {
    if (num.exponent == 0 && den.exponent == 0) return num.mantissa / den.mantissa;
    if (num.mantissa == 0.0 || !std::isfinite(num.mantissa) || den.mantissa == 0.0 || !std::isfinite(den.mantissa))
        return num.mantissa / den.mantissa;
    const double n = times_power_of_two(num.mantissa, num.exponent);
    const double d = times_power_of_two(den.mantissa, den.exponent);
    if (std::isnormal(n) && std::isnormal(d)) return n / d;
    const int shift = num.exponent - den.exponent;
    const double aligned = std::ldexp(num.mantissa, shift);
    if (std::isnormal(aligned)) return aligned / den.mantissa;
    return std::ldexp(num.mantissa / den.mantissa, shift);
}

// The value of integer factors then real factors, multiplied in list order.
inline ScaledValue scaled_product(const int* ints, int n_ints, const double* reals, int n_reals) {
    ScaledValue value;
    for (int i = 0; i < n_ints; ++i) value.times(ints[i]);
    for (int i = 0; i < n_reals; ++i) value.times(reals[i]);
    return value;
}

}  // namespace viscora
