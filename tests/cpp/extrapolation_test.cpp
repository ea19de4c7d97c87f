// The limit of a sequence and its stated error, on sequences of known limit:
// the error must bound the truth, and not by more than ten.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "mixture/extrapolation.hpp"

namespace {

using viscora::Extrapolated;
using viscora::extrapolate;
using viscora::extrapolation_orders;

struct Sequence {
    std::string name;
    double limit;
    std::function<double(int)> f;
    int highest;
};

std::ostream& operator<<(std::ostream& os, const Sequence& s) { return os << s.name << "@" << s.highest; }

// The sequence at the orders the estimator takes up to s.highest, each value
// with a rounding of 4 eps.
struct Samples {
    std::vector<int> orders;
    std::vector<double> values, rounding;
};

Samples samples_of(const Sequence& s) {
    Samples out;
    for (int n : extrapolation_orders(s.highest)) {
        out.orders.push_back(n);
        out.values.push_back(s.f(n));
        out.rounding.push_back(4 * std::numeric_limits<double>::epsilon() * std::fabs(out.values.back()));
    }
    return out;
}

Extrapolated limit_of(const Sequence& s) {
    const Samples x = samples_of(s);
    return extrapolate(x.orders, x.values, x.rounding, s.highest);
}

class KnownLimit : public ::testing::TestWithParam<Sequence> {};

TEST_P(KnownLimit, StatedErrorBoundsTheTrueOneWithinTenTimes) {
    const Sequence& s = GetParam();
    const Extrapolated e = limit_of(s);
    const double truth = std::fabs(e.value - s.limit);
    EXPECT_GE(e.error, truth);
    // Rounding alone is some 1e-15 of the limit: below that no ratio holds.
    EXPECT_LE(e.error, std::max(10 * truth, 1e-13 * std::fabs(s.limit)));
}

// A light species in a heavy gas: algebraic, no 1/N term.
double algebraic(int n) { return 1.0 + 0.3 / (n * 1.0 * n) - 0.5 / (n * 1.0 * n * n) + 2.0 / std::pow(n, 4); }
// Comparable masses: faster than any power.
double root_exponential(int n) { return 2.0 - std::sqrt(n) * std::exp(-0.8 * std::sqrt(n)); }
double geometric(int n) { return -0.7 + 0.5 * std::pow(0.93, n); }
// The form the coefficients of unlike masses take from N ~ 100 on: a tail
// A N^b exp(-c sqrt N) whose steps carry a slow oscillation in sqrt N.
double oscillating_tail(int n) {
    const double t = std::sqrt(n);
    return 3.0 - 40 * std::pow(n, -0.4) * std::exp(-0.78 * t) * (1 + 1e-5 * std::sin(3.7 * t));
}

INSTANTIATE_TEST_SUITE_P(Synthetic, KnownLimit,
                         ::testing::Values(Sequence{"algebraic", 1.0, algebraic, 96},
                                           Sequence{"algebraic", 1.0, algebraic, 192},
                                           Sequence{"root_exponential", 2.0, root_exponential, 68},
                                           Sequence{"root_exponential", 2.0, root_exponential, 192},
                                           Sequence{"geometric", -0.7, geometric, 48},
                                           Sequence{"geometric", -0.7, geometric, 136},
                                           Sequence{"oscillating_tail", 3.0, oscillating_tail, 192},
                                           Sequence{"oscillating_tail", 3.0, oscillating_tail, 272}));

TEST(Extrapolation, AFittedTailTakesThreeDigitsOffTheValueAtTheHighestOrder) {
    const Extrapolated e = limit_of({"oscillating_tail", 3.0, oscillating_tail, 272});
    EXPECT_EQ(e.method, viscora::ExtrapolationMethod::fitted_tail);
    EXPECT_LT(std::fabs(e.value - 3.0), 1e-3 * std::fabs(oscillating_tail(272) - 3.0));
}

// A run climbs to the order the fitted tail calls for: there the stated
// error must be within the target.
TEST(Extrapolation, ThePredictedOrderMeetsItsTarget) {
    for (const Sequence& s : {Sequence{"root_exponential", 2.0, root_exponential, 96},
                              Sequence{"oscillating_tail", 3.0, oscillating_tail, 136}}) {
        const Samples x = samples_of(s);
        const double target = 1e-7 * std::fabs(s.limit);
        const int next = viscora::order_for_error(x.orders, x.values, x.rounding, s.highest, target);
        ASSERT_GT(next, s.highest) << s.name;
        EXPECT_LE(limit_of({s.name, s.limit, s.f, next}).error, target) << s.name;
    }
}

TEST(Extrapolation, AlgebraicSequencesGainOverTheValueAtTheHighestOrder) {
    const Extrapolated e = limit_of({"algebraic", 1.0, algebraic, 192});
    EXPECT_NE(e.method, viscora::ExtrapolationMethod::value_at_highest);
    EXPECT_LT(std::fabs(e.value - 1.0), 1e-3 * std::fabs(algebraic(192) - 1.0));
}

TEST(Extrapolation, AZeroSequenceIsExactlyZero) {
    const Extrapolated e = limit_of({"zero", 0.0, [](int) { return 0.0; }, 96});
    EXPECT_EQ(e.value, 0.0);
    EXPECT_EQ(e.error, 0.0);
}

// Converged to rounding: the jitter from order to order, not a trend, is
// what is left, and the stated error covers it.
TEST(Extrapolation, PureRoundingNoiseIsStatedAtItsSize) {
    const auto noisy = [](int n) {
        const unsigned h = static_cast<unsigned>(n) * 2654435761u;
        return 1.0 + 1e-12 * (static_cast<double>(h % 2001u) / 1000.0 - 1.0);
    };
    const Extrapolated e = limit_of({"noise", 1.0, noisy, 136});
    EXPECT_GE(e.error, std::fabs(e.value - 1.0));
    EXPECT_GE(e.error, 5e-13);
    EXPECT_LE(e.error, 1e-10);
}

TEST(Extrapolation, FewOrdersStateAtLeastTheirSpread) {
    for (int highest : {1, 3, 6, 10}) {
        const Extrapolated e = limit_of({"algebraic", 1.0, algebraic, highest});
        EXPECT_GE(e.error, std::fabs(e.value - 1.0)) << highest;
    }
}

TEST(Extrapolation, RefusesMissingOrders) {
    EXPECT_THROW(extrapolate({96, 95}, {1.0, 1.0}, {0.0, 0.0}, 96), std::invalid_argument);
}

}  // namespace
