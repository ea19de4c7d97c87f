// The mixture: derived fields, construction errors, the bracket integrals,
// the structure of the diffusion system, threads and interruption, and the
// whole system rebuilt from the straightforward coefficients.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstddef>
#include <ctime>  // std::clock
#include <functional>
#include <memory>  // std::make_unique
#include <mutex>
#include <set>
#include <ostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/reference/straightforward.hpp"
#include "coefficients/coefficients.hpp"
#include "coefficients/table_rows.hpp"
#include "mixture/parallel.hpp"
#include "mixture/viscora.hpp"
#include "known_values.hpp"
#include "test_support.hpp"

namespace {

using viscora::Viscora;
using viscora::testing::bits;
using viscora::testing::case_name;
using viscora::testing::identical;
using viscora::testing::known_name;
using viscora::testing::known_values;
using viscora::testing::KnownValue;
using Matrix = std::vector<std::vector<double>>;

// The sample mixture: masses 5.5 and 10.1, diameters 1.5, 2.5 and 2.0
// across, mole fractions 0.3 and 0.7, 300 K, 1e5 Pa.
Viscora sample_mixture(int N, int threads = 0, const viscora::InterruptPoll& poll = {}) {
    return Viscora({5.5, 10.1}, {{1.5, 2.0}, {2.0, 2.5}}, {0.3, 0.7}, 300, 100000, N, poll, threads);
}

const Viscora& sample() {
    static const Viscora mix = sample_mixture(5);
    return mix;
}

std::size_t at(int N, int index) { return static_cast<std::size_t>(index + N); }

::testing::AssertionResult identical_matrices(const Matrix& a, const Matrix& b) {
    if (a.size() != b.size()) return ::testing::AssertionFailure() << "sizes " << a.size() << " and " << b.size();
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].size() != b[i].size()) return ::testing::AssertionFailure() << "row " << i << " sizes differ";
        for (std::size_t j = 0; j < a[i].size(); ++j) {
            const auto same = identical(a[i][j], b[i][j]);
            if (!same) return ::testing::AssertionFailure() << "entry (" << i << ", " << j << "): " << same.message();
        }
    }
    return ::testing::AssertionSuccess();
}

// ----------------------------------------------------------- derived fields

TEST(MixtureFields, SampleMixtureDerivesEveryField) {
    const Viscora& mix = sample();
    EXPECT_EQ(mix.m0, 15.6);
    EXPECT_EQ(mix.M1, 5.5 / 15.6);
    EXPECT_EQ(mix.M2, 10.1 / 15.6);
    EXPECT_EQ(mix.x1, 0.3);
    EXPECT_EQ(mix.x2, 0.7);
    EXPECT_EQ(mix.sigma, (std::vector<double>{1.5, 2.5}));
    EXPECT_EQ(mix.sigma1, 1.5);
    EXPECT_EQ(mix.sigma2, 2.5);
    EXPECT_EQ(mix.sigma12, 2.0);
    EXPECT_EQ(mix.n, 100000 / (300 * 1.38064852e-23));  // T * k_B formed first
    EXPECT_EQ(mix.T, 300.0);
    EXPECT_EQ(mix.N, 5);
    EXPECT_EQ(mix.mole_weights, (std::vector<double>{5.5, 10.1}));
    EXPECT_EQ(mix.sigmaij, (Matrix{{1.5, 2.0}, {2.0, 2.5}}));
    EXPECT_EQ(mix.mole_fracs, (std::vector<double>{0.3, 0.7}));
    ASSERT_EQ(mix.A_matrix.size(), 11u);
    for (const auto& row : mix.A_matrix) EXPECT_EQ(row.size(), 11u);
    EXPECT_EQ(mix.delta_vector.size(), 11u);
    EXPECT_EQ(mix.get_A_matrix(), mix.A_matrix);
    EXPECT_EQ(mix.get_delta_vector(), mix.delta_vector);
}

TEST(MixtureFields, CrossDiameterIsRowZeroColumnOne) {
    const Viscora mix({5.5, 10.1}, {{1.5, 2.0}, {9.9, 2.5}}, {0.3, 0.7}, 300, 100000, 0);
    EXPECT_EQ(mix.sigma12, 2.0);
}

