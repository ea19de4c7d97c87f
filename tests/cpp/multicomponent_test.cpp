// The K-species systems: at K = 2 the binary tables entry for entry, bit for
// bit; entries independent of the order, the thread count and the extension
// of a smaller system; Onsager's symmetries from full solves of the system
// (velocities and heat fluxes of the solved distribution, no reference
// species in the formulas); physical outputs independent of the reference
// species.
#include <gtest/gtest.h>
#include <mpfr.h>  // mpfr_free_cache2

#include <algorithm>  // std::max
#include <cmath>      // std::sqrt, std::fabs
#include <functional>  // std::function
#include <stdexcept>
#include <string>
#include <vector>

#include "mixture/constants.hpp"
#include "mixture/multicomponent_system.hpp"
#include "mixture/multicomponent_transport.hpp"
#include "mixture/parallel.hpp"
#include "mixture/solve.hpp"
#include "mixture/state.hpp"
#include "mixture/system.hpp"
#include "mixture/viscosity_system.hpp"
#include "test_support.hpp"

namespace {

using viscora::BOLTZMANN_SI;
using viscora::MixtureState;
using viscora::MulticomponentCoefficients;
using viscora::MulticomponentTables;
using viscora::testing::case_name;
using viscora::testing::identical;

// Every state in these tests has this temperature and pressure. The tables of cases give masses
// and diameters as plain multiples of the two units, so mass 10 with diameter 2 becomes 1e-25 and
// 6e-10.
constexpr double T = 300, P = 1e5, unit_mass = 1e-26, unit_sigma = 3e-10;

// A mixture in reduced units: sigma_ik the mean of the two unless given.
struct Mix {
    const char* name;
    std::vector<double> m, sigma, x;
    // The indices are stored as doubles beside the diameter and count species from zero: {0, 1,
    // 1.4} sets the distance of the first and second species to 1.4 units. Mixes that leave the
    // list out keep the means throughout.
    std::vector<std::vector<double>> pairs = {};  // {i, k, sigma_ik}
};

// Turns reduced units into the arguments of the K-species constructor. The means are filled in
// first and the given pairs written over them, so the order of the two loops matters. No collision
// model is passed, so the states carry the constructor's default one.
MixtureState state_of(const Mix& c) {
    const std::size_t K = c.m.size();
    std::vector<double> m;
    std::vector<std::vector<double>> d(K, std::vector<double>(K));
    for (std::size_t i = 0; i < K; ++i) {
        m.push_back(c.m[i] * unit_mass);
        // On the diagonal the mean of a diameter with itself is that diameter. For diameters 1 and
        // 2 the cross entry is 1.5 units, 4.5e-10.
        for (std::size_t k = 0; k < K; ++k) d[i][k] = (c.sigma[i] + c.sigma[k]) / 2 * unit_sigma;
    }
    for (const auto& p : c.pairs) {
        const auto i = static_cast<std::size_t>(p[0]), k = static_cast<std::size_t>(p[1]);
        // Both halves are set together so that the matrix stays symmetric. In the "nonadditive"
        // mix this replaces the mean 1.1 by 1.4.
        d[i][k] = d[k][i] = p[2] * unit_sigma;
    }
    return viscora::multicomponent_state(m, d, c.x, T, P, BOLTZMANN_SI);
}

// ---------------------------------------------------------------- K = 2

struct BinaryCase {
    std::string name;
    Mix mix;
    int N;
};

class AtTwoSpecies : public ::testing::TestWithParam<BinaryCase> {};

// Binary index p (species 1 at p >= 0, species 2 at -p) as the row of the
// K-species layout with reference species 2.
int row_of(const viscora::MulticomponentLayout& L, int p) { return p >= 0 ? L.index(0, p) : L.index(1, -p); }

// Builds the same state's systems through both assemblies and compares them through index maps.
// The reference species is index 1, the second one, because the binary layout has a single row of
// order 0, at p = 0, and that row belongs to the first species.
TEST_P(AtTwoSpecies, TablesAreTheBinaryOnesBitForBit) {
    const BinaryCase& c = GetParam();
    const MixtureState s = state_of(c.mix);
    std::vector<std::vector<double>> d = s.sigmaij;
    const viscora::MixtureState b = viscora::solver_state(s.masses, d, s.mole_fracs, T, P, BOLTZMANN_SI);
    // The two interfaces name a vanishing species differently: the binary one counts from 1 with 0
    // for none, the K-species one from 0 with -1 for none. For x1 = 0 the pair is therefore 1 and
    // 0, otherwise 0 and -1.
    const int binary_vanishing = b.x1 == 0 ? 1 : 0;
    const int divided = binary_vanishing == 1 ? 0 : -1;
    MulticomponentTables tables(s.masses, c.N);
    const auto mine = viscora::multicomponent_diffusion_system(s, c.N, 1, divided, tables);
    const viscora::DiffusionSystem theirs = viscora::accurate_system(b, c.N, binary_vanishing);
    // The binary vectors run over p = -N..N, so the element at offset N is that of p = 0.
    EXPECT_TRUE(identical(mine.delta0, theirs.delta_vector[static_cast<std::size_t>(c.N)]));
    for (int p = -c.N; p <= c.N; ++p)
        for (int q = -c.N; q <= c.N; ++q)
            ASSERT_TRUE(identical(mine.A[static_cast<std::size_t>(row_of(mine.layout, p))]
                                        [static_cast<std::size_t>(row_of(mine.layout, q))],
                                  theirs.A_matrix[static_cast<std::size_t>(p + c.N)][static_cast<std::size_t>(q + c.N)]))
                << "entry (" << p << ", " << q << ")";
    // The viscosity systems have no row of order 0, so at N = 0 there is nothing left to compare.
    if (c.N == 0) return;
    const auto mv = viscora::multicomponent_viscosity_system(s, c.N, divided, tables);
    const viscora::ViscositySystem tv = viscora::viscosity_system(b, c.N, binary_vanishing);
    // Row of a signed binary index in the K-species viscosity layout, where the orders 1..N of the
    // first species come before those of the second. At N = 4, p = 1..4 gives rows 0..3 and p =
    // -1..-4 gives rows 4..7. The map is not valid at p = 0, which the loops below skip.
    const auto vrow = [&](int p) { return static_cast<std::size_t>(p > 0 ? p - 1 : c.N - p - 1); };
    for (int p = -c.N; p <= c.N; ++p)
        for (int q = -c.N; q <= c.N; ++q) {
            if (p == 0 || q == 0) continue;
            ASSERT_TRUE(identical(mv.B[vrow(p)][vrow(q)],
                                  tv.B_matrix[viscora::viscosity_index(p, c.N)][viscora::viscosity_index(q, c.N)]))
                << "viscosity entry (" << p << ", " << q << ")";
        }
    // Only the right-hand sides of order 1 are compared, one for each species.
    EXPECT_TRUE(identical(mv.beta[vrow(1)], tv.beta_vector[viscora::viscosity_index(1, c.N)]));
    EXPECT_TRUE(identical(mv.beta[vrow(-1)], tv.beta_vector[viscora::viscosity_index(-1, c.N)]));
}

// These mixes also feed the comparison of the two state constructors further down. "trace_first"
// is the one with a zero mole fraction, and so the only one that takes the vanishing-species
// branch of the comparison above.
const std::vector<Mix> binary_mixes = {
    {"unequal", {1, 10}, {1, 2}, {0.3, 0.7}},
    {"light_in_heavy", {1, 300}, {1, 1.5}, {0.1, 0.9}},
    {"heavy_first", {40, 4}, {2, 1}, {0.35, 0.65}},
    {"nonadditive", {1, 5}, {1, 1.2}, {0.5, 0.5}, {{0, 1, 1.4}}},
    {"trace_first", {1, 10}, {1, 2}, {0.0, 1.0}},
};

// Crosses each mix with four orders, 20 cases in all. Order 0 covers the diffusion system alone.
// The order is part of the name because the names of one suite must differ.
std::vector<BinaryCase> binary_cases() {
    std::vector<BinaryCase> out;
    for (const Mix& m : binary_mixes)
        for (int N : {0, 1, 4, 11}) out.push_back({std::string(m.name) + "_N" + std::to_string(N), m, N});
    return out;
}
INSTANTIATE_TEST_SUITE_P(Multicomponent, AtTwoSpecies, ::testing::ValuesIn(binary_cases()), case_name<BinaryCase>);

// ---------------------------------------------------------------- assembly

const Mix T1{"T1", {1, 2, 10}, {1, 1, 2}, {0.2, 0.3, 0.5}};
const Mix T2{"T2", {1, 5, 10}, {1, 1.2, 1.7}, {0.4, 0.35, 0.25}};
const Mix T3{"T3", {1, 4, 40}, {1, 0.5, 2}, {0.6, 0.3, 0.1}, {{0, 1, 0.8}, {0, 2, 1.6}, {1, 2, 1.2}}};
// Only one pair departs from the mean, 1.5 instead of 1.75, which mixes both kinds of cross
// diameter in one state.
const Mix K4{"K4", {1, 3, 7, 20}, {1, 1.3, 0.8, 2.2}, {0.15, 0.4, 0.3, 0.15}, {{1, 3, 1.5}}};
// The last species has fraction zero. The full solves below leave this mix out, since they divide
// by each mole fraction.
const Mix trace{"trace", {1, 10, 4}, {1, 2, 1.2}, {0.5, 0.5, 0.0}};

// Entry-by-entry comparison of two square matrices: the inner loop also runs to the number of
// rows. A failed ASSERT leaves only this helper, so the calling test goes on to its next
// comparison.
void expect_same(const std::vector<std::vector<double>>& a, const std::vector<std::vector<double>>& b) {
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i)
        for (std::size_t j = 0; j < a.size(); ++j) ASSERT_TRUE(identical(a[i][j], b[i][j])) << i << ", " << j;
}

