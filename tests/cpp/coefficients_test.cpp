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
#include "known_values.hpp"
#include "test_support.hpp"

namespace {

namespace co = viscora::coefficients;
namespace sf = viscora::straightforward;
using viscora::testing::case_name;
using viscora::testing::identical;
using viscora::testing::known_name;
using viscora::testing::known_values;
using viscora::testing::KnownValue;
using viscora::testing::ulps_apart;

struct Args {
    int p, q, r, l;
};

std::ostream& operator<<(std::ostream& os, const Args& a) {
    return os << "(" << a.p << ", " << a.q << ", " << a.r << ", " << a.l << ")";
}

// ------------------------------------------------------------------ A

// Known values of tests/data/known_values.txt.
Args args_of(const KnownValue& c) { return {c.args[0], c.args[1], c.args[2], c.args[3]}; }

class CoefficientA : public ::testing::TestWithParam<KnownValue> {};

TEST_P(CoefficientA, HasTheKnownValue) {
    const Args a = args_of(GetParam());
    EXPECT_EQ(co::A(a.p, a.q, a.r, a.l), GetParam().values[0]) << a;
}

INSTANTIATE_TEST_SUITE_P(Values, CoefficientA, ::testing::ValuesIn(known_values("A", 4, 1)), known_name);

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

class CoefficientATripplePrime : public ::testing::TestWithParam<KnownValue> {};

TEST_P(CoefficientATripplePrime, HasTheKnownValue) {
    const Args a = args_of(GetParam());
    EXPECT_EQ(co::A_trippleprime(a.p, a.q, a.r, a.l), GetParam().values[0]) << a;
}

INSTANTIATE_TEST_SUITE_P(Values, CoefficientATripplePrime, ::testing::ValuesIn(known_values("A_trippleprime", 4, 1)),
                         known_name);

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

// Exact for M1 = M2 = 1/2 and for M1 = 1/4, M2 = 3/4; within a few ulps of
// the exact value for M1 = 0.35, M2 = 0.65.
class CoefficientAPrime : public ::testing::TestWithParam<KnownValue> {};

TEST_P(CoefficientAPrime, HasTheKnownValues) {
    const KnownValue& c = GetParam();
    const Args a = args_of(c);
    EXPECT_EQ(co::A_prime(a.p, a.q, a.r, a.l, 0.5, 0.5), c.values[0]);
    EXPECT_EQ(co::A_prime(a.p, a.q, a.r, a.l, 0.25, 0.75), c.values[1]);
    const double exact = c.values[2];
    const double got = co::A_prime(a.p, a.q, a.r, a.l, 0.35, 0.65);
    if (exact == 0.0) {
        EXPECT_EQ(got, 0.0);
    } else {
        EXPECT_LE(ulps_apart(got, exact), 4u) << got << " vs " << exact;
    }
}

INSTANTIATE_TEST_SUITE_P(Values, CoefficientAPrime, ::testing::ValuesIn(known_values("A_prime", 4, 3)), known_name);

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