TEST(MixtureFields, MoleFractionsAreTakenUnchanged) {
    const Viscora mix({5.5, 10.1}, {{1.5, 2.0}, {2.0, 2.5}}, {0.3, 0.3}, 300, 100000, 0);
    EXPECT_EQ(mix.x1, 0.3);
    EXPECT_EQ(mix.x2, 0.3);
}

// The number of species is the number of diameter rows: a spare mass is not
// part of m0, and a third row adds its mass and its diameter.
TEST(MixtureFields, TotalMassHasOneMassPerDiameterRow) {
    const Viscora spare({5.5, 10.1, 7.0}, {{1.5, 2.0}, {2.0, 2.5}}, {0.3, 0.7}, 300, 100000, 0);
    EXPECT_EQ(spare.m0, 15.6);
    EXPECT_EQ(spare.M1, 5.5 / 15.6);
    const Viscora three({5.5, 10.1, 7.0}, {{1.5, 2.0, 1.0}, {2.0, 2.5, 1.0}, {1.0, 1.0, 3.0}}, {0.3, 0.7}, 300,
                        100000, 0);
    EXPECT_EQ(three.m0, 5.5 + 10.1 + 7.0);
    EXPECT_EQ(three.sigma, (std::vector<double>{1.5, 2.5, 3.0}));
    EXPECT_EQ(three.M2, 10.1 / (5.5 + 10.1 + 7.0));
}

// ---------------------------------------------------------- construction errors

enum class Error { InvalidArgument, LengthError };

struct BadInput {
    const char* name;
    std::vector<double> masses;
    Matrix diameters;
    std::vector<double> fractions;
    int N;
    Error error;
};
void PrintTo(const BadInput& c, std::ostream* os) { *os << c.name; }

class ConstructionRefuses : public ::testing::TestWithParam<BadInput> {};

TEST_P(ConstructionRefuses, WithTheMatchingError) {
    const BadInput& c = GetParam();
    const auto build = [&] { Viscora(c.masses, c.diameters, c.fractions, 300, 100000, c.N); };
    if (c.error == Error::LengthError) {
        EXPECT_THROW(build(), std::length_error);
    } else {
        EXPECT_THROW(build(), std::invalid_argument);
    }
}

const Matrix two_rows = {{1.5, 2.0}, {2.0, 2.5}};

INSTANTIATE_TEST_SUITE_P(
    ShortInput, ConstructionRefuses,
    ::testing::Values(
        BadInput{"NoMasses", {}, two_rows, {0.3, 0.7}, 1, Error::InvalidArgument},
        BadInput{"OneMass", {5.5}, {{1.5, 2.0}}, {0.3, 0.7}, 1, Error::InvalidArgument},
        BadInput{"OneMoleFraction", {5.5, 10.1}, two_rows, {0.3}, 1, Error::InvalidArgument},
        BadInput{"NoDiameterRows", {5.5, 10.1}, {}, {0.3, 0.7}, 1, Error::InvalidArgument},
        BadInput{"OneDiameterRow", {5.5, 10.1}, {{1.5, 2.0}}, {0.3, 0.7}, 1, Error::InvalidArgument},
        BadInput{"RowZeroWithoutCrossDiameter", {5.5, 10.1}, {{1.5}, {2.0, 2.5}}, {0.3, 0.7}, 1,
                 Error::InvalidArgument},
        BadInput{"RowOneWithoutDiagonal", {5.5, 10.1}, {{1.5, 2.0}, {2.0}}, {0.3, 0.7}, 1, Error::InvalidArgument},
        BadInput{"RowTwoWithoutDiagonal", {5.5, 10.1, 7.0}, {{1.5, 2.0}, {2.0, 2.5}, {1.0, 1.0}}, {0.3, 0.7}, 1,
                 Error::InvalidArgument},
        BadInput{"MoreRowsThanMasses", {5.5, 10.1}, {{1.5, 2.0}, {2.0, 2.5}, {1.0, 1.0, 3.0}}, {0.3, 0.7}, 1,
                 Error::InvalidArgument}),
    case_name<BadInput>);

