// The bracket coefficients A, A' and A''': known values, argument limits,
// and the in-place kernel against the straightforward Product form bit for bit.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <ostream>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>

#include "arith/products.hpp"
#include "tests/reference/straightforward.hpp"
#include "coefficients/coefficients.hpp"
#include "test_support.hpp"

namespace {

namespace co = viscora::coefficients;
namespace sf = viscora::straightforward;
using viscora::testing::case_name;
using viscora::testing::identical;
using viscora::testing::ulps_apart;

struct Args {
    int p, q, r, l;
};

std::ostream& operator<<(std::ostream& os, const Args& a) {
    return os << "(" << a.p << ", " << a.q << ", " << a.r << ", " << a.l << ")";
}

// ------------------------------------------------------------------ A

struct ValueCase {
    const char* name;
    Args args;
    double expected;
};
void PrintTo(const ValueCase& c, std::ostream* os) { *os << c.name << c.args; }

class CoefficientA : public ::testing::TestWithParam<ValueCase> {};

TEST_P(CoefficientA, HasTheKnownValue) {
    const Args a = GetParam().args;
    EXPECT_EQ(co::A(a.p, a.q, a.r, a.l), GetParam().expected) << a;
}

INSTANTIATE_TEST_SUITE_P(
    Values, CoefficientA,
    ::testing::Values(
        ValueCase{"EmptyRange", {1, 1, 1, 3}, 0.0},
        ValueCase{"EmptyRangeRAbovePQPlusOne", {2, 2, 6, 1}, 0.0},
        ValueCase{"SingleTermWithZeroC", {1, 1, 1, 2}, 0.0},
        ValueCase{"SingleTermWithZeroCAtRZero", {0, 0, 0, 1}, 0.0},
        ValueCase{"WorkedExample", {0, 0, 1, 1}, -1.0},
        ValueCase{"TwoTerms", {1, 1, 1, 1}, -13.75},
        ValueCase{"P1Q1R2L1", {1, 1, 2, 1}, 5.0},
        ValueCase{"P1Q1R3L1", {1, 1, 3, 1}, -1.0},
        ValueCase{"P1Q1R2L2", {1, 1, 2, 2}, 2.0},
        ValueCase{"P0Q1R1L1", {0, 1, 1, 1}, -2.5},
        ValueCase{"P2Q2R3L1", {2, 2, 3, 1}, -30.125},
        ValueCase{"P2Q3R2L2", {2, 3, 2, 2}, 118.125},
        ValueCase{"P3Q3R4L2", {3, 3, 4, 2}, 78.25},
        ValueCase{"P4Q3R5L1", {4, 3, 5, 1}, -65.2578125},
        ValueCase{"P1Q2R2L1", {1, 2, 2, 1}, 23.625},
        ValueCase{"P2Q1R2L1", {2, 1, 2, 1}, 23.625},
        // 655/192 exactly; exchanging p and q changes what cancels, so the
        // two orders round to different doubles.
        ValueCase{"P2Q5R6L1", {2, 5, 6, 1}, 3.4114583333333335},
        ValueCase{"P5Q2R6L1", {5, 2, 6, 1}, 3.4114583333333344},
        // l = 0 starts at i = -1 with the real factor 1/8 and c = 0.
        ValueCase{"LZero", {2, 2, 1, 0}, -137.8125},
        ValueCase{"LZeroSingleZeroTerm", {0, 0, 1, 0}, 0.0},
        // 1651/4 exactly; the factor order and cancellation give one ulp less.
        ValueCase{"RoundedBelowExact", {5, 5, 6, 3}, 412.74999999999994}),
    case_name<ValueCase>);

// The single term of A(0, 48, 48, 1) cancels nothing (its numerator starts
// with the factor 1 of 8^0, which puts the factorial runs out of step), and
// both of its plain products overflow; the coefficient is still the right
// tiny number, 5821200 / 50!.
TEST(CoefficientA, StaysFiniteWhereThePlainProductsOverflow) {
    using viscora::Fac;
    using viscora::ipow;
    using viscora::Product;
    const double value = co::A(0, 48, 48, 1);
    EXPECT_NEAR(value, 1.913981114410494e-58, 1.913981114410494e-58 * 1e-13);
    EXPECT_TRUE(identical(value, sf::A(0, 48, 48, 1)));

    viscora::Frac term = (ipow(8, 0) * Product(Fac(48)) * ipow(-1, 49) * Product(Fac(49)) * Product(Fac(100)) *
                          ipow(4, 48)) /
                         (Product(Fac(0)) * Product(Fac(48)) * Product(Fac(1)) * Product(Fac(0)) *
                          Product(Fac(48)) * Product(Fac(1)) * Product(Fac(98)) * Product(Fac(50)) * ipow(4, 49));
    term = term * -48;
    EXPECT_TRUE(identical(term.eval(), value));
    EXPECT_TRUE(std::isinf(term.numerator.eval()));
    EXPECT_TRUE(std::isinf(term.denominator.eval()));
}

// ---------------------------------------------------------------- A'''

class CoefficientATripplePrime : public ::testing::TestWithParam<ValueCase> {};

TEST_P(CoefficientATripplePrime, HasTheKnownValue) {
    const Args a = GetParam().args;
    EXPECT_EQ(co::A_trippleprime(a.p, a.q, a.r, a.l), GetParam().expected) << a;
}

INSTANTIATE_TEST_SUITE_P(
    Values, CoefficientATripplePrime,
    ::testing::Values(ValueCase{"P2Q3R2L2", {2, 3, 2, 2}, 3.69140625},
                      ValueCase{"WorkedExample", {1, 1, 2, 2}, 0.5},
                      ValueCase{"OddLIsZero", {1, 1, 1, 1}, 0.0},
                      ValueCase{"NegativeOddLIsZero", {2, 2, 2, -1}, 0.0},
                      ValueCase{"PZeroIsZero", {0, 1, 1, 2}, 0.0},
                      ValueCase{"QZeroIsZero", {1, 0, 1, 2}, 0.0},
                      ValueCase{"EmptyRange", {1, 1, 1, 4}, 0.0},
                      ValueCase{"SingleTermWithZeroC", {3, 3, 3, 4}, 0.0},
                      ValueCase{"P2Q2R2L2", {2, 2, 2, 2}, 2.40625},
                      ValueCase{"P2Q2R3L2", {2, 2, 3, 2}, -0.875},
                      ValueCase{"P2Q2R4L2", {2, 2, 4, 2}, 0.125},
                      ValueCase{"P1Q2R2L2", {1, 2, 2, 2}, 0.875},
                      ValueCase{"P1Q3R3L2", {1, 3, 3, 2}, -0.5625},
                      ValueCase{"P3Q2R3L2", {3, 2, 3, 2}, -2.0390625},
                      ValueCase{"P3Q3R4L2", {3, 3, 4, 2}, 1.22265625},
                      ValueCase{"LZero", {1, 1, 2, 0}, 0.875},
                      ValueCase{"LZeroTwoTerms", {2, 2, 1, 0}, -8.61328125}),
    case_name<ValueCase>);

// Zero for odd l and for p or q of 0 is decided before any term is built:
// these arguments would need far more factors than a product holds.
TEST(CoefficientATripplePrime, ZeroCasesBuildNoTerm) {
    EXPECT_THROW(co::A(2000, 2000, 3, 1), std::length_error);
    EXPECT_EQ(co::A_trippleprime(2000, 2000, 3, 1), 0.0);
    EXPECT_EQ(co::A_trippleprime(2000, 2000, 3, -1), 0.0);
    EXPECT_EQ(co::A_trippleprime(0, 5000, 2, 2), 0.0);
    EXPECT_EQ(co::A_trippleprime(5000, 0, 2, 2), 0.0);
}

// As exact values A'''(p, q, r, l) = 2^-(p+q) A(p, q, r, l) for even l and
// nonzero p, q; the doubles, summed separately, agree to rounding.
TEST(CoefficientATripplePrime, IsAScaledAAsAnExactValue) {
    for (int p = 1; p <= 6; ++p)
        for (int q = 1; q <= 6; ++q)
            for (int l = 2; l <= std::min(p, q) + 1; l += 2)
                for (int r = l; r <= p + q + 2 - l; ++r) {
                    const double scaled_a = std::ldexp(co::A(p, q, r, l), -(p + q));
                    EXPECT_NEAR(co::A_trippleprime(p, q, r, l), scaled_a, std::fabs(scaled_a) * 1e-12 + 1e-300)
                        << Args{p, q, r, l};
                }
}

// ------------------------------------------------------------------ A'

struct PrimeCase {
    const char* name;
    Args args;
    double equal_masses;    // M1 = M2 = 0.5, exact
    double quarter;         // M1 = 0.25, M2 = 0.75, exact
    double tenths_num;      // M1 = 0.35, M2 = 0.65: tenths_num / tenths_den to a few ulps
    double tenths_den;
};
void PrintTo(const PrimeCase& c, std::ostream* os) { *os << c.name << c.args; }

class CoefficientAPrime : public ::testing::TestWithParam<PrimeCase> {};

TEST_P(CoefficientAPrime, HasTheKnownValues) {
    const PrimeCase& c = GetParam();
    const Args a = c.args;
    EXPECT_EQ(co::A_prime(a.p, a.q, a.r, a.l, 0.5, 0.5), c.equal_masses);
    EXPECT_EQ(co::A_prime(a.p, a.q, a.r, a.l, 0.25, 0.75), c.quarter);
    const double exact = c.tenths_num / c.tenths_den;
    const double got = co::A_prime(a.p, a.q, a.r, a.l, 0.35, 0.65);
    if (exact == 0.0) {
        EXPECT_EQ(got, 0.0);
    } else {
        EXPECT_LE(ulps_apart(got, exact), 4u) << got << " vs " << exact;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Values, CoefficientAPrime,
    ::testing::Values(
        PrimeCase{"OneTermZeroE", {0, 0, 0, 1}, 0.0, 0.0, 0, 1},
        PrimeCase{"EqualsM2", {0, 0, 1, 1}, 0.5, 0.75, 13, 20},
        PrimeCase{"P1Q0", {1, 0, 1, 1}, 5.0 / 8, 45.0 / 32, 169, 160},
        PrimeCase{"P0Q1", {0, 1, 1, 1}, 5.0 / 8, 45.0 / 32, 169, 160},
        PrimeCase{"TwoZeroTerms", {1, 1, 0, 1}, 0.0, 0.0, 0, 1},
        PrimeCase{"FourTerms", {1, 1, 1, 1}, 55.0 / 32, 765.0 / 256, 14807, 6400},
        PrimeCase{"P1Q1R2L1", {1, 1, 2, 1}, -5.0 / 8, -135.0 / 64, -2197, 1600},
        PrimeCase{"P1Q1R3L1", {1, 1, 3, 1}, 1.0 / 8, 27.0 / 64, 2197, 8000},
        PrimeCase{"EmptyRangeRAbovePQPlusOne", {1, 1, 4, 1}, 0.0, 0.0, 0, 1},
        PrimeCase{"SingleTermWithZeroE", {1, 1, 1, 2}, 0.0, 0.0, 0, 1},
        PrimeCase{"P1Q1R2L2", {1, 1, 2, 2}, 1.0 / 4, 9.0 / 32, 1183, 4000},
        PrimeCase{"EmptyRangeLTooLarge", {1, 1, 1, 3}, 0.0, 0.0, 0, 1},
        PrimeCase{"P2Q2R2L2", {2, 2, 2, 2}, 77.0 / 64, 4221.0 / 2048, 11419499, 6400000},
        PrimeCase{"P2Q2R3L2", {2, 2, 3, 2}, -7.0 / 16, -567.0 / 512, -1399489, 1600000},
        PrimeCase{"P2Q3R2L2", {2, 3, 2, 2}, 945.0 / 512, 120771.0 / 32768, 61039251, 20480000},
        PrimeCase{"P3Q3R3L3", {3, 3, 3, 3}, 111.0 / 256, 20493.0 / 32768, 1631911827, 2560000000}),
    case_name<PrimeCase>);

TEST(CoefficientAPrime, RoundsAsItsTermOrderDictates) {
    EXPECT_EQ(co::A_prime(1, 1, 1, 1, 0.35, 0.65), 2.3135937500000003);  // 14807/6400 = 2.31359375
}

// A' is symmetric in p and q as an exact value (273679965 / 2^26 here), but
// exchanging them reorders the denominator's leading factorials, and with it
// what cancels.
TEST(CoefficientAPrime, ExchangingPAndQCanChangeTheLastBits) {
    const double exact = 273679965.0 / 67108864.0;
    const double pq = co::A_prime(2, 6, 5, 1, 0.25, 0.75);
    const double qp = co::A_prime(6, 2, 5, 1, 0.25, 0.75);
    EXPECT_NE(pq, qp);
    EXPECT_LE(ulps_apart(pq, exact), 4u);
    EXPECT_LE(ulps_apart(qp, exact), 4u);
}

// With M1 = 0, S and D are infinite: terms with an infinite power of S times
// M1^i = 0 are NaN, while the terms of the short sums stay finite.
TEST(CoefficientAPrime, ZeroMassFractionGivesNaNOnlyWhereInfinityMeetsZero) {
    EXPECT_EQ(co::A_prime(0, 0, 1, 1, 0.0, 1.0), 1.0);
    EXPECT_EQ(co::A_prime(1, 0, 1, 1, 0.0, 1.0), 2.5);
    EXPECT_TRUE(std::isnan(co::A_prime(1, 1, 1, 1, 0.0, 1.0)));
}

// ------------------------------------------------------ argument limits

struct ThrowCase {
    const char* name;
    double (*run)();
};
void PrintTo(const ThrowCase& c, std::ostream* os) { *os << c.name; }

constexpr int limit = 1 << 26;

class ArgumentBeyondLimit : public ::testing::TestWithParam<ThrowCase> {};

// Index arithmetic is done in int; arguments beyond +-2^26 are refused
// before any of it can overflow.
TEST_P(ArgumentBeyondLimit, ThrowsOverflowError) { EXPECT_THROW(GetParam().run(), std::overflow_error); }

INSTANTIATE_TEST_SUITE_P(
    Coefficients, ArgumentBeyondLimit,
    ::testing::Values(ThrowCase{"AP", [] { return co::A(limit + 1, 0, 0, 1); }},
                      ThrowCase{"AQNegative", [] { return co::A(0, -limit - 1, 0, 1); }},
                      ThrowCase{"ARNegative", [] { return co::A(0, 0, -limit - 1, 1); }},
                      ThrowCase{"ALIntMin", [] { return co::A(0, 0, 1, INT_MIN); }},
                      ThrowCase{"ALIntMax", [] { return co::A(0, 0, 1, INT_MAX); }},
                      ThrowCase{"APrimeP", [] { return co::A_prime(INT_MAX, 0, 0, 1, 0.5, 0.5); }},
                      ThrowCase{"APrimeL", [] { return co::A_prime(0, 0, 0, limit + 1, 0.5, 0.5); }},
                      ThrowCase{"APrimeR", [] { return co::A_prime(1, 1, -limit - 1, 1, 0.5, 0.5); }},
                      ThrowCase{"ATripplePrimeL", [] { return co::A_trippleprime(2, 2, 2, limit + 2); }},
                      ThrowCase{"ATripplePrimeR", [] { return co::A_trippleprime(2, 2, INT_MIN, 2); }},
                      ThrowCase{"ATripplePrimeP", [] { return co::A_trippleprime(-limit - 1, 1, 2, 2); }}),
    case_name<ThrowCase>);

TEST(ArgumentBeyondLimit, ArgumentsAtTheLimitAreAccepted) {
    // Empty ranges: accepted, and no term is built.
    EXPECT_EQ(co::A(0, 0, 1, limit), 0.0);
    EXPECT_EQ(co::A_prime(0, 0, 1, limit, 0.5, 0.5), 0.0);
    EXPECT_EQ(co::A_trippleprime(1, 1, 1, limit), 0.0);
}

// ------------------------------------------------------------- capacity

class TermsBeyondCapacity : public ::testing::TestWithParam<ThrowCase> {};

TEST_P(TermsBeyondCapacity, ThrowLengthError) { EXPECT_THROW(GetParam().run(), std::length_error); }

// Each case is the smallest step past a set of arguments that still fits
// (see TermsAtCapacity below).
INSTANTIATE_TEST_SUITE_P(
    Coefficients, TermsBeyondCapacity,
    ::testing::Values(ThrowCase{"A", [] { return co::A(125, 125, 1, 1); }},
                      ThrowCase{"APrime", [] { return co::A_prime(83, 83, 167, 1, 0.5, 0.5); }},
                      ThrowCase{"ATripplePrime", [] { return co::A_trippleprime(126, 126, 2, 2); }},
                      ThrowCase{"LFarBelowOne", [] { return co::A(0, 0, 1, -600); }}),
    case_name<ThrowCase>);

enum class Coefficient { A, APrime, ATripplePrime };

// The kernel's value and the straightforward form's value of one coefficient;
// A' is taken at M1 = 0.3, M2 = 0.7.
std::pair<double, double> both_forms(Coefficient c, const Args& a) {
    switch (c) {
        case Coefficient::A:
            return {co::A(a.p, a.q, a.r, a.l), sf::A(a.p, a.q, a.r, a.l)};
        case Coefficient::APrime:
            return {co::A_prime(a.p, a.q, a.r, a.l, 0.3, 0.7), sf::A_prime(a.p, a.q, a.r, a.l, 0.3, 0.7)};
        case Coefficient::ATripplePrime:
            break;
    }
    return {co::A_trippleprime(a.p, a.q, a.r, a.l), sf::A_trippleprime(a.p, a.q, a.r, a.l)};
}

struct KernelCase {
    const char* name;
    Coefficient coefficient;
    Args args;
};
void PrintTo(const KernelCase& c, std::ostream* os) { *os << c.name << c.args; }

class TermsAtCapacity : public ::testing::TestWithParam<KernelCase> {};

// Arguments whose longest list just fits: computed, and equal to the
// straightforward form bit for bit.
TEST_P(TermsAtCapacity, AreComputed) {
    const auto [kernel, reference] = both_forms(GetParam().coefficient, GetParam().args);
    EXPECT_TRUE(std::isfinite(kernel));
    EXPECT_TRUE(identical(kernel, reference));
}

INSTANTIATE_TEST_SUITE_P(Coefficients, TermsAtCapacity,
                         ::testing::Values(KernelCase{"A", Coefficient::A, {124, 124, 1, 1}},
                                           KernelCase{"AHigherR", Coefficient::A, {124, 124, 2, 1}},
                                           KernelCase{"APrime", Coefficient::APrime, {83, 82, 166, 1}},
                                           KernelCase{"ATripplePrime", Coefficient::ATripplePrime, {124, 124, 2, 2}}),
                         case_name<KernelCase>);

// ------------------------------------------- kernel against straightforward

// Every (r, l) for one (p, q): the ranges the bracket integrals use, plus
// the edges just outside them (l <= 0, r < l, r above p + q + 1).
class KernelMatchesStraightforward : public ::testing::TestWithParam<std::tuple<int, int>> {};

TEST_P(KernelMatchesStraightforward, A) {
    const auto [p, q] = GetParam();
    for (int l = -1; l <= std::min(p, q) + 2; ++l)
        for (int r = -1; r <= p + q + 3; ++r)
            ASSERT_TRUE(identical(co::A(p, q, r, l), sf::A(p, q, r, l))) << Args{p, q, r, l};
}

TEST_P(KernelMatchesStraightforward, ATripplePrime) {
    const auto [p, q] = GetParam();
    for (int l = -2; l <= std::min(p, q) + 2; ++l)
        for (int r = -1; r <= p + q + 3; ++r)
            ASSERT_TRUE(identical(co::A_trippleprime(p, q, r, l), sf::A_trippleprime(p, q, r, l)))
                << Args{p, q, r, l};
}

// A' is compared on its domain (r >= 0, l >= 1); the mass fractions include
// equal ones (D = 0) and zero ones, where a NaN must meet a NaN.
TEST_P(KernelMatchesStraightforward, APrime) {
    const auto [p, q] = GetParam();
    constexpr double masses[][2] = {{0.5, 0.5}, {0.35, 0.65}, {5.5 / 15.6, 10.1 / 15.6},
                                    {0.9, 0.1}, {0.0, 1.0},   {1.0, 0.0}};
    for (const auto& m : masses)
        for (int l = 1; l <= std::min(p, q) + 2; ++l)
            for (int r = 0; r <= p + q + 3; ++r) {
                const double reference = sf::A_prime(p, q, r, l, m[0], m[1]);
                ASSERT_TRUE(identical(co::A_prime(p, q, r, l, m[0], m[1]), reference))
                    << Args{p, q, r, l} << " M1 = " << m[0] << ", M2 = " << m[1];
                // Powers tabulated up to exponent 0 only: all others computed on demand.
                const viscora::kernel::MassPowers untabulated(m[0], m[1], 0);
                ASSERT_TRUE(identical(co::A_prime(p, q, r, l, untabulated), reference))
                    << Args{p, q, r, l} << " M1 = " << m[0] << ", M2 = " << m[1];
            }
}

INSTANTIATE_TEST_SUITE_P(SmallOrders, KernelMatchesStraightforward,
                         ::testing::Combine(::testing::Range(0, 13), ::testing::Range(0, 13)),
                         [](const ::testing::TestParamInfo<std::tuple<int, int>>& info) {
                             return "p" + std::to_string(std::get<0>(info.param)) + "q" +
                                    std::to_string(std::get<1>(info.param));
                         });

}  // namespace
