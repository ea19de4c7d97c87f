#pragma once
// Frac: a quotient of two Products, evaluated after cancelling equal integer
// factors by position.

#include "arith/cancellation.hpp"
#include "arith/product.hpp"
#include "arith/scaled.hpp"

namespace viscora {

struct Frac {
    Product numerator;
    Product denominator;

    // Cancels in place (the value is unchanged, so a second eval returns the
    // same double), then divides the two running products.
    double eval() {
        cancel_pairs(numerator.int_factors.data(), numerator.int_count,
                     denominator.int_factors.data(), denominator.int_count);
        const ScaledValue num = scaled_product(numerator.int_factors.data(), numerator.int_count,
                                               numerator.real_factors.data(), numerator.real_count);
        const ScaledValue den = scaled_product(denominator.int_factors.data(), denominator.int_count,
                                               denominator.real_factors.data(), denominator.real_count);
        return quotient(num, den);
    }
};

inline Frac operator/(const Product& a, const Product& b) { return Frac{a, b}; }
inline Frac operator/(const Product& a, double x) { return Frac{a, Product(x)}; }
inline Frac operator/(double x, const Product& b) { return Frac{Product(x), b}; }
inline Frac operator*(const Frac& f, int k) { return Frac{f.numerator * k, f.denominator}; }
inline Frac operator*(const Frac& f, double x) { return Frac{f.numerator * x, f.denominator}; }

}  // namespace viscora