class Assembly : public ::testing::TestWithParam<Mix> {};

// Builds order 9 directly on one thread, order 5 on three threads from its own tables, and order 9
// once more as an extension of the order 5 system. The two large systems must agree, and cutting
// the large one back to order 5 must give the small one. Viscosity goes through the same three
// steps.
TEST_P(Assembly, EntriesDoNotDependOnOrderThreadsOrExtension) {
    const MixtureState s = state_of(GetParam());
    const int r = viscora::reference_species(s);
    const std::vector<int> v = viscora::vanishing_species(s);
    // The assembly takes one vanishing species at most, by index, or -1 when every fraction is
    // positive. The "trace" mix is there to reach the first case.
    const int divided = v.empty() ? -1 : v.front();
    MulticomponentTables big(s.masses, 9), small(s.masses, 5);
    const auto fresh = viscora::multicomponent_diffusion_system(s, 9, r, divided, big, nullptr, {}, 1);
    const auto low = viscora::multicomponent_diffusion_system(s, 5, r, divided, small, nullptr, {}, 3);
    // Passing the smaller system makes this an extension of it. It can only match the direct build
    // if the entries taken over or added are the ones a build from nothing produces.
    const auto grown = viscora::multicomponent_diffusion_system(s, 9, r, divided, big, &low, {}, 3);
    expect_same(fresh.A, grown.A);
    expect_same(viscora::leading_block(fresh, 5).A, low.A);
    const auto vfresh = viscora::multicomponent_viscosity_system(s, 9, divided, big, nullptr, {}, 1);
    const auto vlow = viscora::multicomponent_viscosity_system(s, 5, divided, small, nullptr, {}, 3);
    const auto vgrown = viscora::multicomponent_viscosity_system(s, 9, divided, big, &vlow, {}, 3);
    expect_same(vfresh.B, vgrown.B);
    expect_same(viscora::leading_block(vfresh, 5).B, vlow.B);
    for (std::size_t k = 0; k < vlow.beta.size(); ++k)
        EXPECT_TRUE(identical(viscora::leading_block(vfresh, 5).beta[k], vlow.beta[k]));
}

