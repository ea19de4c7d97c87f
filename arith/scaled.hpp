#pragma once
// Running products with an exponent kept apart from the mantissa.
//
// Scaling by a power of two is exact, and rounding commutes with it while the
// values stay normal. A running product m * 2^e therefore rounds at every
// step exactly as the plain running product would, as long as the plain one
// stays in the normal range; where the plain one would overflow or underflow,
// this one keeps going and the final quotient comes out finite and right.

#include <cmath>  // std::fabs, std::frexp, std::ldexp, std::isfinite, std::isnormal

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

// num / den as one correctly rounded division: the numerator is first scaled
// to the denominator's exponent when that is exact, which makes the quotient
// bit for bit the plain one wherever the plain products are normal.
inline double quotient(const ScaledValue& num, const ScaledValue& den) {
    const int shift = num.exponent - den.exponent;
    if (shift == 0 || num.mantissa == 0.0 || !std::isfinite(num.mantissa))
        return num.mantissa / den.mantissa;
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
