#pragma once
// Product: an ordered list of integer factors and an ordered list of real
// factors, standing for the product of all of them.
//
// The order of each list is part of the value's meaning: fractions pair
// integer factors by position when they cancel, and evaluation multiplies in
// list order, so the same factors in another order may round differently.

#include <array>
#include <cmath>  // std::pow

#include "arith/capacity.hpp"
#include "arith/fac.hpp"

namespace viscora {

struct Product {
    std::array<int, product_capacity> int_factors;
    int int_count = 0;
    std::array<double, product_capacity> real_factors;
    int real_count = 0;

    Product() = default;  // the empty product, 1
    // Copies carry the factors only: the storage past them is never read.
    Product(const Product& other) { *this = other; }
    Product& operator=(const Product& other) {
        if (this == &other) return *this;
        int_count = real_count = 0;
        append(other);
        return *this;
    }
    explicit Product(int k) { append_int(k); }
    explicit Product(double x) { append_real(x); }
    explicit Product(Fac f) { append_factorial(f.value); }

    void append_int(int k) {
        check_room(int_count, 1, "integer");
        int_factors[int_count++] = k;
    }
    void append_real(double x) {
        check_room(real_count, 1, "real");
        real_factors[real_count++] = x;
    }
    // The factorial expansion 2, 3, ..., n; empty for n < 2.
    void append_factorial(int n) {
        if (n < 2) return;
        check_room(int_count, n - 1LL, "integer");
        for (int k = 2; k <= n; ++k) int_factors[int_count++] = k;
    }
    void append(const Product& other) {
        check_room(int_count, other.int_count, "integer");
        check_room(real_count, other.real_count, "real");
        for (int i = 0; i < other.int_count; ++i) int_factors[int_count++] = other.int_factors[i];
        for (int i = 0; i < other.real_count; ++i) real_factors[real_count++] = other.real_factors[i];
    }

    // Plain evaluation: 1.0 times the integer factors, then the real factors,
    // in list order. Large products overflow to infinity.
    double eval() const {
        double value = 1.0;
        for (int i = 0; i < int_count; ++i) value *= static_cast<double>(int_factors[i]);
        for (int i = 0; i < real_count; ++i) value *= real_factors[i];
        return value;
    }
};

inline Product operator*(const Product& left, const Product& right) {
    Product result = left;
    result.append(right);
    return result;
}
inline Product operator*(const Product& left, int k) {
    Product result = left;
    result.append_int(k);
    return result;
}
inline Product operator*(const Product& left, double x) {
    Product result = left;
    result.append_real(x);
    return result;
}
inline Product operator*(Fac left, Fac right) { return Product(left) * Product(right); }
inline Product operator*(Fac left, double x) { return Product(left) * x; }

// base^power as factors: a single 1 for power 0; the real factor
// pow(base, power) for power < 0; a single +-1 for base -1; otherwise
// `power` factors equal to base.
inline Product ipow(int base, int power) {
    if (power == 0) return Product(1);
    if (power < 0) return Product(std::pow(static_cast<double>(base), static_cast<double>(power)));
    if (base == -1) return Product(power % 2 != 0 ? -1 : 1);
    Product result;
    check_room(0, power, "integer");
    for (int i = 0; i < power; ++i) result.int_factors[i] = base;
    result.int_count = power;
    return result;
}

}  // namespace viscora