// Three mismatches, each with the other conditions met so that only one thing can be the cause:
// tables of other masses, an order above that of the tables, and a previous system with another
// reference species.
TEST_P(Assembly, RefusesTablesOfOtherMassesAndForeignPreviousSystems) {
    const MixtureState s = state_of(GetParam());
    std::vector<double> other = s.masses;
    other[0] *= 2;
    // Both tables reach order 3, so the request for order 2 from the first fails on its masses and
    // not on its order.
    MulticomponentTables wrong(other, 3), right(s.masses, 3);
    EXPECT_THROW(viscora::multicomponent_diffusion_system(s, 2, 1, -1, wrong), std::invalid_argument);
    // The masses agree here, but the tables end at order 3 and order 4 is asked for.
    EXPECT_THROW(viscora::multicomponent_diffusion_system(s, 4, 1, -1, right), std::invalid_argument);
    const auto low = viscora::multicomponent_diffusion_system(s, 2, 1, -1, right);
    // Order 3 is within the tables. The previous system was built with reference species 1 and is
    // offered for reference species 0, whose layout leaves out a different row.
    EXPECT_THROW(viscora::multicomponent_diffusion_system(s, 3, 0, -1, right, &low), std::invalid_argument);
}

// The masses and the order fit in each case, which leaves the collision model as the only
// difference between the tables and the state.
TEST_P(Assembly, RefusesTablesOfAnotherModel) {
    const MixtureState s = state_of(GetParam());
    const std::size_t K = s.masses.size();
    viscora::CollisionModel hard;
    hard.kind = viscora::CollisionKind::variable_hard_spheres;
    hard.pairs.assign(K, std::vector<viscora::PairModel>(K));
    // A single pair that differs is enough for a refusal. Both mirrored entries are changed to
    // keep the matrix symmetric.
    hard.pairs[0][K - 1] = hard.pairs[K - 1][0] = {0.7, 1.0, 0.0};
    MulticomponentTables other(s.masses, 2, hard);
    EXPECT_THROW(viscora::multicomponent_diffusion_system(s, 2, 1, -1, other), std::invalid_argument);
    EXPECT_THROW(viscora::multicomponent_viscosity_system(s, 2, -1, other), std::invalid_argument);
    // Pairs of omega 1/2 and alpha 1 are rigid spheres: the same tables serve.
    hard.pairs[0][K - 1] = hard.pairs[K - 1][0] = {};
    // The kind of the model still says variable hard spheres here. Acceptance therefore has to
    // rest on the pairs' values, not on comparing the kinds.
    MulticomponentTables same(s.masses, 2, hard);
    EXPECT_NO_THROW(viscora::multicomponent_viscosity_system(s, 2, -1, same));
}

INSTANTIATE_TEST_SUITE_P(Multicomponent, Assembly, ::testing::Values(T1, T3, K4, trace),
                         [](const ::testing::TestParamInfo<Mix>& i) { return std::string(i.param.name); });

