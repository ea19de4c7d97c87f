#pragma once
// One term of a bracket coefficient: the integer and real factor lists of its
// numerator and denominator, built in place in reused storage, cancelled by
// position and evaluated once.
//
// A term holds exactly the lists that the equivalent chain of Product
// operations would hold, appended in the same order, so it cancels and
// rounds the same way; it only avoids copying whole products at every step.

#include <cmath>    // std::pow
#include <cstdint>  // std::int64_t
#include <stdexcept>

#include "arith/cancellation.hpp"
#include "arith/capacity.hpp"
#include "arith/scaled.hpp"

namespace viscora {

struct FactorList {
    int ints[product_capacity];
    int n_ints = 0;
    double reals[product_capacity];
    int n_reals = 0;

    void clear() { n_ints = n_reals = 0; }
    void integer(int k) {
        check_room(n_ints, 1, "integer");
        ints[n_ints++] = k;
    }
    void real(double x) {
        check_room(n_reals, 1, "real");
        reals[n_reals++] = x;
    }
    // n!: the factors 2, 3, ..., n; nothing for n < 2.
    void factorial(int n) {
        if (n < 2) return;
        check_room(n_ints, n - 1LL, "integer");
        for (int k = 2; k <= n; ++k) ints[n_ints++] = k;
    }
    // base^power with the conventions of ipow: a single 1 for power 0, the
    // real factor pow(base, power) for power < 0, a single sign for base -1.
    void power(int base, int power) {
        if (power == 0) return integer(1);
        if (power < 0) return real(std::pow(static_cast<double>(base), static_cast<double>(power)));
        if (base == -1) return integer(power % 2 != 0 ? -1 : 1);
        check_room(n_ints, power, "integer");
        for (int i = 0; i < power; ++i) ints[n_ints++] = base;
    }
};

struct Term {
    FactorList num;
    FactorList den;

    void clear() {
        num.clear();
        den.clear();
    }
    double eval() {
        cancel_pairs(num.ints, num.n_ints, den.ints, den.n_ints);
        return quotient(scaled_product(num.ints, num.n_ints, num.reals, num.n_reals),
                        scaled_product(den.ints, den.n_ints, den.reals, den.n_reals));
    }
};

// Coefficient arguments are confined to this magnitude so that the index
// arithmetic, done in int, cannot overflow. A term with any argument near the
// limit would hold far more factors than a product has room for.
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
