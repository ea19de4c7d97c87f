// The viscosity bracket sums: against exact values from the Python oracle
// (each sum within its error bound, and the bound small enough to round
// from), against themselves across precisions, and at the largest orders.
// Then the system they make: every entry the correctly rounded value of its
// formula on those exact sums, symmetric, the same at any order and thread
// count, its divided rows exact, and finite at N = 200.
#include <gtest/gtest.h>
#include <gmpxx.h>

#include <algorithm>         // std::max
#include <cmath>             // std::ldexp, std::isfinite
#include <cstdlib>           // std::abs, std::labs
#include <initializer_list>
#include <iterator>          // std::size
#include <stdexcept>
#include <string>
#include <utility>           // std::pair, std::swap, std::move
#include <vector>

#include "coefficients/viscosity_sums.hpp"
#include "mixture/blocks.hpp"            // row_vanishes_with
#include "mixture/constants.hpp"         // BOLTZMANN_SI
#include "mixture/interrupt.hpp"         // Interrupted
#include "mixture/state.hpp"
#include "mixture/transport.hpp"         // viscosity
#include "mixture/viscosity_system.hpp"
#include "test_support.hpp"

namespace {

using viscora::accurate::Approx;
using viscora::accurate::Real;
using viscora::accurate::ViscositySums;
using viscora::accurate::ViscosityWeights;
using viscora::testing::case_name;
using viscora::testing::identical;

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

// ------------------------------------------------ the system

// Indices p = -N .. -1, 1 .. N: species 1 at p > 0, species 2 at p < 0.
std::vector<int> basis(int N) {
    std::vector<int> out;
    for (int p = -N; p <= N; ++p)
        if (p != 0) out.push_back(p);
    return out;
}

double at(const viscora::ViscositySystem& s, int p, int q, int N) {
    return s.B_matrix[viscora::viscosity_index(p, N)][viscora::viscosity_index(q, N)];
}

// The oracle's exact sums are known to 60 digits, far more than any rounding
// to double needs; this is the precision the rest is carried at, exact for
// the products of doubles below.
constexpr mpfr_prec_t exact_bits = 1536;

const Reference& reference(char kind, int mass, int p, int q) {
    if ((kind == 'c' || kind == 'u') && q > p) std::swap(p, q);  // stored for q <= p
    for (const Reference& r : viscosity_references)
        if (r.kind == kind && r.mass == mass && r.p == p && r.q == q) return r;
    throw std::out_of_range(std::string("no reference ") + kind + " (" + std::to_string(p) + ", " + std::to_string(q) +
                            ")");
}

// An entry's terms w sqrt(pi k_B T / (d1 d2 ...)) s, w a product of the
// state's doubles and s an exact sum, with the exact SI k_B and pi, and the
// double nearest to their total when the 60 digits of s decide it.
class ExactEntry {
public:
    ExactEntry() : value_(exact_bits), size_(exact_bits), t_(exact_bits), r_(exact_bits) {
        mpfr_set_zero(value_, 1);
        mpfr_set_zero(size_, 1);
    }

    void add(std::initializer_list<double> weight, double T, std::initializer_list<double> divisors,
             const mpq_class& sum) {
        const mpq_class k(mpz_class(1380649), mpz_class("100000000000000000000000000000"));
        mpfr_const_pi(r_, MPFR_RNDN);
        mpfr_mul_q(r_, r_, k.get_mpq_t(), MPFR_RNDN);
        mpfr_mul_d(r_, r_, T, MPFR_RNDN);
        for (double d : divisors) mpfr_div_d(r_, r_, d, MPFR_RNDN);
        mpfr_sqrt(t_, r_, MPFR_RNDN);
        for (double w : weight) mpfr_mul_d(t_, t_, w, MPFR_RNDN);
        mpfr_set_q(r_, sum.get_mpq_t(), MPFR_RNDN);
        mpfr_mul(t_, t_, r_, MPFR_RNDN);
        mpfr_add(value_, value_, t_, MPFR_RNDN);
        mpfr_abs(t_, t_, MPFR_RNDN);
        mpfr_add(size_, size_, t_, MPFR_RNDN);
    }

    // 5 x / n.
    void add_rhs(double x, double n) {
        mpfr_set_d(t_, 5.0, MPFR_RNDN);
        mpfr_mul_d(t_, t_, x, MPFR_RNDN);
        mpfr_div_d(t_, t_, n, MPFR_RNDN);
        mpfr_add(value_, value_, t_, MPFR_RNDN);
    }