// One set of tables may serve states on several threads from the start, as
// the binary tables do: each thread's systems are those of fresh tables.
TEST(MulticomponentTables, MayBeSharedBetweenThreadsUnfilled) {
    // Only the mole fractions differ between these states. One set of tables can serve them all
    // because their masses, model and order are the same.
    std::vector<MixtureState> states;
    for (const std::vector<double>& x : std::vector<std::vector<double>>{
             {0.2, 0.3, 0.5}, {0.6, 0.3, 0.1}, {0.1, 0.1, 0.8}, {0.45, 0.1, 0.45}})
        states.push_back(state_of(Mix{"", T1.m, T1.sigma, x}));
    const int N = 5;
    // Nothing is assembled from these tables before the threads start, so the first requests for
    // their contents come from several threads at once.
    MulticomponentTables shared(states[0].masses, N);
    std::vector<viscora::MulticomponentDiffusionSystem> d(states.size());
    std::vector<viscora::MulticomponentViscositySystem> v(states.size());
    // Each iteration writes only its own slots of d and v, which were sized beforehand, so the
    // results need no lock and the tables are all that the threads share. The assemblies inside
    // ask for one thread each, leaving the outer loop as the only source of parallel work.
    viscora::parallel_for_interruptible(static_cast<long>(states.size()), 4, {}, [&](long e, int) {
        const auto k = static_cast<std::size_t>(e);
        d[k] = viscora::multicomponent_diffusion_system(states[k], N, viscora::reference_species(states[k]), -1,
                                                        shared, nullptr, {}, 1);
        v[k] = viscora::multicomponent_viscosity_system(states[k], N, -1, shared, nullptr, {}, 1);
        mpfr_free_cache2(MPFR_FREE_LOCAL_CACHE);  // the pool thread's own constants (see solve_test.cpp)
    });
    for (std::size_t k = 0; k < states.size(); ++k) {
        MulticomponentTables own(states[k].masses, N);
        expect_same(d[k].A, viscora::multicomponent_diffusion_system(states[k], N, viscora::reference_species(states[k]),
                                                                     -1, own).A);
        expect_same(v[k].B, viscora::multicomponent_viscosity_system(states[k], N, -1, own).B);
    }
}

// ---------------------------------------------------------------- the solve path

viscora::Request at_order(int N) {
    viscora::Request r;
    r.order = N;
    return r;
}

// Bitwise comparison of two sets of coefficients through pointers to members. There are two loops
// because a braced list of pointers must have one type, and the vector fields and the scalar
// fields differ in theirs.
void expect_same(const MulticomponentCoefficients& a, const MulticomponentCoefficients& b) {
    ASSERT_EQ(a.order, b.order);
    for (auto field : {&MulticomponentCoefficients::maxwell_stefan, &MulticomponentCoefficients::diffusion_matrix,
                       &MulticomponentCoefficients::multicomponent_diffusion,
                       &MulticomponentCoefficients::thermal_diffusion_ratios,
                       &MulticomponentCoefficients::thermal_diffusion}) {
        // The sizes must agree before the elements are indexed, hence ASSERT here and EXPECT for
        // the values.
        ASSERT_EQ((a.*field).size(), (b.*field).size());
        for (std::size_t k = 0; k < (a.*field).size(); ++k) EXPECT_TRUE(identical((a.*field)[k], (b.*field)[k])) << k;
    }
    for (auto field : {&MulticomponentCoefficients::thermal_conductivity,
                       &MulticomponentCoefficients::thermal_conductivity_zero_forces,
                       &MulticomponentCoefficients::viscosity})
        EXPECT_TRUE(identical(a.*field, b.*field));
}

// The facade's K-species solve is the coefficients of the state's own
// systems, and each state of a sweep (other masses, a trace species, four
// species) its single solve, bit for bit.
TEST(Solve, KSpeciesStatesTakeTheOneSolvePath) {
    // Neighbouring states differ in their masses or in the number of species, and the last one
    // returns to the masses of the first with other fractions. The sweep thus has to pair each
    // state with matching tables even when equal masses are not adjacent.
    const std::vector<MixtureState> states = {state_of(T1), state_of(trace), state_of(T2), state_of(K4),
                                                     state_of(Mix{"", T1.m, T1.sigma, {0.5, 0.3, 0.2}})};
    const int N = 4;
    const MixtureState& s = states[0];
    MulticomponentTables tables(s.masses, N);
    const auto d = viscora::multicomponent_diffusion_system(s, N, viscora::reference_species(s), -1, tables);
    const auto v = viscora::multicomponent_viscosity_system(s, N, -1, tables);
    // The first state has no vanishing species, so the direct assembly above may pass -1 and must
    // then reproduce what the solver chooses by itself.
    expect_same(viscora::multicomponent_solve(s, at_order(N)).values,
                viscora::multicomponent_coefficients(s, d, &v, BOLTZMANN_SI));
    viscora::Request r = at_order(N);
    r.threads = 3;
    const std::vector<viscora::MulticomponentSolution> got = viscora::multicomponent_sweep(states, r);
    ASSERT_EQ(got.size(), states.size());
    for (std::size_t k = 0; k < states.size(); ++k) {
        // The request sets only an order and a thread count. Without a convergence request, no
        // accuracy is expected beside the values.
        EXPECT_FALSE(got[k].accuracy);
        expect_same(got[k].values, viscora::multicomponent_solve(states[k], at_order(N)).values);
    }
}

struct RefusedCase {
    std::string name;
    Mix mix;
    viscora::Request request;
    std::string named;  // in the message
};

// Changes a copy of a request and returns it, so that a case can be written as one expression. The
// parameter is a plain function pointer, which accepts lambdas without captures only.
viscora::Request changed(viscora::Request r, void (*change)(viscora::Request&)) {
    change(r);
    return r;
}

class RefusedSolve : public ::testing::TestWithParam<RefusedCase> {};

// A refusal counts only if its message contains the given text, so an error thrown for some other
// reason does not pass. FAIL returns from the test and does not throw, so an accepted request
// never reaches the handler.
TEST_P(RefusedSolve, NamesWhatIsWrong) {
    try {
        viscora::multicomponent_solve(state_of(GetParam().mix), GetParam().request);
        FAIL() << "accepted";
    } catch (const std::logic_error& e) {
        EXPECT_NE(std::string(e.what()).find(GetParam().named), std::string::npos) << e.what();
    }
}

