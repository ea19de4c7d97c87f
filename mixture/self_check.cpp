// The built-in self-check of the arithmetic and of a sample mixture.
#include "mixture/self_check.hpp"

#include <cmath>   // std::fabs
#include <cstdio>  // std::printf

#include "arith/products.hpp"
#include "mixture/viscora.hpp"

namespace viscora {

namespace {

// The tolerance is absolute. At 435000, the largest value tested, neighbouring doubles are about
// 5.8e-11 apart, so a result one rounding step away still passes and one two steps away fails.
bool off(double value, double expected) { return std::fabs(value - expected) > 1e-10; }

// Returns at the first mismatch with that check's own number, so a number must stay tied to its
// check. R and F are reused throughout; checks 5, 8 and 11 multiply the R left by the check before
// them and cannot be moved alone.
int arithmetic_checks() {
    const Fac FA(1), FB(3);
    const double r1 = 2.25, r2 = 4.1;
    const Product PA(2), PB(3.5);

    Product R = FA * FB;
    if (off(R.eval(), static_cast<double>(FA.eval() * FB.eval()))) return 1;
    R = FA * 2.0;
    if (off(R.eval(), static_cast<double>(FA.eval()) * 2)) return 2;
    R = FB * 3.0;
    if (off(R.eval(), static_cast<double>(FB.eval()) * 3)) return 3;
    R = PA * PB;
    if (off(R.eval(), PA.eval() * PB.eval())) return 4;
    double before = R.eval();
    R = R * PA;
    if (off(R.eval(), before * PA.eval())) return 5;
    R = PA * Product(2);
    if (off(R.eval(), PA.eval() * 2)) return 6;
    R = PB * Product(3);
    if (off(R.eval(), PB.eval() * 3)) return 7;
    before = R.eval();
    R = R * 4;
    if (off(R.eval(), before * 4)) return 8;
    R = PA * Product(1.5);
    if (off(R.eval(), PA.eval() * 1.5)) return 9;
    // Check 10 repeats check 9 on purpose: a product holds no state between
    // operations, so the same computation must give the same value again.
    R = PA * Product(1.5);
    if (off(R.eval(), PA.eval() * 1.5)) return 10;
    before = R.eval();
    R = R * r2;
    if (off(R.eval(), before * 4.1)) return 11;
    R = ipow(2, 3);
    if (off(R.eval(), 8)) return 12;

    Frac F = PA / PB;
    if (off(F.eval(), PA.eval() / PB.eval())) return 16;
    // 500! 30! / (499! 28!) = 500 * 30 * 29 = 435000. 500! itself is far past the double range, so
    // a quotient of two evaluated products would fail here.
    F = (Fac(500) * Fac(30)) / (Fac(499) * Fac(28));
    const double v17 = F.eval();
    if (off(v17, 435000)) {
        std::printf("Frac : %E\n", std::fabs(v17 - 435000));
        return 17;
    }
    F = r1 / PA;
    if (off(F.eval(), 2.25 / PA.eval())) return 18;
    F = PB / r2;
    if (off(F.eval(), PB.eval() / 4.1)) return 19;
    F = ipow(10, 100) / ipow(10, 98);
    if (off(F.eval(), 100)) return 20;
    F = PA / 3.0;
    if (off(F.eval(), PA.eval() / 3)) return 21;
    F = 4.0 / PA;
    if (off(F.eval(), 4 / PA.eval())) return 22;
    // X = 6 * 3.5 = 21 and Y = 6 * 5 = 30, so F = 10/7; times 3.5 that is 5, and times 7 it is 10.
    const Product X = Fac(3) * 3.5, Y = Fac(3) * 5.0;
    F = Y / X;
    if (off((F * 3.5).eval(), 5)) return 23;
    if (off((F * 7).eval(), 10)) return 24;
    // 4! / 2^3 = 24 / 8 = 3, read from the copy, and 3 + 4 - 7 = 0.
    F = Product(Fac(4)) / ipow(2, 3);
    Frac copy = F;
    if (off(copy.eval() + 4 - 7, 0)) return 25;
    F = (Product(3) * Product(1)) / (Product(1) * Product(5));
    if (off(F.eval(), 0.6)) return 26;
    return 0;
}

int mixture_checks() {
    const Viscora mix({5.5, 10.1}, {{1.5, 2.0}, {2.0, 2.5}}, {0.3, 0.7}, 300, 100000, 5);
    const double differences[] = {mix.x1 - 0.3,     mix.x2 - 0.7,     mix.m0 - 15.6,
                                  mix.sigma1 - 1.5, mix.sigma2 - 2.5, mix.sigma12 - 2.0};
    for (double d : differences)
        if (std::fabs(d) > 1e-10) return 27;
    // Only the magnitude is tested, not a reference value.
    const auto out_of_range = [](double v) { return v < 1e-10 || v > 1e12; };
    if (out_of_range(std::fabs(mix.A(1, 1, 1, 1)))) return 28;
    if (out_of_range(std::fabs(mix.A_prime(1, 1, 1, 1)))) return 29;
    if (out_of_range(std::fabs(mix.A_trippleprime(2, 3, 2, 2)))) return 30;
    return 0;
}

}  // namespace

int self_check() {
    const int code = arithmetic_checks();
    // Codes 27 to 30 imply that the arithmetic checks passed.
    return code != 0 ? code : mixture_checks();
}

}  // namespace viscora