INSTANTIATE_TEST_SUITE_P(
    Order, ConstructionRefuses,
    ::testing::Values(BadInput{"MinusOne", {5.5, 10.1}, two_rows, {0.3, 0.7}, -1, Error::LengthError},
                      BadInput{"IntMin", {5.5, 10.1}, two_rows, {0.3, 0.7}, INT_MIN, Error::LengthError},
                      BadInput{"SizeLeavesIntRange", {5.5, 10.1}, two_rows, {0.3, 0.7}, INT_MAX, Error::LengthError},
                      BadInput{"AboveLargestSupported", {5.5, 10.1}, two_rows, {0.3, 0.7}, 83, Error::InvalidArgument},
                      BadInput{"FarAboveLargestSupported", {5.5, 10.1}, two_rows, {0.3, 0.7}, 1000,
                               Error::InvalidArgument}),
    case_name<BadInput>);

TEST(ConstructionRefuses, NegativeOrderWithTheVectorLengthMessage) {
    try {
        sample_mixture(-1);
        FAIL() << "no exception";
    } catch (const std::length_error& e) {
        EXPECT_STREQ(e.what(), "cannot create std::vector larger than max_size()");
    }
}

// ------------------------------------------------------- bracket integrals

// The known integrals of the sample mixture (tests/data/known_values.txt).
// Among them: H_ij(0, 0, code) is one term, -8 sqrt(M1 M2) Z12, whatever the
// code; H_i(0, 0, code) is one term with A'(0, 0, 1, 1) = M2 of the form's
// own order: 8 M2 Z12 for species 1 (and every code but 21), 8 M1 Z12 for
// 21; H_simple(1, 1, i) is the single term l = r = 2: 8 Z_i, and 8 Z12 for
// any code but 1 and 2; a negative index (below 1 for H_simple) gives 0.
class KnownIntegral : public ::testing::TestWithParam<KnownValue> {};

TEST_P(KnownIntegral, HasItsValue) {
    const KnownValue& c = GetParam();
    const int p = c.args[0], q = c.args[1], code = c.args[2];
    const Viscora& m = sample();
    const double got = c.kind == "H_ij"  ? m.H_ij(p, q, code)
                       : c.kind == "H_i" ? m.H_i(p, q, code)
                                         : m.H_simple(p, q, code);
    EXPECT_EQ(got, c.values[0]);
}

INSTANTIATE_TEST_SUITE_P(Hij, KnownIntegral, ::testing::ValuesIn(known_values("H_ij", 3, 1)), known_name);
INSTANTIATE_TEST_SUITE_P(Hi, KnownIntegral, ::testing::ValuesIn(known_values("H_i", 3, 1)), known_name);
INSTANTIATE_TEST_SUITE_P(Hsimple, KnownIntegral, ::testing::ValuesIn(known_values("H_simple", 3, 1)), known_name);

// Exchanging the indices and the code gives the same cross integral; with
// this mixture the doubles agree too.
TEST(BracketIntegral, CrossIntegralOfExchangedIndicesAndCodeAgrees) {
    const Viscora& mix = sample();
    for (int p = 0; p <= 4; ++p)
        for (int q = 0; q <= 4; ++q)
            EXPECT_TRUE(identical(mix.H_ij(q, p, 21), mix.H_ij(p, q, 12))) << "p = " << p << ", q = " << q;
}

// The species-2 forms exchange the mass fractions for their own use only:
// the species-1 results after them are those before them, bit for bit.
TEST(BracketIntegral, SpeciesTwoFormsLeaveLaterSpeciesOneResultsUnchanged) {
    const Viscora& mix = sample();
    const auto probe = [&] {
        return std::vector<double>{mix.A_prime(2, 1, 2, 1), mix.H_i(1, 1, 12), mix.H_ij(2, 1, 12),
                                   mix.H_simple(2, 2, 1)};
    };
    const std::vector<double> before = probe();
    for (int p = -2; p <= 3; ++p)
        for (int q = -2; q <= 3; ++q) {
            mix.H_ij(p, q, 21);
            mix.H_i(p, q, 21);
            const std::vector<double> after = probe();
            for (std::size_t k = 0; k < before.size(); ++k)
                EXPECT_TRUE(identical(after[k], before[k])) << p << ", " << q << ": probe " << k;
        }
}