const Mix twice_trace{"twice_trace", {1, 10, 4}, {1, 2, 1.2}, {1.0, 0.0, 0.0}};
std::vector<double> ones(int K) { return std::vector<double>(static_cast<std::size_t>(K), 1.0); }
// Twelve equal species make the unknowns grow quickly. With one row for each species and order,
// less the reference species' order 0, order 400 would need 12 x 401 - 1 = 4811 of them for
// diffusion. One case below asks for that order directly, another starts at order 1 and names 400
// only as the highest order of its convergence search.
const Mix twelve{"twelve", ones(12), ones(12), std::vector<double>(12, 1.0 / 12)};

INSTANTIATE_TEST_SUITE_P(
    Multicomponent, RefusedSolve,
    ::testing::Values(
        RefusedCase{"DesignPrecision", T1,
                    changed(at_order(2), [](viscora::Request& r) { r.precision = viscora::Precision::design; }),
                    "accurate"},
        RefusedCase{"TwoVanishingSpecies", twice_trace, at_order(2), "mole_fractions"},
        RefusedCase{"OrderAboveTheUnknownsLimit", twelve, at_order(400), "for 12 species"},
        RefusedCase{"MaxOrderAboveTheUnknownsLimit", twelve,
                    changed(at_order(1), [](viscora::Request& r) { r.convergence = viscora::Convergence{1e-8, 400}; }),
                    "max_order"},
        RefusedCase{"NegativeOrder", T1, at_order(-1), "max_size"},
        RefusedCase{"NoField", T1, changed(at_order(2), [](viscora::Request& r) { r.fields.reset(); }), "fields"}),
    case_name<RefusedCase>);

// One state of two species feeds the binary and the K-species systems alike:
// the K-species constructor forms every field the binary solvers' does, bit
// for bit.
class OneStateOfTwoSpecies : public ::testing::TestWithParam<Mix> {};

// The second state is built from the masses, diameters and fractions held by the first, already
// scaled, so both constructors start from the same doubles and any difference comes from the
// fields they derive.
TEST_P(OneStateOfTwoSpecies, IsTheSameFromEitherConstructor) {
    const MixtureState k = state_of(GetParam());
    const MixtureState b = viscora::solver_state(k.masses, k.sigmaij, k.mole_fracs, T, P, BOLTZMANN_SI);
    EXPECT_EQ(b.masses, k.masses);
    EXPECT_EQ(b.sigmaij, k.sigmaij);
    EXPECT_EQ(b.sigma, k.sigma);
    EXPECT_EQ(b.mole_fracs, k.mole_fracs);
    EXPECT_EQ(b.M, k.M);
    EXPECT_EQ(b.species(), 2);
    for (auto field : {&MixtureState::T, &MixtureState::boltzmann, &MixtureState::n, &MixtureState::m0,
                       &MixtureState::mean_mass, &MixtureState::M1, &MixtureState::M2, &MixtureState::x1,
                       &MixtureState::x2, &MixtureState::sigma1, &MixtureState::sigma2, &MixtureState::sigma12})
        EXPECT_TRUE(identical(b.*field, k.*field));
    // The mixture's mass fractions of two species are the pair's.
    EXPECT_EQ(k.M, (std::vector<double>{k.M1, k.M2}));
}

// Each solver takes the state of either constructor and gives the same
// values bit for bit.
TEST_P(OneStateOfTwoSpecies, FeedsTheBinaryAndTheMulticomponentSolvers) {
    // The unqualified call is the helper above, which takes a Mix. The qualified one on the next
    // line is the library's constructor, which takes the precision as an argument.
    const MixtureState k = state_of(GetParam());
    const MixtureState b = viscora::state_of(k.masses, k.sigmaij, k.mole_fracs, T, P, viscora::Precision::accurate);
    const viscora::Request r = at_order(3);
    const viscora::FieldValues binary_of_k = viscora::solve(k, r).values, binary_of_b = viscora::solve(b, r).values;
    // Going through the library's own table of fields compares every row it lists, without a
    // second list to maintain here.
    for (const viscora::FieldRow& row : viscora::field_table)
        EXPECT_TRUE(identical(binary_of_k[row.field], binary_of_b[row.field])) << row.name;
    expect_same(viscora::multicomponent_solve(b, r).values, viscora::multicomponent_solve(k, r).values);
}

INSTANTIATE_TEST_SUITE_P(Multicomponent, OneStateOfTwoSpecies, ::testing::ValuesIn(binary_mixes), case_name<Mix>);

// A solver refuses a state it has no systems for, naming it: the binary
// solvers one of three species, the K-species ones a state of the design's
// rules with more masses than diameter rows; and a solver state refuses a
// model of another species count, naming the diameters.
struct MisfitCase {
    std::string name;
    // The call is stored and run only inside the test's try block. Calling it while the table of
    // cases is being built would throw outside any test.
    std::function<void()> call;
    std::string named;  // in the message
};

class MisfitState : public ::testing::TestWithParam<MisfitCase> {};

TEST_P(MisfitState, IsRefusedNamingIt) {
    try {
        GetParam().call();
        FAIL() << "accepted";
    } catch (const std::invalid_argument& e) {
        EXPECT_NE(std::string(e.what()).find(GetParam().named), std::string::npos) << e.what();
    }
}

