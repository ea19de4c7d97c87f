// The viscosity bracket sums: against exact values from the Python oracle
// (each sum within its error bound, and the bound small enough to round
// from), against themselves across precisions, and at the largest orders.
#include <gtest/gtest.h>
#include <gmpxx.h>

#include <algorithm>  // std::max
#include <cmath>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <utility>  // std::pair

#include "coefficients/viscosity_sums.hpp"
#include "test_support.hpp"

namespace {

using viscora::accurate::Approx;
using viscora::accurate::ViscositySums;
using viscora::accurate::ViscosityWeights;
using viscora::testing::case_name;

struct MassFractions {
    const char* name;
    double M1, M2;
};

struct Reference {
    char kind;  // '1', '2': prime of species 1, 2; 'c' cross; 'u' pure
    int mass;   // into viscosity_masses, -1 for the mass-free sums
    int p, q;
    const char* value;
};

#include "viscosity_data.inc"

// A decimal d.ddd...e+x as an exact rational.
mpq_class decimal(const std::string& s) {
    const std::size_t e = s.find('e');
    std::string mantissa = s.substr(0, e);
    const long exponent = std::stol(s.substr(e + 1));
    const std::size_t dot = mantissa.find('.');
    const long fraction_digits = dot == std::string::npos ? 0 : static_cast<long>(mantissa.size() - dot - 1);
    if (dot != std::string::npos) mantissa.erase(dot, 1);
    mpz_class ten_power;
    const long shift = exponent - fraction_digits;
    mpz_ui_pow_ui(ten_power.get_mpz_t(), 10, static_cast<unsigned long>(std::labs(shift)));
    mpq_class out(mpz_class(mantissa), 1);
    if (shift >= 0) out *= ten_power;
    else out /= ten_power;
    return out;
}

mpq_class power_of_two(long e) {
    mpz_class one = 1;
    return e >= 0 ? mpq_class(one << static_cast<mp_bitcnt_t>(e), 1)
                  : mpq_class(1, one << static_cast<mp_bitcnt_t>(-e));
}

// |value - exact| <= error (plus the 60 digits of the reference), and the
// error leaves at least `bits` correct bits of the value.
::testing::AssertionResult within_bound(const Approx& got, const mpq_class& exact, long bits) {
    mpq_class value;
    mpfr_get_q(value.get_mpq_t(), got.value);
    const long e = got.error.ceil_log2();
    const mpq_class allowed = power_of_two(e) + abs(exact) * decimal("1e-59");
    if (abs(value - exact) > allowed)
        return ::testing::AssertionFailure() << "off by " << mpq_class(abs(value - exact)).get_d() << " beyond 2^" << e;
    const long left = mpfr_get_exp(got.value) - e;
    if (left < bits) return ::testing::AssertionFailure() << "the bound leaves only " << left << " bits";
    return ::testing::AssertionSuccess();
}

void evaluate(const ViscositySums& sums, char kind, int p, int q, Approx& out) {
    switch (kind) {
        case '1': sums.prime(p, q, false, out); break;
        case '2': sums.prime(p, q, true, out); break;
        case 'c': sums.cross(p, q, out); break;
        default: sums.pure(p, q, out); break;
    }
}

// ------------------------------------------------ against the oracle


class ViscositySumsMatchTheOracle : public ::testing::TestWithParam<int> {};

// Every reference of one mass case (or of the mass-free sums, -1), at the
// lowest precision an assembly would use and at a higher one.
TEST_P(ViscositySumsMatchTheOracle, WithinTheirBounds) {
    const int mass = GetParam();
    const double M1 = mass < 0 ? 0.5 : viscosity_masses[mass].M1, M2 = mass < 0 ? 0.5 : viscosity_masses[mass].M2;
    int top = 0;
    for (const Reference& r : viscosity_references)
        if (r.mass == mass) top = std::max({top, r.p, r.q});
    const ViscosityWeights exact(top);
    for (mpfr_prec_t precision : {128, 320}) {
        const ViscositySums sums(exact, M1, M2, precision);
        Approx got(precision);
        int checked = 0;
        for (const Reference& r : viscosity_references) {
            if (r.mass != mass) continue;
            SCOPED_TRACE(std::string(1, r.kind) + " (" + std::to_string(r.p) + ", " + std::to_string(r.q) + ") at " +
                         std::to_string(precision) + " bits");
            evaluate(sums, r.kind, r.p, r.q, got);
            EXPECT_TRUE(within_bound(got, decimal(r.value), precision - 40));
            if (r.kind == 'c' || r.kind == 'u') {  // stored for q <= p
                evaluate(sums, r.kind, r.q, r.p, got);
                EXPECT_TRUE(within_bound(got, decimal(r.value), precision - 40));
            }
            ++checked;
        }
        EXPECT_GT(checked, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Masses, ViscositySumsMatchTheOracle, ::testing::Values(-1, 0, 1, 2, 3, 4),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return info.param < 0 ? std::string("MassFree") : std::string(viscosity_masses[info.param].name);
                         });

// ------------------------------------------------ across precisions

TEST(ViscositySums, AgreeAcrossPrecisions) {
    const int N = 24;
    const ViscosityWeights exact(N);
    const ViscositySums low(exact, 0.25, 0.75, 128), high(exact, 0.25, 0.75, 512);
    Approx a(128), b(512);
    for (char kind : {'1', '2', 'c', 'u'})
        for (int p : {1, 2, 7, 17, 24})
            for (int q : {1, 5, 24}) {
                SCOPED_TRACE(std::string(1, kind) + " (" + std::to_string(p) + ", " + std::to_string(q) + ")");
                evaluate(low, kind, p, q, a);
                evaluate(high, kind, p, q, b);
                mpq_class x, y;
                mpfr_get_q(x.get_mpq_t(), a.value);
                mpfr_get_q(y.get_mpq_t(), b.value);
                EXPECT_LE(abs(x - y), power_of_two(a.error.ceil_log2()) + power_of_two(b.error.ceil_log2()));
                // The higher precision shrinks the bound by about its extra bits.
                EXPECT_LE(b.error.ceil_log2(), a.error.ceil_log2() - 370);
            }
}

// ------------------------------------------------ the largest orders

struct LargeCase {
    const char* name;
    int N;
    double M1, M2;
    mpfr_prec_t precision;
};
void PrintTo(const LargeCase& c, std::ostream* os) { *os << c.name; }

class LargeOrders : public ::testing::TestWithParam<LargeCase> {};

// At the base precision 64 ceil((128 + N) / 64) every sampled entry is finite
// and its bound decides the rounding to double.
TEST_P(LargeOrders, AreFiniteAndRoundable) {
    const LargeCase& c = GetParam();
    const ViscositySums sums(c.N, c.M1, c.M2, c.precision);
    Approx got(c.precision);
    const int N = c.N;
    for (char kind : {'1', '2', 'c', 'u'})
        for (auto [p, q] : {std::pair{1, 1}, {1, N}, {N, 1}, {N / 2, N / 2 + 1}, {N - 1, N}, {N, N}}) {
            SCOPED_TRACE(std::string(1, kind) + " (" + std::to_string(p) + ", " + std::to_string(q) + ")");
            evaluate(sums, kind, p, q, got);
            ASSERT_TRUE(mpfr_number_p(got.value));
            ASSERT_FALSE(mpfr_zero_p(got.value));
            const long err = static_cast<long>(mpfr_get_exp(got.value)) - got.error.ceil_log2();
            EXPECT_GE(err, 53 + 32);
            EXPECT_TRUE(mpfr_can_round(got.value, static_cast<mpfr_exp_t>(err), MPFR_RNDN, MPFR_RNDN, 53));
        }
}

INSTANTIATE_TEST_SUITE_P(
    Orders, LargeOrders,
    ::testing::Values(LargeCase{"N82Equal", 82, 0.5, 0.5, 256}, LargeCase{"N82Light1to65", 82, 1.0 / 66, 65.0 / 66, 256},
                      LargeCase{"N82Trace1to1e6", 82, 1e-6 / (1 + 1e-6), 1 / (1 + 1e-6), 256},
                      LargeCase{"N200Third", 200, 1.0 / 3, 2.0 / 3, 384},
                      LargeCase{"N200Heavy1e6to1", 200, 1 / (1 + 1e-6), 1e-6 / (1 + 1e-6), 384}),
    case_name<LargeCase>);

// ------------------------------------------------ arguments

TEST(ViscositySums, RefuseWhatTheyCannotSum) {
    EXPECT_THROW(ViscosityWeights(0), std::invalid_argument);
    EXPECT_THROW(ViscositySums(2, 0.0, 1.0, 128), std::invalid_argument);
    EXPECT_THROW(ViscositySums(2, 0.5, -0.5, 128), std::invalid_argument);
    EXPECT_THROW(ViscositySums(2, NAN, 0.5, 128), std::invalid_argument);
    EXPECT_THROW(ViscositySums(2, 0.5, INFINITY, 128), std::invalid_argument);
}

}  // namespace