// The order N only sizes the system: integrals of indices beyond it are
// the same as in a mixture of higher order.
TEST(BracketIntegral, DoNotDependOnTheOrderOfTheMixture) {
    const Viscora low = sample_mixture(0);
    const Viscora& high = sample();
    for (int p = 0; p <= 7; ++p)
        for (int q = 0; q <= 7; ++q) {
            EXPECT_TRUE(identical(low.H_ij(p, q, 12), high.H_ij(p, q, 12))) << p << ", " << q;
            EXPECT_TRUE(identical(low.H_i(p, q, 12), high.H_i(p, q, 12))) << p << ", " << q;
            EXPECT_TRUE(identical(low.H_i(p, q, 21), high.H_i(p, q, 21))) << p << ", " << q;
            EXPECT_TRUE(identical(low.H_simple(p, q, 2), high.H_simple(p, q, 2))) << p << ", " << q;
        }
}

// The integrals guard their indices like the coefficients do.
TEST(BracketIntegral, IndicesBeyondTheArgumentLimitThrowOverflowError) {
    const Viscora& mix = sample();
    constexpr int beyond = (1 << 26) + 1;
    EXPECT_THROW(mix.H_ij(beyond, 1, 12), std::overflow_error);
    EXPECT_THROW(mix.H_i(1, beyond, 21), std::overflow_error);
    EXPECT_THROW(mix.H_simple(beyond, 1, 1), std::overflow_error);
}

TEST(MixtureCoefficients, AreTheFreeCoefficientsWithTheMixturesMassFractions) {
    const Viscora& mix = sample();
    EXPECT_EQ(mix.A_prime(1, 1, 1, 1), 2.2997529116935556);
    for (int p = 0; p <= 6; ++p)
        for (int q = 0; q <= 6; ++q)
            for (int l = 0; l <= std::min(p, q) + 1; ++l)
                for (int r = 0; r <= p + q + 2; ++r) {
                    EXPECT_TRUE(identical(mix.A(p, q, r, l), viscora::coefficients::A(p, q, r, l)));
                    EXPECT_TRUE(identical(mix.A_trippleprime(p, q, r, l),
                                          viscora::coefficients::A_trippleprime(p, q, r, l)));
                    EXPECT_TRUE(identical(mix.A_prime(p, q, r, l),
                                          viscora::coefficients::A_prime(p, q, r, l, mix.M1, mix.M2)));
                }
}


TEST(ReferenceIntegrals, ReproduceTheKnownCollisionScales) {
    const Viscora& mix = sample();
    EXPECT_EQ(viscora::straightforward::z12(mix.state, mix.M1, mix.M2), 1.7097884956179022e-10);
    EXPECT_EQ(viscora::straightforward::z_species(mix.state, 1), 1.0944055906228292e-10);
    EXPECT_EQ(viscora::straightforward::z_species(mix.state, 2), 2.243347024444961e-10);
    EXPECT_EQ(viscora::straightforward::H_ij(mix.state, 1, 1, 12), -1.0069048906101125e-09);
    EXPECT_EQ(viscora::straightforward::H_i(mix.state, 1, 1, 21), 2.1512263359286866e-09);
    EXPECT_EQ(viscora::straightforward::H_simple(mix.state, 3, 3, 2), 9.914542279129027e-09);
}

// ---------------------------------------------------------- the system

using Integral = std::function<double(int p, int q, int code)>;

struct Integrals {
    Integral H_ij, H_i, H_simple;
};

// v(p, q) for q <= p, each prefactor multiplied out left to right before it
// meets its integral; the square roots are pow(x, 0.5).
double entry(const Viscora& m, const Integrals& h, int p, int q) {
    if (p == 0 && q == 0) return m.M1 * m.x1 * m.x2 * h.H_i(0, 0, 12);
    if (p == 0) return (-std::pow(m.M2, 0.5)) * m.x1 * m.x2 * h.H_i(0, -q, 21);
    if (q == 0) return std::pow(m.M1, 0.5) * m.x1 * m.x2 * h.H_i(p, 0, 12);
    if (p > 0 && q > 0) return m.x1 * m.x2 * h.H_i(p, q, 12) + m.x1 * m.x1 * h.H_simple(p, q, 1);
    if (p > 0) return m.x1 * m.x2 * h.H_ij(p, -q, 12);
    return m.x1 * m.x2 * h.H_i(-p, -q, 21) + m.x2 * m.x2 * h.H_simple(-p, -q, 2);
}