const std::vector<std::vector<double>> unit_pairs = {{unit_sigma, unit_sigma}, {unit_sigma, unit_sigma}};

// Every pair keeps its default values, since the cases that use this model depend only on the size
// of its matrix.
viscora::CollisionModel hard_spheres_of(std::size_t K) {
    viscora::CollisionModel m;
    m.kind = viscora::CollisionKind::variable_hard_spheres;
    m.pairs.assign(K, std::vector<viscora::PairModel>(K));
    return m;
}

INSTANTIATE_TEST_SUITE_P(
    Multicomponent, MisfitState,
    ::testing::Values(
        MisfitCase{"TernaryToTheBinarySolver", [] { viscora::solve(state_of(T1), at_order(2)); },
                   "state: the binary systems take two species"},
        MisfitCase{"DesignRulesToTheMulticomponentSolver",
                   [] {
                       // Three masses are given against a 2 x 2 diameter matrix and two fractions,
                       // the mismatch the message has to name.
                       viscora::multicomponent_solve(
                           viscora::mixture_state({unit_mass, 2 * unit_mass, 3 * unit_mass}, unit_pairs, {0.5, 0.5},
                                                  T, P, BOLTZMANN_SI),
                           at_order(2));
                   },
                   "state: not one mass"},
        MisfitCase{"ModelOfThreeSpeciesToABinaryState",
                   [] {
                       viscora::state_of({unit_mass, 2 * unit_mass}, unit_pairs, {0.5, 0.5}, T, P,
                                         viscora::Precision::accurate, hard_spheres_of(3));
                   },
                   "diameters: the model's pair matrices must be 2 x 2"},
        MisfitCase{"ModelOfTwoSpeciesToATernaryState",
                   [] {
                       // The values of a valid three-species state are passed on unchanged, so the
                       // 2 x 2 model is the only argument that does not fit.
                       const MixtureState s = state_of(T1);
                       viscora::multicomponent_state(s.masses, s.sigmaij, s.mole_fracs, T, P, BOLTZMANN_SI,
                                                     hard_spheres_of(2));
                   },
                   "diameters: the model's pair matrices must be 3 x 3"}),
    case_name<MisfitCase>);

// ---------------------------------------------------------------- full solves

// Solves a x = b (columns of b) by Gaussian elimination with partial
// pivoting in long double: an independent solver for the full system.
std::vector<std::vector<long double>> full_solve(const std::vector<std::vector<double>>& A,
                                                 std::vector<std::vector<long double>> b) {
    // The matrix must be square and nonsingular. b is taken by value, overwritten column by column
    // and returned as the solution. Example: for rows (0, 2) and (1, 1) with b = (4, 3), pivoting
    // swaps the rows, back substitution gives 4 / 2 = 2 for the second unknown and then 3 - 2 = 1
    // for the first.
    const std::size_t n = A.size(), m = b.empty() ? 0 : b[0].size();
    std::vector<std::vector<long double>> a(n, std::vector<long double>(n));
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j < n; ++j) a[i][j] = A[i][j];
    for (std::size_t c = 0; c < n; ++c) {
        std::size_t p = c;
        for (std::size_t r = c + 1; r < n; ++r)
            if (std::fabs(a[r][c]) > std::fabs(a[p][c])) p = r;
        // The right-hand sides move together with the matrix rows, otherwise each equation would
        // lose its own b.
        std::swap(a[c], a[p]);
        std::swap(b[c], b[p]);
        for (std::size_t r = c + 1; r < n; ++r) {
            const long double f = a[r][c] / a[c][c];
            for (std::size_t j = c; j < n; ++j) a[r][j] -= f * a[c][j];
            for (std::size_t j = 0; j < m; ++j) b[r][j] -= f * b[c][j];
        }
    }
    // The index is unsigned, so it is tested before it is decremented: for n = 3 the body sees 2,
    // 1, 0 and the loop ends without relying on a negative value.
    for (std::size_t r = n; r-- > 0;)
        for (std::size_t j = 0; j < m; ++j) {
            long double v = b[r][j];
            // The rows below r already hold final solutions in b, so their contributions can be
            // subtracted directly.
            for (std::size_t c = r + 1; c < n; ++c) v -= a[r][c] * b[c][j];
            b[r][j] = v / a[r][r];
        }
    return b;
}

// The inverse of a small matrix, by the same elimination.
std::vector<std::vector<long double>> inverse(const std::vector<std::vector<long double>>& f) {
    const std::size_t K = f.size();
    std::vector<std::vector<double>> a(K, std::vector<double>(K));
    std::vector<std::vector<long double>> e(K, std::vector<long double>(K, 0.0L));
    for (std::size_t i = 0; i < K; ++i) {
        e[i][i] = 1;
        for (std::size_t j = 0; j < K; ++j) a[i][j] = static_cast<double>(f[i][j]);
    }
    return full_solve(a, e);
}

struct SolveCase {
    std::string name;
    Mix mix;
    int N;
};

class FullSolves : public ::testing::TestWithParam<SolveCase> {};

