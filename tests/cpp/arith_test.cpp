// The exact factorial arithmetic: factor lists and their order, ipow, the
// cancellation walk, capacity limits and the rescaled evaluation of fractions.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <limits>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "arith/kept_memory.hpp"
#include "arith/process_kept.hpp"
#include "arith/products.hpp"
#include "mixture/self_check.hpp"
#include "test_support.hpp"

namespace {

using viscora::Fac;
using viscora::Frac;
using viscora::ipow;
using viscora::Product;
using viscora::testing::bits;
using viscora::testing::case_name;
using viscora::testing::ints_of;
using viscora::testing::reals_of;
using viscora::testing::repeat_then_run;

// NaN serves as the marker because it cannot collide with a real expected value. It compares
// unequal even to itself, so tests must look for it with std::isnan, not ==.
constexpr double not_checked = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

// Takes a by value, so appending b works on a private copy. Expected factor lists are built this
// way from a cancelled stretch and the factors that follow it.
std::vector<int> concat(std::vector<int> a, const std::vector<int>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The self-check prints a line only when its check 17 fails.
TEST(SelfCheck, ReturnsZeroAndPrintsNothing) {
    ::testing::internal::CaptureStdout();
    // The call must sit between starting the capture and GetCapturedStdout, which also ends the
    // capture and restores standard output. Both expectations are non-fatal, so a failing run
    // reports the printed text as well as the code.
    const int code = viscora::self_check();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(code, 0);
}

// ---------------------------------------------------------------- Fac

struct FacCase {
    const char* name;
    int n;
    std::int64_t factorial;
};
// GoogleTest finds PrintTo by argument-dependent lookup, so it has to stay in the same namespace
// as the case type. Without it a failure message would show the struct's raw bytes instead of the
// case name. The other case types with a PrintTo rely on the same rule.
void PrintTo(const FacCase& c, std::ostream* os) { *os << c.name; }

class FacEval : public ::testing::TestWithParam<FacCase> {};

// The expected value is an exact 64-bit integer, so no tolerance is involved. Arguments below two,
// negative ones included, must give 1, the empty product.
TEST_P(FacEval, IsTheFactorialAndOneBelowTwo) {
    EXPECT_EQ(Fac(GetParam().n).eval(), GetParam().factorial);
}

// 20! = 2432902008176640000 is the largest factorial that fits in std::int64_t, whose maximum is
// 9223372036854775807. INT_MIN is included because arithmetic such as n - 1 would overflow there.
INSTANTIATE_TEST_SUITE_P(Values, FacEval,
                         ::testing::Values(FacCase{"Zero", 0, 1}, FacCase{"One", 1, 1},
                                           FacCase{"MinusFive", -5, 1}, FacCase{"IntMin", INT_MIN, 1},
                                           FacCase{"Two", 2, 2}, FacCase{"Five", 5, 120},
                                           FacCase{"Twenty", 20, 2432902008176640000}),
                         case_name<FacCase>);

// 21! = 51090942171709440000 is already beyond the 64-bit maximum, so 21 is the first argument
// that must throw. This plain TEST can share its name with the parameterised suite because
// instantiation puts a prefix in front of the latter, giving Values/FacEval.
TEST(FacEval, AboveTwentyThrowsInsteadOfWrapping) {
    EXPECT_THROW(Fac(21).eval(), std::overflow_error);
    EXPECT_THROW(Fac(INT_MAX).eval(), std::overflow_error);
}

// ------------------------------------------------------- factor lists

struct ProductCase {
    const char* name;
    // A plain function pointer, to which a lambda without captures converts. The product is
    // therefore built while the test runs, so an exception from building it fails that one case
    // and not the registration of the suite.
    Product (*make)();
    std::vector<int> ints;
    std::vector<double> reals;
    double value;  // not_checked when the running product's rounding is not the point
};
void PrintTo(const ProductCase& c, std::ostream* os) { *os << c.name; }

class ProductLists : public ::testing::TestWithParam<ProductCase> {};

// Both lists and the value are compared exactly. The order of factors is part of the contract,
// because cancellation pairs integers by position and the running product's rounding depends on
// the order of multiplication.
TEST_P(ProductLists, HoldTheFactorsInOrderAndEvaluate) {
    const ProductCase& c = GetParam();
    const Product p = c.make();
    EXPECT_EQ(ints_of(p), c.ints);
    EXPECT_EQ(reals_of(p), c.reals);
    // The guard is needed because EXPECT_EQ against NaN would fail for any result.
    if (!std::isnan(c.value)) {
        EXPECT_EQ(p.eval(), c.value);
    }
}

// A factorial n! is stored as 2, 3, ..., n without the leading 1, so 5! holds four factors and 1!
// holds none. An explicit Product(1) does keep its 1. The difference matters to cancellation,
// where an extra 1 shifts every later factor by one position.
INSTANTIATE_TEST_SUITE_P(
    Construction, ProductLists,
    ::testing::Values(
        ProductCase{"IntFactor", [] { return Product(7); }, {7}, {}, 7.0},
        ProductCase{"FactorOneIsKept", [] { return Product(1); }, {1}, {}, 1.0},
        ProductCase{"RealFactor", [] { return Product(3.5); }, {}, {3.5}, 3.5},
        ProductCase{"FactorialOfOneIsEmpty", [] { return Product(Fac(1)); }, {}, {}, 1.0},
        ProductCase{"FactorialOfZeroIsEmpty", [] { return Product(Fac(0)); }, {}, {}, 1.0},
        ProductCase{"FactorialOfNegativeIsEmpty", [] { return Product(Fac(-5)); }, {}, {}, 1.0},
        ProductCase{"FactorialOfTwo", [] { return Product(Fac(2)); }, {2}, {}, 2.0},
        ProductCase{"FactorialOfFive", [] { return Product(Fac(5)); }, {2, 3, 4, 5}, {}, 120.0}),
    case_name<ProductCase>);

// Joining appends and neither sorts nor merges: 3! times 4! stays 2, 3, 2, 3, 4 and evaluates to 6
// * 24 = 144. The expected 3.0 * 4.1 in TwoRealsInOrder is written as a product so that it is
// rounded the same way as the last step of the evaluation.
INSTANTIATE_TEST_SUITE_P(
    Joining, ProductLists,
    ::testing::Values(
        ProductCase{"FacOneTimesFacThree", [] { return Fac(1) * Fac(3); }, {2, 3}, {}, 6.0},
        ProductCase{"FacThreeTimesFacFourKeepsBothRuns", [] { return Fac(3) * Fac(4); },
                    {2, 3, 2, 3, 4}, {}, 144.0},
        ProductCase{"FacTimesDouble", [] { return Fac(3) * 3.0; }, {2, 3}, {3.0}, 18.0},
        ProductCase{"FacOneTimesDouble", [] { return Fac(1) * 2.0; }, {}, {2.0}, 2.0},
        ProductCase{"IntTimesReal", [] { return Product(2) * Product(3.5); }, {2}, {3.5}, 7.0},
        ProductCase{"ThenTimesInt", [] { return (Product(2) * Product(3.5)) * 2; }, {2, 2}, {3.5}, 14.0},
        ProductCase{"RealThenTwoInts", [] { return Product(3.5) * 3 * 4; }, {3, 4}, {3.5}, 42.0},
        ProductCase{"TwoRealsInOrder", [] { return Product(2) * Product(1.5) * 4.1; }, {2}, {1.5, 4.1},
                    3.0 * 4.1},
        // Joining concatenates each list on its own: the right operand's
        // integers follow the left's integers, not the left's reals.
        ProductCase{"ListsJoinSeparately", [] { return (Product(3) * 2.5) * (Product(5) * 0.5); }, {3, 5},
                    {2.5, 0.5}, 18.75},
        ProductCase{"TimesIntEqualsTimesProductOfInt", [] { return Product(Fac(3)) * Product(9); },
                    {2, 3, 9}, {}, 54.0}),
    case_name<ProductCase>);

// Evaluation multiplies all integer factors before any real factor, each list
// in its order: (0.1 * 3) * 7 and 0.1 * (3 * 7) round differently.
INSTANTIATE_TEST_SUITE_P(
    EvaluationOrder, ProductLists,
    ::testing::Values(
        ProductCase{"IntegersBeforeReals", [] { return Product(0.1) * 3 * 7; }, {3, 7}, {0.1}, 2.1},
        ProductCase{"RealsInListOrder", [] { return Product(0.1) * 3.0 * 7.0; }, {}, {0.1, 3.0, 7.0},
                    2.1000000000000005},
        ProductCase{"RealsInOtherOrder", [] { return Product(7.0) * 3.0 * 0.1; }, {}, {7.0, 3.0, 0.1}, 2.1}),
    case_name<ProductCase>);

// For a positive power the base is repeated, so the list length equals the power; base -1 is the
// exception and collapses to a single 1 or -1 by parity. Power zero gives the single factor 1, and
// a negative power gives one real, as in 2 to the -2 = 0.25. The value of 10 to the 100 is left
// out because a hundred successive multiplications gather rounding errors.
INSTANTIATE_TEST_SUITE_P(
    Ipow, ProductLists,
    ::testing::Values(
        ProductCase{"PositivePowerRepeatsTheBase", [] { return ipow(2, 3); }, {2, 2, 2}, {}, 8.0},
        ProductCase{"PowerOne", [] { return ipow(4, 1); }, {4}, {}, 4.0},
        ProductCase{"PowerZeroIsOne", [] { return ipow(5, 0); }, {1}, {}, 1.0},
        ProductCase{"ZeroToZeroIsOne", [] { return ipow(0, 0); }, {1}, {}, 1.0},
        ProductCase{"ZeroBasePositivePower", [] { return ipow(0, 2); }, {0, 0}, {}, 0.0},
        ProductCase{"MinusOneOddIsOneFactor", [] { return ipow(-1, 3); }, {-1}, {}, -1.0},
        ProductCase{"MinusOneEvenIsOneFactor", [] { return ipow(-1, 4); }, {1}, {}, 1.0},
        ProductCase{"MinusOneToZero", [] { return ipow(-1, 0); }, {1}, {}, 1.0},
        ProductCase{"MinusTwoIsNotASign", [] { return ipow(-2, 3); }, {-2, -2, -2}, {}, -8.0},
        ProductCase{"NegativePowerIsOneReal", [] { return ipow(2, -2); }, {}, {0.25}, 0.25},
        ProductCase{"MinusOneNegativeOddPower", [] { return ipow(-1, -3); }, {}, {-1.0}, -1.0},
        ProductCase{"EightToMinusOne", [] { return ipow(8, -1); }, {}, {0.125}, 0.125},
        ProductCase{"ZeroToNegativeIsInfinity", [] { return ipow(0, -1); }, {}, {inf}, inf},
        ProductCase{"TenToHundred", [] { return ipow(10, 100); }, std::vector<int>(100, 10), {},
                    not_checked}),
    case_name<ProductCase>);

// All three results are built from the same a and b before anything is compared, so an operator
// that appended to its operand in place would show up both in the later results and in the final
// checks of a and b.
TEST(ProductOperations, LeaveTheirOperandsUnchanged) {
    const Product a = Product(Fac(4)) * 1.5;
    const Product b = Product(7) * 2.5;
    const Product joined = a * b;
    const Product with_int = a * 3;
    const Product with_real = a * 0.25;
    EXPECT_EQ(ints_of(joined), (std::vector<int>{2, 3, 4, 7}));
    EXPECT_EQ(ints_of(with_int), (std::vector<int>{2, 3, 4, 3}));
    EXPECT_EQ(reals_of(with_real), (std::vector<double>{1.5, 0.25}));
    EXPECT_EQ(ints_of(a), (std::vector<int>{2, 3, 4}));
    EXPECT_EQ(reals_of(a), (std::vector<double>{1.5}));
    EXPECT_EQ(ints_of(b), (std::vector<int>{7}));
    EXPECT_EQ(reals_of(b), (std::vector<double>{2.5}));
}

// ------------------------------------------------------ cancellation walk

struct WalkCase {
    const char* name;
    Frac (*make)();
    // Only the integer lists are recorded here. A cancelled pair appears as a 1 on each side, so
    // the lists keep their length.
    std::vector<int> numerator_after;
    std::vector<int> denominator_after;
    double value;
};
void PrintTo(const WalkCase& c, std::ostream* os) { *os << c.name; }

// Both parameterised tests call make for a Frac of their own, because eval alters the object it
// runs on and a shared one would already be cancelled for the second test.
class CancellationWalk : public ::testing::TestWithParam<WalkCase> {};

// eval cancels in place: the lists afterwards show exactly which pairs the
// walk met, and the value is the plain quotient of what is left.
TEST_P(CancellationWalk, PairsByPositionAndEvaluates) {
    // f cannot be const, and eval has to run before the lists are read, since the expected lists
    // describe the state it leaves behind. The last check compares bit patterns and recomputes the
    // quotient from those cancelled lists, not from the original factors.
    const WalkCase& c = GetParam();
    Frac f = c.make();
    const double value = f.eval();
    EXPECT_EQ(ints_of(f.numerator), c.numerator_after);
    EXPECT_EQ(ints_of(f.denominator), c.denominator_after);
    EXPECT_EQ(value, c.value);
    EXPECT_EQ(bits(value), bits(f.numerator.eval() / f.denominator.eval()));
}

// The second call walks lists in which cancelled pairs are already ones. It must not find anything
// that changes the result, and comparing bits rules out even a difference in the last place.
TEST_P(CancellationWalk, SecondEvalReturnsTheSameDouble) {
    Frac f = GetParam().make();
    const double first = f.eval();
    EXPECT_EQ(bits(f.eval()), bits(first));
}

// Equal integers cancel only where the walk brings them together. In 2, 3, 4 over 2, 2, 2 just the
// first pair is equal, leaving 12 / 4 = 3. In 3, 1 over 1, 5 the pairs are 3 with 1 and 1 with 5,
// so nothing cancels. TwoRunsOutOfStep is mathematically 500 * 29 * 30 = 435000; the expected
// 434999.99999999994 includes the rounding of the uncancelled running products, so a walk that
// cancelled more would fail.
INSTANTIATE_TEST_SUITE_P(
    Walks, CancellationWalk,
    ::testing::Values(
        // 2, 3, 4 cancel; the walk ends at the last denominator factor, 5 is
        // skipped, and 6 meets the already cancelled first denominator factor.
        WalkCase{"LongerNumeratorSkipsOneFactor", [] { return Product(Fac(6)) / Product(Fac(4)); },
                 {1, 1, 1, 5, 6}, {1, 1, 1}, 30.0},
        WalkCase{"LongerDenominatorKeepsItsTail", [] { return Product(Fac(4)) / Product(Fac(6)); },
                 {1, 1, 1}, {1, 1, 1, 5, 6}, 1.0 / 30.0},
        // 2 meets 3, then 4 meets 3; the 3 in the numerator is never compared.
        WalkCase{"CommonFactorOutOfPositionStays", [] { return (Product(2) * 3 * 4) / Product(3); },
                 {2, 3, 4}, {3}, 8.0},
        WalkCase{"PowersCancelPairwise", [] { return ipow(10, 100) / ipow(10, 98); },
                 concat(std::vector<int>(98, 1), {10, 10}), std::vector<int>(98, 1), 100.0},
        // The first walk cancels 2..499 and then runs one place out of step.
        WalkCase{"TwoRunsOutOfStep", [] { return (Fac(500) * Fac(30)) / (Fac(499) * Fac(28)); },
                 concat(repeat_then_run(498, 1, 500, 500), repeat_then_run(0, 0, 2, 30)),
                 repeat_then_run(498, 1, 2, 28), 434999.99999999994},
        WalkCase{"OnlyTheFirstPairMatches", [] { return Product(Fac(4)) / ipow(2, 3); }, {1, 3, 4},
                 {1, 2, 2}, 3.0},
        WalkCase{"EqualFactorsAtOtherPositions",
                 [] { return (Product(3) * Product(1)) / (Product(1) * Product(5)); }, {3, 1}, {1, 5}, 0.6},
        WalkCase{"EmptyNumeratorList", [] { return Product(Fac(1)) / Product(Fac(5)); }, {}, {2, 3, 4, 5},
                 1.0 / 120.0},
        WalkCase{"EmptyDenominatorList", [] { return Product(Fac(5)) / 4.0; }, {2, 3, 4, 5}, {}, 30.0},
        WalkCase{"IntOverReal", [] { return Product(2) / Product(3.5); }, {2}, {}, 2 / 3.5},
        WalkCase{"DoubleOverProduct", [] { return 2.25 / Product(2); }, {}, {2}, 1.125},
        WalkCase{"ProductOverDouble", [] { return Product(3.5) / 4.1; }, {}, {}, 3.5 / 4.1}),
    case_name<WalkCase>);

// Both sides hold an integer 2 and a real 2.0. The integer pair turns into ones while the equal
// reals stay, and the value is still 1 because the division removes them: (1 * 2.0) / (1 * 2.0).
TEST(CancellationWalk, RealFactorsNeverTakePart) {
    Frac f = (Product(2) * 2.0) / (Product(2) * 2.0);
    EXPECT_EQ(f.eval(), 1.0);
    EXPECT_EQ(ints_of(f.numerator), (std::vector<int>{1}));
    EXPECT_EQ(reals_of(f.numerator), (std::vector<double>{2.0}));
    EXPECT_EQ(reals_of(f.denominator), (std::vector<double>{2.0}));
}

// With the common 3! cancelled, f is 5 / 3.5, so times 7 gives 35 / 3.5 = 10 and times 3.5 gives
// 17.5 / 3.5 = 5.
TEST(FracOperations, AppendToTheNumeratorOfACopy) {
    const Frac f = (Fac(3) * 5.0) / (Fac(3) * 3.5);
    Frac times_int = f * 7;
    Frac times_real = f * 3.5;
    // The lists have to be checked before eval is called further down, because eval would turn the
    // shared 2 and 3 into ones.
    EXPECT_EQ(ints_of(times_int.numerator), (std::vector<int>{2, 3, 7}));
    EXPECT_EQ(ints_of(times_int.denominator), (std::vector<int>{2, 3}));
    EXPECT_EQ(reals_of(times_real.numerator), (std::vector<double>{5.0, 3.5}));
    EXPECT_EQ(reals_of(times_real.denominator), (std::vector<double>{3.5}));
    EXPECT_EQ(times_int.eval(), 10.0);
    EXPECT_EQ(times_real.eval(), 5.0);
    // Neither the operations nor evaluating their results touch f.
    EXPECT_EQ(ints_of(f.numerator), (std::vector<int>{2, 3}));
    EXPECT_EQ(reals_of(f.numerator), (std::vector<double>{5.0}));
    EXPECT_EQ(ints_of(f.denominator), (std::vector<int>{2, 3}));
}

// The cancellation in f turns its own 2, 3, 4 into ones on both sides. If f referred to top and
// bottom instead of holding copies, those ones would appear in the operands.
TEST(FracOperations, DivisionCopiesItsOperands) {
    const Product top(Fac(6)), bottom(Fac(4));
    Frac f = top / bottom;
    f.eval();
    EXPECT_EQ(ints_of(top), (std::vector<int>{2, 3, 4, 5, 6}));
    EXPECT_EQ(ints_of(bottom), (std::vector<int>{2, 3, 4}));
}

// Copying a Frac must duplicate its factor lists. The copy cancels its first 2 and gives 12 / 4 =
// 3, while f keeps all three factors on each side.
TEST(FracOperations, EvaluatingACopyLeavesTheOriginalUncancelled) {
    const Frac f = Product(Fac(4)) / ipow(2, 3);
    Frac copy = f;
    EXPECT_EQ(copy.eval(), 3.0);
    EXPECT_EQ(ints_of(f.numerator), (std::vector<int>{2, 3, 4}));
    EXPECT_EQ(ints_of(f.denominator), (std::vector<int>{2, 2, 2}));
}

// ---------------------------------------------------------------- capacity

Product full_of_ints() { return ipow(3, viscora::product_capacity); }

// Appends one real at a time, since multiplying by a double adds one entry to the real list
// whereas a positive ipow fills the integer list. Factors of 1.0 keep the value at 1, so only the
// count matters.
Product full_of_reals() {
    Product p;
    for (int i = 0; i < viscora::product_capacity; ++i) p = p * 1.0;
    return p;
}

struct OverflowCase {
    const char* name;
    void (*run)();
};
void PrintTo(const OverflowCase& c, std::ostream* os) { *os << c.name; }

class CapacityExceeded : public ::testing::TestWithParam<OverflowCase> {};

// Running out of list space is reported as std::length_error, distinct from the
// std::overflow_error that Fac::eval throws when the value does not fit.
TEST_P(CapacityExceeded, ThrowsLengthError) { EXPECT_THROW(GetParam().run(), std::length_error); }

// The literals assume a capacity of 1000 and must change with product_capacity. Since n! holds n -
// 1 factors, 1002! needs 1001 places and is the first factorial too long. 501! and 502! hold 500
// and 501 factors, so each fits by itself and only their join, with 1001, goes over.
INSTANTIATE_TEST_SUITE_P(
    Appends, CapacityExceeded,
    ::testing::Values(OverflowCase{"IpowPastCapacity", [] { ipow(2, 1001); }},
                      OverflowCase{"IpowHugePower", [] { ipow(2, INT_MAX); }},
                      OverflowCase{"FactorialOf1002", [] { Product(Fac(1002)); }},
                      OverflowCase{"FactorialOfIntMax", [] { Product(Fac(INT_MAX)); }},
                      OverflowCase{"JoiningTwoHalves", [] { Product(Fac(501)) * Product(Fac(502)); }},
                      OverflowCase{"FacTimesFac", [] { Fac(600) * Fac(600); }},
                      OverflowCase{"IntOntoFullProduct", [] { full_of_ints() * 1; }},
                      OverflowCase{"RealOntoFullProduct", [] { full_of_reals() * 1.0; }},
                      OverflowCase{"JoiningFullReals", [] { full_of_reals() * Product(2.0); }},
                      OverflowCase{"FracTimesIntOntoFullNumerator", [] { (full_of_ints() / Product(3)) * 3; }},
                      OverflowCase{"FracTimesRealOntoFullNumerator",
                                   [] { (full_of_reals() / Product(3)) * 3.0; }}),
    case_name<OverflowCase>);

// The other side of the limit, where a bound that is off by one would throw: 1001! holds 1000
// factors, 501! twice gives 500 + 500, and 999 twos plus one more factor also make 1000.
TEST(Capacity, ExactlyFullListsAreAccepted) {
    EXPECT_EQ(ipow(2, 1000).int_count, 1000);
    EXPECT_EQ(Product(Fac(1001)).int_count, 1000);
    EXPECT_EQ((Product(Fac(501)) * Product(Fac(501))).int_count, 1000);
    EXPECT_EQ((ipow(2, 999) * 5).int_count, 1000);
    EXPECT_EQ(full_of_reals().real_count, 1000);
    EXPECT_EQ((full_of_ints() * 2.0).real_count, 1);  // the real list is separate
}

// -------------------------------------------------------- rescaled evaluation

struct ScaledCase {
    const char* name;
    Frac (*make)();
    // Compared within a relative tolerance of 1e-13 unless it is infinite, as evaluation may
    // gather a few rounding errors.
    double expected;  // the quotient, correctly rounded
};
void PrintTo(const ScaledCase& c, std::ostream* os) { *os << c.name; }

class EvalBeyondPlainRange : public ::testing::TestWithParam<ScaledCase> {};

// Where the plain running products overflow or underflow, the plain quotient
// is NaN, 0 or infinite; eval still gives the quotient to a few roundings.
TEST_P(EvalBeyondPlainRange, StaysFiniteAndRight) {
    const ScaledCase& c = GetParam();
    Frac f = c.make();
    const double value = f.eval();
    EXPECT_NEAR(value, c.expected, std::fabs(c.expected) * 1e-13);
    // Computed after eval, so it uses the factors left by cancellation. This shows that the
    // remaining products really do leave the range and that the case has not become harmless by
    // cancelling.
    const double plain = f.numerator.eval() / f.denominator.eval();
    // Written as a negated <= because the plain quotient may be NaN, for which every ordered
    // comparison is false. A direct test for a large difference would then fail, although NaN is
    // one of the outcomes wanted here.
    EXPECT_FALSE(std::fabs(plain - c.expected) <= std::fabs(c.expected) * 1e-13)
        << "the plain quotient " << plain << " was expected to be out of range";
}

// 200! is about 7.9e374, far above the largest double of about 1.8e308. Reals of 1e-300 cannot
// prevent that in the plain product, since the integers are multiplied first. In
// RealsUnderflowOnTheWay, 1e-300 * 1e-300 drops to 0 and the later 1e300 factors cannot bring it
// back, though the true quotient is close to 1. It is not exactly 1 because these powers of ten
// have no exact binary form.
INSTANTIATE_TEST_SUITE_P(
    Fractions, EvalBeyondPlainRange,
    ::testing::Values(
        // 1, 2, ..., 199 sits one place out of step with 2, ..., 200, so
        // nothing cancels and both plain products are infinite.
        ScaledCase{"NothingCancelsBothOverflow",
                   [] { return Product(Fac(200)) / (Product(1) * Product(Fac(199))); }, 200.0},
        ScaledCase{"OverflowingIntsTimesTinyReals",
                   [] { return (Product(Fac(200)) * 1e-300) / ((Product(1) * Product(Fac(199))) * 1e-300); },
                   200.0},
        ScaledCase{"NumeratorOverflowsDenominatorFinite",
                   [] { return (Fac(170) * Fac(171)) / (Product(7) * Product(Fac(171))); },
                   1.0367736593297142e+306},
        ScaledCase{"RealsUnderflowOnTheWay", [] { return (Product(1e-300) * 1e-300 * 1e300 * 1e300) / 1.0; },
                   1.0000000000000002}),
    case_name<ScaledCase>);

// A fixture separate from EvalBeyondPlainRange, though the case type is the same, because the two
// make opposite demands: there the plain quotient must be wrong, here eval must match it exactly.
class EvalWithinPlainRange : public ::testing::TestWithParam<ScaledCase> {};

// Wherever the plain running products stay normal, eval is the plain quotient
// bit for bit, also when the products pass far beyond 2^512 or below 2^-512.
TEST_P(EvalWithinPlainRange, EqualsThePlainQuotient) {
    const ScaledCase& c = GetParam();
    Frac f = c.make();
    const double value = f.eval();
    EXPECT_EQ(bits(value), bits(f.numerator.eval() / f.denominator.eval()));
    // Infinity needs its own branch because the difference of two infinities is NaN, which no
    // tolerance accepts.
    if (std::isinf(c.expected)) {
        EXPECT_EQ(value, c.expected);
    } else {
        EXPECT_NEAR(value, c.expected, std::fabs(c.expected) * 1e-13);
    }
}

// PowersOfTwo pairs 4 with 2 throughout, so nothing cancels and the numerator reaches 2^600 before
// the division leaves 2^300. In QuotientOverflowsInBoth each product is a normal double, but the
// quotient of about 1e608 is not representable, so infinity is the right answer and must not be
// rescaled away.
INSTANTIATE_TEST_SUITE_P(
    Fractions, EvalWithinPlainRange,
    ::testing::Values(
        ScaledCase{"LargeFactorials", [] { return (Product(1) * Product(Fac(150))) / (Fac(100) * 0.37); },
                   1.6545809971196535e+105},
        ScaledCase{"ExtremeReals", [] { return (Product(1e-300) * 1e300 * 3.7) / (Product(2.9) * 1e-10); },
                   12758620689.655174},
        ScaledCase{"MixedSignsAndScales",
                   [] { return (Product(-1) * Product(Fac(120)) * 1e-150) / (Product(7) * Product(Fac(90)) * 1e150); },
                   -6.432207071849141e-241},
        ScaledCase{"PowersOfTwo", [] { return ipow(4, 300) / ipow(2, 300); }, 0x1p300},
        ScaledCase{"QuotientOverflowsInBoth", [] { return Product(1e308) / Product(1e-300); }, inf}),
    case_name<ScaledCase>);

// Quotients that fall into the subnormal range are rounded once by the plain
// division; rounding the normal quotient first and then scaling it down rounds
// twice and can land one step away. (x, y) below is one such pair.
TEST(EvalWithinPlainRange, SubnormalQuotientRoundsOnce) {
    // The quotient is about 3.3e-311, below the smallest normal double of about 2.2e-308. Doubles
    // there carry fewer significant bits, so a result already rounded to full precision would be
    // rounded again.
    const double x = 1.0004154999999999, y = 3.0013711500000002;
    Frac f = (Product(1e-300) * x) / (Product(1e10) * y);
    const double value = f.eval();
    // One step in the last place is the whole error being looked for, so bits are compared and no
    // tolerance is allowed.
    EXPECT_EQ(bits(value), bits(f.numerator.eval() / f.denominator.eval()));
}

}  // namespace

// Large blocks released are handed out again for requests of their size
// class; small ones go to the allocator; what is kept never exceeds the
// limit, the least recently released going first.
enum class Reuse { same, other, either };
struct KeptCase {
    // Both sizes are in bytes and must be at least 1, since the test writes to the last byte of
    // each request.
    std::size_t first, second;
    Reuse reuse;
};

class KeptMemory : public ::testing::TestWithParam<KeptCase> {};

TEST_P(KeptMemory, HandsOutAReleasedBlockOfTheSameSizeClass) {
    const KeptCase c = GetParam();
    void* a = viscora::kept_allocate(c.first);
    static_cast<unsigned char*>(a)[c.first - 1] = 1;  // the whole request is writable
    // The release is given the size that was requested, as the caller has to remember it. From
    // here on a is used only as an address to compare and is not dereferenced.
    viscora::kept_release(a, c.first);
    void* b = viscora::kept_allocate(c.second);
    static_cast<unsigned char*>(b)[c.second - 1] = 1;
    if (c.reuse == Reuse::same) {
        EXPECT_EQ(a, b);
    } else if (c.reuse == Reuse::other) {
        EXPECT_NE(a, b);  // the first is kept, not freed
        viscora::kept_release(viscora::kept_allocate(c.first), c.first);
    }
    // The block goes back under the size of its latest request, even where it was first obtained
    // for another one. That works for reused blocks because both sizes belong to the same class.
    viscora::kept_release(b, c.second);
    EXPECT_LE(viscora::kept_memory_held(), viscora::kept_memory_limit);
}

// 1048576 bytes. Starting from std::size_t keeps the multiples below in that type.
constexpr std::size_t MiB = std::size_t{1} << 20;
// With four classes to a doubling, sizes from just above 2 MiB up to 2.5 MiB share a class, and 3
// MiB - 1000 shares the one that ends at 3 MiB. The either cases make no claim about the address,
// because a block that goes back to the allocator may or may not come out again.
INSTANTIATE_TEST_SUITE_P(Cases, KeptMemory,
                         ::testing::Values(KeptCase{3 * MiB, 3 * MiB, Reuse::same},          // the same request
                                           KeptCase{3 * MiB, 3 * MiB - 1000, Reuse::same},   // the same class
                                           KeptCase{2 * MiB + 1, 5 * MiB / 2, Reuse::same},  // a quarter octave
                                           KeptCase{3 * MiB, 5 * MiB, Reuse::other},         // another class
                                           KeptCase{100, 100, Reuse::either},                // below the minimum
                                           KeptCase{80 * MiB, 80 * MiB, Reuse::either}));    // above the limit

// The keepers' store: what was found last is kept longest, and the count
// and the bytes each bound it.
TEST(RecentlyKept, DropsTheLeastRecentlyAskedForFirst) {
    // The template arguments bound the store to 3 entries and 100 bytes; the second argument of
    // add is the size charged for that entry.
    viscora::RecentlyKept<int, 3, 100> kept;
    // Not a pure query: a successful find makes the entry the most recent. The order of the has
    // calls below therefore decides what is dropped next.
    const auto has = [&](int v) { return kept.find([v](int e) { return e == v; }).has_value(); };
    for (int v : {1, 2, 3}) kept.add(v, 10);
    EXPECT_TRUE(has(1));  // now the most recent
    kept.add(4, 10);      // over the count: 2 leaves
    EXPECT_FALSE(has(2));
    // Asking for 1, 3 and 4 in this order leaves 1 as the least recent and 4 as the most recent,
    // which the next add depends on.
    EXPECT_TRUE(has(1) && has(3) && has(4));
    kept.add(5, 85);  // over the count and the bytes: the least recent leave until it fits
    // Adding 85 to the 30 bytes held gives 115. Dropping 1 satisfies the count but leaves 105
    // bytes, so 3 goes too, and 5 and 4 remain with 95.
    EXPECT_EQ(kept.size(), 2u);
    EXPECT_TRUE(has(5) && has(4));
    kept.add(6, 101);  // alone over the bytes: not kept, nothing dropped
    EXPECT_FALSE(has(6));
    EXPECT_EQ(kept.size(), 2u);
}

TEST(KeptMemory, KeepsAtMostTheLimitAndDropsTheOldestFirst) {
    // Three blocks more than fit into the limit, so releasing them all is certain to force some
    // out.
    const std::size_t block = 6 * MiB, count = viscora::kept_memory_limit / block + 3;
    std::vector<void*> blocks;
    // All blocks are allocated before any is released. Alternating the two would hand the same
    // block out again and again, and the store would never fill.
    for (std::size_t k = 0; k < count; ++k) blocks.push_back(viscora::kept_allocate(block));
    for (void* b : blocks) viscora::kept_release(b, block);
    EXPECT_LE(viscora::kept_memory_held(), viscora::kept_memory_limit);
    // The lower bound checks that no more is dropped than necessary: the unused room may be at
    // most one block.
    EXPECT_GE(viscora::kept_memory_held(), viscora::kept_memory_limit - block);
    // The most recently released is still kept.
    void* again = viscora::kept_allocate(block);
    // Among kept blocks of one class the latest released is handed out first, so the address must
    // be that of the last block in the loop above.
    EXPECT_EQ(again, blocks.back());
    viscora::kept_release(again, block);
}

TEST(KeptMemory, ServesAVectorThroughItsAllocator) {
    // 1048576 doubles take 8 MiB. Appending one more normally makes the vector move to a larger
    // block, so the allocator has to supply the new block and take back the old one with the
    // contents intact.
    std::vector<double, viscora::KeptAllocator<double>> v(MiB, 1.5);
    v.push_back(2.5);
    EXPECT_EQ(v.size(), MiB + 1);
    EXPECT_EQ(v.front(), 1.5);
    EXPECT_EQ(v.back(), 2.5);
    // A quarter of the largest std::size_t, times 8 bytes per double, is about twice what the type
    // can hold. The element count must be rejected before the multiplication wraps round to a
    // wrong byte size.
    EXPECT_THROW(viscora::KeptAllocator<double>().allocate(std::numeric_limits<std::size_t>::max() / 4),
                 std::bad_array_new_length);
}