Matrix assemble(const Viscora& m, const Integrals& h) {
    const int N = m.N;
    Matrix a(at(N, N + 1), std::vector<double>(at(N, N + 1), 0.0));
    for (int p = -N; p <= N; ++p)
        for (int q = -N; q <= p; ++q) a[at(N, p)][at(N, q)] = a[at(N, q)][at(N, p)] = entry(m, h, p, q);
    return a;
}

Integrals members_of(const Viscora& m) {
    return {[&m](int p, int q, int c) { return m.H_ij(p, q, c); }, [&m](int p, int q, int c) { return m.H_i(p, q, c); },
            [&m](int p, int q, int c) { return m.H_simple(p, q, c); }};
}

Integrals references_for(const Viscora& m) {
    return {[&m](int p, int q, int c) { return viscora::straightforward::H_ij(m.state, p, q, c); },
            [&m](int p, int q, int c) { return viscora::straightforward::H_i(m.state, p, q, c); },
            [&m](int p, int q, int c) { return viscora::straightforward::H_simple(m.state, p, q, c); }};
}

double rhs(const Viscora& m) { return (3 / (m.n + m.n)) * std::sqrt((2.76129704e-23 * m.T) / m.m0); }

TEST(DiffusionSystem, IsExactlySymmetric) {
    const Matrix& a = sample().A_matrix;
    for (std::size_t i = 0; i < a.size(); ++i)
        for (std::size_t j = 0; j < i; ++j) EXPECT_EQ(bits(a[i][j]), bits(a[j][i])) << i << ", " << j;
}

TEST(DiffusionSystem, RightHandSideIsZeroButForItsMiddle) {
    const Viscora& mix = sample();
    for (int p = -5; p <= 5; ++p) {
        if (p == 0) {
            EXPECT_EQ(mix.delta_vector[at(5, p)], rhs(mix));
        } else {
            EXPECT_EQ(bits(mix.delta_vector[at(5, p)]), bits(0.0)) << p;
        }
    }
}

TEST(DiffusionSystem, EveryEntryFollowsItsCase) {
    const Viscora& mix = sample();
    EXPECT_TRUE(identical_matrices(mix.A_matrix, assemble(mix, members_of(mix))));
}

TEST(DiffusionSystem, OrderZeroIsTheSharedEntryAlone) {
    const Viscora mix = sample_mixture(0);
    EXPECT_TRUE(identical_matrices(mix.A_matrix, {{mix.M1 * mix.x1 * mix.x2 * mix.H_i(0, 0, 12)}}));
    EXPECT_EQ(mix.delta_vector, (std::vector<double>{rhs(mix)}));
}

// Rows and columns in the order q = -1, 0, 1. The shared row carries M1 on
// its diagonal, +sqrt(M1) towards species 1 and -sqrt(M2) towards species 2.
TEST(DiffusionSystem, OrderOneHasEachCaseInItsPlace) {
    const Viscora mix = sample_mixture(1);
    const double x1 = mix.x1, x2 = mix.x2;
    const double s2s2 = x1 * x2 * mix.H_i(1, 1, 21) + x2 * x2 * mix.H_simple(1, 1, 2);
    const double z_s2 = (-std::pow(mix.M2, 0.5)) * x1 * x2 * mix.H_i(0, 1, 21);
    const double zz = mix.M1 * x1 * x2 * mix.H_i(0, 0, 12);
    const double s1s2 = x1 * x2 * mix.H_ij(1, 1, 12);
    const double s1z = std::pow(mix.M1, 0.5) * x1 * x2 * mix.H_i(1, 0, 12);
    const double s1s1 = x1 * x2 * mix.H_i(1, 1, 12) + x1 * x1 * mix.H_simple(1, 1, 1);
    EXPECT_TRUE(identical_matrices(mix.A_matrix, {{s2s2, z_s2, s1s2}, {z_s2, zz, s1z}, {s1s2, s1z, s1s1}}));
    EXPECT_EQ(mix.delta_vector, (std::vector<double>{0.0, rhs(mix), 0.0}));
}