// The Fick matrix from the velocities of the K - 1 diffusion solutions and
// D y = 0; its thermal column from the velocities of the thermal solution;
// the Dufour coefficients from the heat fluxes of the diffusion solutions.
TEST_P(FullSolves, OnsagerSymmetriesHoldWithoutBeingImposed) {
    // One elimination solves for all driving forces at once, and the transport coefficients are
    // then formed from that solution by hand. Nothing is symmetrised on the way, so the symmetry
    // checks test the assembled system, and the later comparisons test the library's own formulas
    // against an independent route.
    const SolveCase& c = GetParam();
    const MixtureState s = state_of(c.mix);
    const int K = s.species(), N = c.N, r = viscora::reference_species(s);
    const auto Ks = static_cast<std::size_t>(K);
    MulticomponentTables tables(s.masses, N);
    const auto sys = viscora::multicomponent_diffusion_system(s, N, r, -1, tables);
    const auto& L = sys.layout;
    const auto n = static_cast<std::size_t>(L.size());
    // Right-hand sides: delta0 at (j, 0) for each j != r (d_j = 1, d_r = -1), and the thermal one.
    std::vector<std::vector<long double>> b(n, std::vector<long double>(Ks, 0.0L));
    // Maps a column of b to the species that its force acts on. With K = 3 and reference species 2
    // the list is {0, 1}, and column 2 is left for the thermal solution.
    std::vector<int> forces;
    for (int j = 0; j < K; ++j)
        if (j != r) forces.push_back(j);
    for (std::size_t f = 0; f < forces.size(); ++f) b[static_cast<std::size_t>(L.index(forces[f], 0))][f] = sys.delta0;
    // Every species has a row of order 1, the reference species included, so this loop skips none.
    // It needs N of at least 1, which all the cases give.
    for (int i = 0; i < K; ++i)
        b[static_cast<std::size_t>(L.index(i, 1))][Ks - 1] =
            -2.5L * s.x(i) * sys.delta0 / std::sqrt(static_cast<long double>(s.Mmix(i)));
    const auto u = full_solve(sys.A, b);

    std::vector<long double> y(Ks);
    // Mass fractions, which add up to 1. The velocities and the matrix F below both depend on that
    // sum.
    for (std::size_t i = 0; i < Ks; ++i) y[i] = s.x(static_cast<int>(i)) * s.m(static_cast<int>(i)) / s.mean_mass;
    const long double v0 = std::sqrt(2.0L * BOLTZMANN_SI * s.T / s.m0);
    // V_i = -(1/2) v0 (u_(i,0) - sum_k y_k u_(k,0)), u_(r,0) = 0.
    const auto velocities = [&](std::size_t column) {
        std::vector<long double> order0(Ks, 0.0L), V(Ks);
        long double mean = 0;
        for (int i = 0; i < K; ++i)
            if (i != r) order0[static_cast<std::size_t>(i)] = u[static_cast<std::size_t>(L.index(i, 0))][column];
        for (std::size_t i = 0; i < Ks; ++i) mean += y[i] * order0[i];
        for (std::size_t i = 0; i < Ks; ++i) V[i] = -0.5L * v0 * (order0[i] - mean);
        return V;
    };
    // D F = [-V | 0] with F = [e_j - e_r | y].
    std::vector<std::vector<long double>> F(Ks, std::vector<long double>(Ks, 0.0L)), rhs = F;
    for (std::size_t f = 0; f < forces.size(); ++f) {
        F[static_cast<std::size_t>(forces[f])][f] = 1;
        F[static_cast<std::size_t>(r)][f] = -1;
        const auto V = velocities(f);
        for (std::size_t i = 0; i < Ks; ++i) rhs[i][f] = -V[i];
    }
    for (std::size_t i = 0; i < Ks; ++i) F[i][Ks - 1] = y[i];
    const auto Finv = inverse(F);
    std::vector<std::vector<long double>> D(Ks, std::vector<long double>(Ks, 0.0L));
    long double largest = 0;
    for (std::size_t i = 0; i < Ks; ++i)
        for (std::size_t j = 0; j < Ks; ++j) {
            // D = rhs F^-1, accumulated from zero. The largest entry is recorded as the scale for
            // the tolerances, because a small entry carries rounding errors of the size of the
            // large ones.
            for (std::size_t k = 0; k < Ks; ++k) D[i][j] += rhs[i][k] * Finv[k][j];
            largest = std::max(largest, std::fabs(D[i][j]));
        }
    for (std::size_t i = 0; i < Ks; ++i)
        for (std::size_t j = 0; j < i; ++j)
            EXPECT_LE(std::fabs(D[i][j] - D[j][i]), 1e-13L * largest) << "Fick (" << i << ", " << j << ")";

    // The null pointer stands for the viscosity system, which none of the diffusion and thermal
    // comparisons below needs.
    const MulticomponentCoefficients coeff = viscora::multicomponent_coefficients(s, sys, nullptr, BOLTZMANN_SI);
    for (std::size_t i = 0; i < Ks; ++i)
        for (std::size_t j = 0; j < Ks; ++j)
            EXPECT_NEAR(static_cast<double>(D[i][j]), coeff.diffusion_matrix[i * Ks + j],
                        static_cast<double>(1e-12L * largest));

    // Thermal velocities per grad ln T: V = -DtT; the Dufour coefficients from
    // the heat fluxes, -(DtT_j - DtT_r) = (5/4) v0 sum_i x_i M_i^(-1/2) u^(j)_(i,1).
    const auto VT = velocities(Ks - 1);
    long double thermal_scale = 0;
    for (std::size_t i = 0; i < Ks; ++i) thermal_scale = std::max(thermal_scale, std::fabs(VT[i]));
    // Onsager's relation links two different solutions: the heat flux in the column of force j on
    // one side, the velocities in the thermal column on the other. Only differences from the
    // reference species can be compared, since force j acts on that pair.
    for (std::size_t f = 0; f < forces.size(); ++f) {
        long double heat = 0;
        for (int i = 0; i < K; ++i)
            heat += s.x(i) / std::sqrt(static_cast<long double>(s.Mmix(i))) *
                    u[static_cast<std::size_t>(L.index(i, 1))][f];
        const long double dufour = -1.25L * v0 * heat;  // DtT_j - DtT_r
        const auto j = static_cast<std::size_t>(forces[f]), rr = static_cast<std::size_t>(r);
        EXPECT_NEAR(static_cast<double>(dufour), static_cast<double>(-VT[j] + VT[rr]),
                    static_cast<double>(1e-13L * thermal_scale))
            << "Dufour of force " << j;
    }
    for (std::size_t i = 0; i < Ks; ++i) {
        // The library's coefficient is a mass flux, so it is divided by the species' mass density
        // n x_i m_i to be compared with a velocity. This requires a positive mole fraction.
        const double DtT = coeff.thermal_diffusion[i] / (s.n * s.x(static_cast<int>(i)) * s.m(static_cast<int>(i)));
        EXPECT_NEAR(DtT, static_cast<double>(-VT[i]), static_cast<double>(1e-12L * thermal_scale));
    }
}