    ::testing::AssertionResult is_rounded_to(double got) {
        if (mpfr_zero_p(value_) && mpfr_zero_p(size_)) return identical(got, 0.0);  // no term
        // Each sum is within 1e-59 of itself, the rest within 2^-1500 of the exact value.
        mpfr_mul_d(size_, size_, 1e-58, MPFR_RNDU);
        mpfr_abs(t_, value_, MPFR_RNDN);
        mpfr_mul_2si(t_, t_, -1400, MPFR_RNDU);
        mpfr_add(size_, size_, t_, MPFR_RNDU);
        mpfr_sub(t_, value_, size_, MPFR_RNDD);
        mpfr_add(r_, value_, size_, MPFR_RNDU);
        const double below = mpfr_get_d(t_, MPFR_RNDN), above = mpfr_get_d(r_, MPFR_RNDN);
        if (!identical(below, above))
            return ::testing::AssertionFailure() << "the reference cannot decide the rounding";
        return identical(got, below);
    }

private:
    Real value_, size_, t_, r_;
};

struct RoundedCase {
    const char* name;  // a mass case of viscosity_data.inc
    double m1, m2;     // whose m1 / (m1 + m2) and m2 / (m1 + m2) are its doubles
    double x1;
};
void PrintTo(const RoundedCase& c, std::ostream* os) { *os << c.name; }

int mass_case(const char* name) {
    for (int i = 0; i < static_cast<int>(std::size(viscosity_masses)); ++i)
        if (std::string(viscosity_masses[i].name) == name) return i;
    throw std::out_of_range(name);
}

class ViscositySystemEntries : public ::testing::TestWithParam<RoundedCase> {};

// Entry (p, q) is its formula on the state's doubles and the oracle's exact
// sums, rounded once:
//   (a, b)    x1^2 sigma1^2 sqrt(pi k T / m1) pure(a, b) + x1 x2 sigma12^2 sqrt(pi k T / (2 m0 M1 M2)) prime(a, b)
//   (a, -b)   x1 x2 sigma12^2 M1^b M2^a sqrt(pi k T / (2 m0 M1 M2)) cross(a, b)
//   (-a, -b)  the same as (a, b) with species 2's pure and prime sums
TEST_P(ViscositySystemEntries, AreTheExactValuesRoundedOnce) {
    const RoundedCase& c = GetParam();
    const int mass = mass_case(c.name);
    const viscora::MixtureState f = viscora::solver_state({c.m1, c.m2}, {{3e-10, 3.6e-10}, {3.6e-10, 4.2e-10}},
                                                          {c.x1, 1 - c.x1}, 300, 1e5, viscora::BOLTZMANN_SI);
    ASSERT_TRUE(identical(f.M1, viscosity_masses[mass].M1));
    ASSERT_TRUE(identical(f.M2, viscosity_masses[mass].M2));
    const int N = 4;  // the data hold every prime sum of indices 1 .. 4
    const viscora::ViscositySystem got = viscora::viscosity_system(f, N);
    for (int p : basis(N))
        for (int q : basis(N)) {
            SCOPED_TRACE("entry (" + std::to_string(p) + ", " + std::to_string(q) + ")");
            const int a = std::abs(p), b = std::abs(q);
            ExactEntry exact;
            if ((p > 0) == (q > 0)) {
                const bool two = p < 0;
                const double x = two ? f.x2 : f.x1, sigma = two ? f.sigma2 : f.sigma1;
                exact.add({x, x, sigma, sigma}, f.T, {two ? f.m2() : f.m1()}, decimal(reference('u', -1, a, b).value));
                exact.add({f.x1, f.x2, f.sigma12, f.sigma12}, f.T, {2.0, f.m0, f.M1, f.M2},
                          decimal(reference(two ? '2' : '1', mass, a, b).value));
            } else {
                const int i = p > 0 ? a : b, j = p > 0 ? b : a;  // species 1's index, species 2's
                std::vector<double> w{f.x1, f.x2, f.sigma12, f.sigma12};
                for (int e = 0; e < j; ++e) w.push_back(f.M1);
                for (int e = 0; e < i; ++e) w.push_back(f.M2);
                mpq_class weight = 1;  // exact
                for (double v : w) weight *= mpq_class(v);
                exact.add({}, f.T, {2.0, f.m0, f.M1, f.M2}, weight * decimal(reference('c', -1, i, j).value));
            }
            EXPECT_TRUE(exact.is_rounded_to(at(got, p, q, N)));
        }
    for (int p : basis(N)) {
        ExactEntry exact;
        if (p == 1 || p == -1) exact.add_rhs(p == 1 ? f.x1 : f.x2, f.n);
        EXPECT_TRUE(exact.is_rounded_to(got.beta_vector[viscora::viscosity_index(p, N)])) << "beta " << p;
    }
}

INSTANTIATE_TEST_SUITE_P(Masses, ViscositySystemEntries,
                         ::testing::Values(RoundedCase{"Third", 1.0, 2.0, 0.3}, RoundedCase{"Sample", 5.5, 10.1, 0.5},
                                           RoundedCase{"Light1to65", 1.0, 65.0, 0.9},
                                           RoundedCase{"Trace1to1e6", 1e-6, 1.0, 1e-6}),
                         case_name<RoundedCase>);

viscora::MixtureState trace_state(std::vector<double> x = {1e-6, 1 - 1e-6}) {
    return viscora::solver_state({1.6e-30, 1.6e-24}, {{2e-10, 3e-10}, {3e-10, 4e-10}}, std::move(x), 300, 1e5,
                                 viscora::BOLTZMANN_SI);
}

TEST(ViscositySystem, IsSymmetricAndTheSameAtAnyOrder) {
    const viscora::MixtureState f = trace_state();
    const int n = 9;
    const viscora::ViscositySystem small = viscora::viscosity_system(f, n);
    for (int N : {20, 82}) {
        const viscora::ViscositySystem large = viscora::viscosity_system(f, N);
        for (int p : basis(N))
            for (int q : basis(N)) ASSERT_TRUE(identical(at(large, p, q, N), at(large, q, p, N))) << p << ", " << q;
        for (int p : basis(n)) {
            for (int q : basis(n)) ASSERT_TRUE(identical(at(large, p, q, N), at(small, p, q, n))) << p << ", " << q;
            EXPECT_TRUE(identical(large.beta_vector[viscora::viscosity_index(p, N)],
                                  small.beta_vector[viscora::viscosity_index(p, n)]));
        }
    }
}

TEST(ViscositySystem, DoesNotDependOnTheThreadCount) {
    const int N = 24;
    const viscora::MixtureState f = trace_state();
    const viscora::ViscositySystem one = viscora::viscosity_system(f, N, 0, {}, 1);
    for (int threads : {2, 5, 0}) {
        const viscora::ViscositySystem many = viscora::viscosity_system(f, N, 0, {}, threads);
        for (std::size_t i = 0; i < one.B_matrix.size(); ++i)
            for (std::size_t j = 0; j < one.B_matrix.size(); ++j)
                ASSERT_TRUE(identical(one.B_matrix[i][j], many.B_matrix[i][j])) << threads << ": " << i << ", " << j;
        EXPECT_EQ(one.beta_vector, many.beta_vector);
    }
}

// With x_s a power of two, dividing by it is exact: the divided rows (those
// of species s, and its entry of beta) are the plain ones over x_s bit for
// bit, the other rows untouched.
class DividedViscosityRows : public ::testing::TestWithParam<int> {};

TEST_P(DividedViscosityRows, AreThePlainRowsScaledExactly) {
    const int species = GetParam();
    const double small = std::ldexp(1.0, -20);
    const viscora::MixtureState f = viscora::solver_state(
        {1e-27, 6.5e-26}, {{3e-10, 3.5e-10}, {3.5e-10, 4e-10}},
        species == 1 ? std::vector<double>{small, 1 - small} : std::vector<double>{1 - small, small}, 300, 1e5,
        viscora::BOLTZMANN_SI);
    const int N = 4;
    const viscora::ViscositySystem plain = viscora::viscosity_system(f, N);
    const viscora::ViscositySystem divided = viscora::viscosity_system(f, N, species);
    EXPECT_EQ(divided.divided_species, species);
    for (int p : basis(N)) {
        const bool scaled = viscora::row_vanishes_with(species, p);
        for (int q : basis(N)) {
            const double v = at(plain, p, q, N);
            EXPECT_TRUE(identical(at(divided, p, q, N), scaled ? v / small : v)) << p << ", " << q;
        }
        const double beta = plain.beta_vector[viscora::viscosity_index(p, N)];
        EXPECT_TRUE(identical(divided.beta_vector[viscora::viscosity_index(p, N)], scaled ? beta / small : beta)) << p;
    }
}

INSTANTIATE_TEST_SUITE_P(Species, DividedViscosityRows, ::testing::Values(1, 2),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return "Species" + std::to_string(info.param);
                         });