// The whole system again, from the straightforward coefficients and the
// integrals written out term by term: the fast kernel and the batched sums
// must not change a single bit.
TEST(DiffusionSystem, RebuiltFromTheStraightforwardCoefficientsIsIdentical) {
    const Viscora mix = sample_mixture(4);
    EXPECT_TRUE(identical_matrices(mix.A_matrix, assemble(mix, references_for(mix))));
}

// ------------------------------------------------------ threads, interrupt

class AssemblyThreads : public ::testing::TestWithParam<int> {};

TEST_P(AssemblyThreads, GiveTheSameBitsAsOneThread) {
    const Viscora one = sample_mixture(8, 1);
    const Viscora many = sample_mixture(8, GetParam());
    EXPECT_TRUE(identical_matrices(many.A_matrix, one.A_matrix));
    EXPECT_EQ(many.delta_vector, one.delta_vector);
}

INSTANTIATE_TEST_SUITE_P(Counts, AssemblyThreads, ::testing::Values(0, 2, 8));

// Left to choose, an assembly runs on one thread while a team would cost it
// more than its work; the crossovers are the ones threads_bench measured.
TEST(TeamSize, IsOneThreadForSmallWorkAndEveryThreadForLarge) {
    using viscora::team_size;
    const int every = viscora::available_threads();
    EXPECT_EQ(team_size(3, 0.0), 3);  // a count the caller asks for is kept
    EXPECT_EQ(team_size(3, 1e12), 3);
    EXPECT_EQ(team_size(0, 0.0), 1);
    EXPECT_EQ(team_size(0, std::nextafter(viscora::serial_work_limit, 0.0)), 1);
    EXPECT_EQ(team_size(0, viscora::serial_work_limit), every);
    EXPECT_EQ(team_size(0, viscora::design_work(7)), 1);
    EXPECT_EQ(team_size(0, viscora::design_work(8)), every);
    EXPECT_EQ(team_size(0, viscora::accurate_work(17)), 1);
    EXPECT_EQ(team_size(0, viscora::accurate_work(18)), every);
    for (int N = 1; N <= viscora::max_order; ++N) {
        EXPECT_GT(viscora::design_work(N), viscora::design_work(N - 1)) << N;
        EXPECT_GT(viscora::accurate_work(N), viscora::accurate_work(N - 1)) << N;
    }
}

// The loop of the assemblies: every index once, on thread numbers below the
// team, for any team and grain, and whatever the order the threads take them in.
struct LoopCase {
    long count;
    int team;
    long grain;
};

class ParallelLoop : public ::testing::TestWithParam<LoopCase> {};

TEST_P(ParallelLoop, RunsEveryIndexOnceOnTheTeamsThreadNumbers) {
    const LoopCase c = GetParam();
    std::vector<std::atomic<int>> runs(static_cast<std::size_t>(c.count));
    std::atomic<bool> outside_team{false};
    viscora::parallel_for_grained(c.count, c.team, c.grain, {}, [&](long k, int thread) {
        ++runs[static_cast<std::size_t>(k)];
        if (thread < 0 || thread >= c.team) outside_team = true;
    });
    for (long k = 0; k < c.count; ++k) EXPECT_EQ(runs[static_cast<std::size_t>(k)].load(), 1) << k;
    EXPECT_FALSE(outside_team);
}

INSTANTIATE_TEST_SUITE_P(Cases, ParallelLoop,
                         ::testing::Values(LoopCase{0, 4, 1}, LoopCase{1, 4, 1}, LoopCase{7, 1, 1}, LoopCase{7, 16, 1},
                                           LoopCase{1000, 3, 1}, LoopCase{1000, 8, 64}, LoopCase{1001, 16, 5}));

TEST(ParallelLoop, RethrowsTheFirstErrorAndStops) {
    std::atomic<long> ran{0};
    EXPECT_THROW(viscora::parallel_for_interruptible(100000, 8, {},
                                                     [&](long k, int) {
                                                         ++ran;
                                                         if (k == 10) throw std::runtime_error("body");
                                                     }),
                 std::runtime_error);
    EXPECT_LT(ran.load(), 100000);
}