std::vector<SolveCase> solve_cases() {
    std::vector<SolveCase> out;
    for (const Mix& m : {T1, T2, T3, K4})
        for (int N : {1, 4, 8}) out.push_back({std::string(m.name) + "_N" + std::to_string(N), m, N});
    return out;
}
INSTANTIATE_TEST_SUITE_P(Multicomponent, FullSolves, ::testing::ValuesIn(solve_cases()), case_name<SolveCase>);

// ---------------------------------------------------------------- the reference species

class ReferenceSpecies : public ::testing::TestWithParam<SolveCase> {};

// Solves the same state once with each species as the reference and compares the results with
// those for the state's own choice. Agreement is to rounding and not bitwise, because each choice
// gives a different linear system.
TEST_P(ReferenceSpecies, PhysicalOutputsDoNotDependOnIt) {
    const SolveCase& c = GetParam();
    const MixtureState s = state_of(c.mix);
    MulticomponentTables tables(s.masses, c.N);
    // The viscosity assembly takes no reference species, so one system serves every pass. For the
    // same reason the viscosity is not among the values compared below.
    const auto v = viscora::multicomponent_viscosity_system(s, c.N, -1, tables);
    std::vector<MulticomponentCoefficients> by_reference;
    for (int r = 0; r < s.species(); ++r)
        by_reference.push_back(viscora::multicomponent_coefficients(
            s, viscora::multicomponent_diffusion_system(s, c.N, r, -1, tables), &v, BOLTZMANN_SI));
    const MulticomponentCoefficients& a = by_reference[static_cast<std::size_t>(viscora::reference_species(s))];
    // Compares relative to the largest finite entry of the first vector. Entries that are not
    // finite there are skipped, both in the scale and in the comparison, since one of them would
    // make the tolerance meaningless.
    const auto close = [](const std::vector<double>& x, const std::vector<double>& y, const char* what) {
        double scale = 0;
        for (double e : x)
            if (std::isfinite(e)) scale = std::max(scale, std::fabs(e));
        for (std::size_t k = 0; k < x.size(); ++k)
            if (std::isfinite(x[k])) {
                EXPECT_NEAR(x[k], y[k], 1e-12 * scale) << what << " " << k;
            }
    };
    for (const MulticomponentCoefficients& b : by_reference) {
        close(a.maxwell_stefan, b.maxwell_stefan, "maxwell_stefan");
        close(a.diffusion_matrix, b.diffusion_matrix, "diffusion_matrix");
        close(a.multicomponent_diffusion, b.multicomponent_diffusion, "multicomponent_diffusion");
        close(a.thermal_diffusion_ratios, b.thermal_diffusion_ratios, "thermal_diffusion_ratios");
        close(a.thermal_diffusion, b.thermal_diffusion, "thermal_diffusion");
        EXPECT_NEAR(a.thermal_conductivity, b.thermal_conductivity, 1e-13 * a.thermal_conductivity);
        EXPECT_NEAR(a.thermal_conductivity_zero_forces, b.thermal_conductivity_zero_forces,
                    1e-13 * a.thermal_conductivity_zero_forces);
    }
}

// Every fraction in these mixes is positive, so each species can take its turn as the reference
// with no vanishing species declared.
std::vector<SolveCase> reference_cases() {
    std::vector<SolveCase> out;
    for (const Mix& m : {T1, T2, T3, K4})
        for (int N : {1, 6}) out.push_back({std::string(m.name) + "_N" + std::to_string(N), m, N});
    return out;
}
INSTANTIATE_TEST_SUITE_P(Multicomponent, ReferenceSpecies, ::testing::ValuesIn(reference_cases()),
                         case_name<SolveCase>);

}  // namespace