// Half the largest order: every entry finite, the diagonal positive, the
// viscosity a number.
TEST(ViscositySystem, AssemblesAtOrder200) {
    const int N = 200;
    const viscora::MixtureState f = trace_state({0.5, 0.5});
    const viscora::ViscositySystem s = viscora::viscosity_system(f, N);
    ASSERT_EQ(s.B_matrix.size(), static_cast<std::size_t>(2 * N));
    for (int p : basis(N)) {
        EXPECT_GT(at(s, p, p, N), 0.0) << p;
        for (int q : basis(N)) ASSERT_TRUE(std::isfinite(at(s, p, q, N))) << p << ", " << q;
    }
    const double eta = viscora::viscosity(f, s);
    EXPECT_TRUE(std::isfinite(eta) && eta > 0) << eta;
}

// On one thread N = 82 takes seconds, the poll comes every 50 ms.
TEST(ViscositySystem, StopsWhenThePollSaysSo) {
    int polls = 0;
    EXPECT_THROW(viscora::viscosity_system(trace_state(), 82, 0, [&] { return ++polls == 2; }, 1),
                 viscora::Interrupted);
    EXPECT_EQ(polls, 2);
}

TEST(ViscositySystem, RefusesOrdersWithoutASystem) {
    const viscora::MixtureState f = trace_state();
    EXPECT_THROW(viscora::viscosity_system(f, 0), std::invalid_argument);
    EXPECT_THROW(viscora::viscosity_system(f, -1), std::length_error);
    EXPECT_THROW(viscora::viscosity_system(f, viscora::accurate_max_order + 1), std::invalid_argument);
}

}  // namespace