// A body that runs long on the calling thread still sees the poll, through
// loop_interrupted, and the loop ends with Interrupted; elsewhere it is false.
TEST(ParallelLoop, LongBodyOnTheCallingThreadSeesTheInterrupt) {
    EXPECT_FALSE(viscora::loop_interrupted());
    const std::thread::id caller = std::this_thread::get_id();
    bool seen = false;
    EXPECT_THROW(viscora::parallel_for_interruptible(1, 1, [] { return true; },
                                                     [&](long, int) {
                                                         // The poll is asked at most every 50 ms: 5 s at most.
                                                         const auto until = std::chrono::steady_clock::now() +
                                                                            std::chrono::seconds(5);
                                                         while (std::chrono::steady_clock::now() < until)
                                                             if (viscora::loop_interrupted()) {
                                                                 seen = std::this_thread::get_id() == caller;
                                                                 throw viscora::Interrupted{};
                                                             }
                                                     }),
                 viscora::Interrupted);
    EXPECT_TRUE(seen);
}

// A loop inside a body runs on the thread of that body alone, as does every
// loop of a team of one.
TEST(ParallelLoop, NestedLoopsRunOnTheirBodysThread) {
    std::atomic<bool> moved{false};
    viscora::parallel_for_interruptible(16, 4, {}, [&](long, int) {
        const std::thread::id here = std::this_thread::get_id();
        viscora::parallel_for_interruptible(50, 4, {}, [&](long, int thread) {
            if (thread != 0 || std::this_thread::get_id() != here) moved = true;
        });
    });
    EXPECT_FALSE(moved);
}

// Loops started from several threads at once share the pool and all finish.
TEST(ParallelLoop, LoopsFromSeveralThreadsAtOnceAllFinish) {
    std::vector<long> sums(6, 0);
    std::vector<std::thread> callers;
    for (std::size_t c = 0; c < sums.size(); ++c)
        callers.emplace_back([&, c] {
            std::vector<long> values(5000, 0);
            viscora::parallel_for_interruptible(5000, 8, {}, [&](long k, int) { values[static_cast<std::size_t>(k)] = k; });
            for (long v : values) sums[c] += v;
        });
    for (std::thread& t : callers) t.join();
    for (long s : sums) EXPECT_EQ(s, 5000L * 4999 / 2);
}

// Detached work runs on a worker once the call that posted it has returned
// (the work below waits for that return); inside a loop's body it runs at
// once on the body's thread. release_after frees after a one-thread call at
// once, and after a call on a team on a worker.
TEST(ParallelLoop, DetachedWorkRunsOnAWorkerAfterThePostReturns) {
    struct Shared {
        std::atomic<bool> posted{false}, ran{false};
        std::thread::id on;
    } shared;
    viscora::run_detached(
        [](void* p) {
            auto* s = static_cast<Shared*>(p);
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (!s->posted && std::chrono::steady_clock::now() < until) std::this_thread::yield();
            s->on = std::this_thread::get_id();
            s->ran = s->posted.load();
        },
        &shared);
    shared.posted = true;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!shared.ran && std::chrono::steady_clock::now() < until) std::this_thread::yield();
    ASSERT_TRUE(shared.ran);
    EXPECT_NE(shared.on, std::this_thread::get_id());

    std::atomic<bool> inline_moved{true};
    viscora::parallel_for_interruptible(1, 1, {}, [&](long, int) {
        struct Here {
            std::thread::id id;
            bool same = false;
        } here{std::this_thread::get_id()};
        viscora::run_detached([](void* p) { static_cast<Here*>(p)->same = static_cast<Here*>(p)->id == std::this_thread::get_id(); }, &here);
        inline_moved = !here.same;
    });
    EXPECT_FALSE(inline_moved);
}

TEST(ParallelLoop, ReleaseAfterFreesAtOnceOnOneThreadAndOnAWorkerOtherwise) {
    struct Watched {
        explicit Watched(std::atomic<int>* f) : freed(f) {}
        ~Watched() { ++*freed; }
        std::atomic<int>* freed;
    };
    std::atomic<int> freed{0};
    viscora::release_after(std::make_unique<Watched>(&freed), 1);
    EXPECT_EQ(freed.load(), 1);
    viscora::release_after(std::make_unique<Watched>(&freed), 4);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (freed.load() < 2 && std::chrono::steady_clock::now() < until) std::this_thread::yield();
    EXPECT_EQ(freed.load(), 2);
}

// While a call holds the team awake its loops run and end as without, and
// the workers still go to sleep and wake for later loops once it is gone;
// holds nest, and one taken inside a loop's body or for one thread does
// nothing.
TEST(ParallelLoop, LoopsUnderAnAwakeTeamRunEveryIndexAndLaterLoopsStillWake) {
    const auto loop = [](int team) {
        std::vector<std::atomic<int>> runs(2000);
        viscora::parallel_for_interruptible(2000, team, {}, [&](long k, int) { ++runs[static_cast<std::size_t>(k)]; });
        for (const auto& r : runs)
            if (r.load() != 1) return false;
        return true;
    };
    {
        const viscora::AwakeTeam awake(8);
        EXPECT_TRUE(loop(8));
        {
            const viscora::AwakeTeam inner(8), one(1);
            EXPECT_TRUE(loop(8));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));  // longer than the workers watch unheld
        EXPECT_TRUE(loop(8));
        viscora::parallel_for_interruptible(4, 4, {}, [&](long, int) { const viscora::AwakeTeam nested(4); });
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // asleep now
    EXPECT_TRUE(loop(8));
    EXPECT_TRUE(loop(16));  // more workers than before
}

// A call on two threads holds one worker awake, not the whole pool: the
// others, made by a wider loop before, sleep (watching, they would take
// every CPU of the machine for as long as the call).
TEST(ParallelLoop, AnAwakeTeamHoldsOnlyItsOwnWorkers) {
    viscora::parallel_for_interruptible(64, 16, {}, [](long, int) {});
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // asleep now
    const std::clock_t before = std::clock();
    {
        const viscora::AwakeTeam awake(2);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    const double used = static_cast<double>(std::clock() - before) / CLOCKS_PER_SEC;
    EXPECT_LT(used, 0.6) << "CPU seconds of the process while one worker watched for 0.2 s";
}

// The tables that a call builds take the call's team, not OpenMP's count
// (a call on one thread in each of a pool's processes started a team of
// every CPU for its tables).
TEST(ParallelLoop, TablesBuiltInACallTakeItsTeam) {
    for (int team : {1, 3}) {
        std::mutex lock;
        std::set<std::thread::id> threads;
        {
            const viscora::AwakeTeam call(team);
            viscora::for_table_rows(256, true, [&](long) {
                std::this_thread::sleep_for(std::chrono::microseconds(200));
                const std::lock_guard<std::mutex> guard(lock);
                threads.insert(std::this_thread::get_id());
            });
        }
        EXPECT_LE(threads.size(), static_cast<std::size_t>(team)) << team;
        if (team == 1) {
            EXPECT_EQ(threads.count(std::this_thread::get_id()), 1u);
        }
    }
}

// An order whose assembly takes long enough for the poll to be asked.
constexpr int slow_order = 24;

class Interruption : public ::testing::TestWithParam<int> {};

TEST_P(Interruption, ReturningTrueAbandonsConstruction) {
    const std::thread::id constructing = std::this_thread::get_id();
    int asked = 0;
    bool other_thread = false;
    const auto poll = [&] {
        ++asked;
        other_thread = other_thread || std::this_thread::get_id() != constructing;
        return true;
    };
    EXPECT_THROW(sample_mixture(slow_order, GetParam(), poll), viscora::Interrupted);
    EXPECT_GE(asked, 1);
    EXPECT_FALSE(other_thread) << "the poll must only run on the constructing thread";
}

INSTANTIATE_TEST_SUITE_P(Threads, Interruption, ::testing::Values(1, 8));

TEST(InterruptPollFalse, LeavesTheSystemUnchanged) {
    const Viscora polled = sample_mixture(12, 1, [] { return false; });
    const Viscora plain = sample_mixture(12, 1);
    EXPECT_TRUE(identical_matrices(polled.A_matrix, plain.A_matrix));
    EXPECT_EQ(polled.delta_vector, plain.delta_vector);
}

}  // namespace
