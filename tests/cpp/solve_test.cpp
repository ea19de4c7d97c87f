// The solve path's seams, each on its own: the ladder of highest orders and
// the convergence loop on synthetic sequences, the thermal conductivity's
// reduced solve against the full solution, the divided solve, and the
// facade's request, fields and sweep.
#include <gtest/gtest.h>
#include <mpfr.h>  // mpfr_free_cache2

#include <cmath>      // std::fabs, std::sqrt, std::ldexp, std::exp, std::sin, std::isnan
#include <limits>
#include <mutex>  // std::mutex, std::lock_guard
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "mixture/constants.hpp"
#include "mixture/convergence.hpp"
#include "mixture/fields.hpp"
#include "mixture/parallel.hpp"
#include "mixture/solve.hpp"
#include "mixture/system.hpp"
#include "mixture/transport.hpp"
#include "test_support.hpp"

namespace {

using viscora::Field;
using viscora::FieldSet;
using viscora::Precision;
using viscora::Request;
using viscora::testing::case_name;
using viscora::testing::identical;


// ------------------------------------------------------------ the ladder

TEST(HighestOrders, AreSqrt2ApartUpToMaxOrder) {
    EXPECT_EQ(viscora::highest_orders(400), (std::vector<int>{24, 34, 48, 68, 96, 136, 192, 272, 384, 400}));
    EXPECT_EQ(viscora::highest_orders(24), (std::vector<int>{24}));
    EXPECT_EQ(viscora::highest_orders(10), (std::vector<int>{10}));
}

// The loop on synthetic components, each L + A exp(-c sqrt N): a fast one,
// alone in its system, which freezes, and in the other system a slow one, one
// zero by symmetry (sampled as noise) and one whose samples are not finite.
struct Synthetic {
    std::vector<int> extended_frozen;  // the highest orders extended with the freezing part frozen
    std::vector<int> sampled_frozen;   // the orders sampled while frozen
};

viscora::ConvergenceProblem synthetic(Synthetic& seen, std::mutex& lock) {
    viscora::ConvergenceProblem p;
    p.components = 4;
    p.groups = 2;
    p.group = {0, 1, 1, 1};
    p.extend = [&seen](int highest, const std::vector<char>& system_frozen) {
        if (system_frozen[0]) seen.extended_frozen.push_back(highest);
    };
    p.sample = [&seen, &lock](int n, const std::vector<char>& system_frozen) {
        const bool frozen = system_frozen[0] != 0;
        const double r = std::sqrt(static_cast<double>(n));
        if (frozen) {
            const std::lock_guard<std::mutex> hold(lock);
            seen.sampled_frozen.push_back(n);
        }
        return std::vector<double>{frozen ? std::nan("") : 1 + std::exp(-2.0 * r), 2 + 3 * std::exp(-0.8 * r),
                                   1e-3 * std::sin(n), std::numeric_limits<double>::infinity()};
    };
    p.scales = [](const std::vector<double>&) { return std::vector<double>(4, 0.0); };
    p.floors = [](const std::vector<double>&, const std::vector<double>&) { return std::vector<double>(4, 0.0); };
    p.wanted = {1, 1, 1, 1};
    p.vanishes = {0, 0, 1, 0};
    return p;
}

TEST(Converge, MeetsTheToleranceFreezingWhatMetItFirst) {
    Synthetic seen;
    std::mutex lock;
    const viscora::ConvergedComponents c = viscora::converge(synthetic(seen, lock), 1e-9, 400, {}, 1);
    EXPECT_TRUE(c.met);
    EXPECT_LE(c.reached, 1e-9);
    // The stated errors bound the true ones.
    EXPECT_LE(std::fabs(c.values[0] - 1), c.errors[0] * 1);
    EXPECT_LE(std::fabs(c.values[1] - 2), c.errors[1] * 2);
    EXPECT_EQ(c.values[2], 0.0);
    EXPECT_EQ(c.errors[2], 0.0);
    EXPECT_TRUE(std::isnan(c.errors[3]));
    // The fast component met rtol on the first rung and froze: the later
    // rungs extend with it frozen, and its frozen samples are not read.
    ASSERT_FALSE(seen.extended_frozen.empty());
    EXPECT_EQ(seen.extended_frozen.back(), c.order);
    EXPECT_FALSE(seen.sampled_frozen.empty());
}

TEST(Converge, StopsAtMaxOrderShortOfTheTolerance) {
    Synthetic seen;
    std::mutex lock;
    const viscora::ConvergedComponents c = viscora::converge(synthetic(seen, lock), 1e-14, 34, {}, 1);
    EXPECT_FALSE(c.met);
    EXPECT_EQ(c.order, 34);
    EXPECT_GT(c.reached, 1e-14);
    EXPECT_LE(std::fabs(c.values[1] - 2), c.errors[1] * 2);
}

// ------------------------------------------------------------ transport

viscora::MixtureState state_at(double x1, std::vector<double> masses = {6.64e-27, 6.63e-26}) {
    return viscora::state_of(std::move(masses), {{2.18e-10, 2.91e-10}, {2.91e-10, 3.64e-10}}, {x1, 1 - x1}, 300,
                             1e5, Precision::accurate);
}

// A x = b by Gaussian elimination with partial pivoting in long double: an
// oracle independent of the solver's scaled LU.
std::vector<long double> solved(std::vector<std::vector<double>> rows, std::vector<long double> b) {
    const std::size_t n = b.size();
    std::vector<std::vector<long double>> a(n, std::vector<long double>(n));
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j < n; ++j) a[i][j] = rows[i][j];
    for (std::size_t k = 0; k < n; ++k) {
        std::size_t pivot = k;
        for (std::size_t i = k + 1; i < n; ++i)
            if (std::fabs(a[i][k]) > std::fabs(a[pivot][k])) pivot = i;
        std::swap(a[k], a[pivot]);
        std::swap(b[k], b[pivot]);
        for (std::size_t i = k + 1; i < n; ++i) {
            const long double m = a[i][k] / a[k][k];
            for (std::size_t j = k; j < n; ++j) a[i][j] -= m * a[k][j];
            b[i] -= m * b[k];
        }
    }
    std::vector<long double> x(n);
    for (std::size_t k = n; k-- > 0;) {
        long double s = b[k];
        for (std::size_t j = k + 1; j < n; ++j) s -= a[k][j] * x[j];
        x[k] = s / a[k][k];
    }
    return x;
}

// lambda from the system without row and column 0 is lambda' of the full
// thermal solution minus its correction 1/2 k_B n v a_0^2 / d_0 (the Schur
// complement of a_00); and D12, D_T and k_T are read off the same solutions.
TEST(ThermalConductivity, IsLambdaPrimeLessItsCorrection) {
    for (double x1 : {0.1, 0.5, 0.9}) {
        const viscora::MixtureState s = state_at(x1);
        const int N = 4;
        const viscora::DiffusionSystem system = viscora::accurate_system(s, N);
        const auto size = system.delta_vector.size();
        std::vector<long double> delta(size, 0), alpha(size, 0);
        const long double delta0 = system.delta_vector[N];
        delta[N] = delta0;
        alpha[N + 1] = -2.5L * s.x1 * delta0 / std::sqrt(static_cast<long double>(s.M1));
        alpha[N - 1] = -2.5L * s.x2 * delta0 / std::sqrt(static_cast<long double>(s.M2));
        const std::vector<long double> d = solved(system.A_matrix, delta), a = solved(system.A_matrix, alpha);
        const long double k = s.boltzmann, v = std::sqrt(2 * k * s.T / s.m0);
        const long double prime = -1.25L * k * s.n * v *
                                  (s.x1 / std::sqrt(static_cast<long double>(s.M1)) * a[N + 1] +
                                   s.x2 / std::sqrt(static_cast<long double>(s.M2)) * a[N - 1]);
        const long double correction = 0.5L * k * s.n * v * a[N] * a[N] / d[N];

        const viscora::TransportCoefficients t = viscora::transport_coefficients(s, system);
        EXPECT_NEAR(t.thermal_conductivity, static_cast<double>(prime - correction),
                    1e-12 * std::fabs(t.thermal_conductivity)) << x1;
        EXPECT_GT(std::fabs(static_cast<double>(correction)), 1e-4 * std::fabs(t.thermal_conductivity)) << x1;
        EXPECT_NEAR(t.D12, static_cast<double>(0.5L * s.x1 * s.x2 * v * d[N]), 1e-12 * t.D12) << x1;
        EXPECT_NEAR(t.D_T, static_cast<double>(0.5L * s.x1 * s.x2 * v * a[N]), 1e-12 * std::fabs(t.D_T)) << x1;
        EXPECT_NEAR(t.k_T, static_cast<double>(a[N] / d[N]), 1e-12 * std::fabs(t.k_T)) << x1;
    }
}

// Dividing the rows that vanish with x_s by x_s changes no solution: at
// x_s = 2^-20, where both systems are well conditioned, the divided and the
// plain system give the same coefficients to rounding.
TEST(DividedSolve, AgreesWithThePlainSystemAtSmallFraction) {
    for (int species : {1, 2}) {
        const double x = std::ldexp(1.0, -20);
        const viscora::MixtureState s = state_at(species == 1 ? x : 1 - x);
        const int N = 4;
        const viscora::TransportCoefficients plain =
            viscora::transport_coefficients(s, viscora::accurate_system(s, N, 0));
        const viscora::DiffusionSystem divided_system = viscora::accurate_system(s, N, species);
        ASSERT_EQ(divided_system.divided_species, species);
        const viscora::TransportCoefficients divided = viscora::transport_coefficients(s, divided_system);
        const auto close = [](double a, double b) { return std::fabs(a - b) <= 1e-12 * std::fabs(b); };
        EXPECT_TRUE(close(divided.D12, plain.D12)) << species << ": " << divided.D12 << " " << plain.D12;
        EXPECT_TRUE(close(divided.D_T, plain.D_T)) << species;
        EXPECT_TRUE(close(divided.k_T, plain.k_T)) << species;
        EXPECT_TRUE(close(divided.alpha_T, plain.alpha_T)) << species;
        EXPECT_TRUE(close(divided.thermal_conductivity, plain.thermal_conductivity)) << species;
        EXPECT_TRUE(close(viscora::diffusion_coefficient(s, divided_system), plain.D12)) << species;
    }
}

// ------------------------------------------------------------ the facade

FieldSet just(Field f) { return FieldSet().set(static_cast<std::size_t>(f)); }

Request fixed(int order, FieldSet fields, Precision precision = Precision::accurate) {
    Request r;
    r.precision = precision;
    r.order = order;
    r.fields = fields;
    return r;
}

// A single field is the value of the full reading (or of D12's own solve)
// bit for bit, and the result holds that field alone.
TEST(Solve, GivesEachFieldAsItsReadingDoes) {
    const viscora::MixtureState s = state_at(0.3);
    const int N = 3;
    const viscora::DiffusionSystem d = viscora::accurate_system(s, N, 0);
    const viscora::TransportCoefficients t = viscora::transport_coefficients(s, d);
    const std::pair<Field, double> expected[] = {{Field::D12, viscora::diffusion_coefficient(s, d)},
                                                 {Field::D_T, t.D_T},
                                                 {Field::k_T, t.k_T},
                                                 {Field::alpha_T, t.alpha_T},
                                                 {Field::thermal_conductivity, t.thermal_conductivity},
                                                 {Field::viscosity,
                                                  viscora::viscosity(s, viscora::viscosity_system(s, N, 0))}};
    for (const auto& [field, value] : expected) {
        const viscora::Solution got = viscora::solve(s, fixed(N, just(field)));
        EXPECT_EQ(got.values.present, just(field)) << viscora::row_of(field).name;
        EXPECT_TRUE(identical(got.values[field], value)) << viscora::row_of(field).name;
        EXPECT_EQ(got.order, N);
        EXPECT_FALSE(got.accuracy || got.design_bound);
    }
    // Together, D12 is the thermal reading's.
    const viscora::Solution every = viscora::solve(s, fixed(N, viscora::every_field()));
    EXPECT_TRUE(identical(every.values[Field::D12], t.D12));
}

TEST(Solve, StatesTheDesignBound) {
    const viscora::MixtureState s =
        viscora::state_of({6.64e-27, 6.63e-26}, {{2.18e-10, 2.91e-10}, {2.91e-10, 3.64e-10}}, {0.3, 0.7}, 300, 1e5,
                          Precision::design);
    const viscora::Solution got = viscora::solve(s, fixed(5, viscora::design_fields(), Precision::design));
    ASSERT_TRUE(got.design_bound);
    EXPECT_GT(*got.design_bound, 0.0);
    EXPECT_FALSE(got.values.has(Field::viscosity));
    EXPECT_EQ(s.boltzmann, viscora::BOLTZMANN);
}

// The state carries its k_B: one built for the other precision is refused,
// not solved with a second value of it.
TEST(Solve, RefusesAStateOfTheOtherPrecision) {
    const viscora::MixtureState accurate = state_at(0.3);
    EXPECT_THROW(viscora::solve(accurate, fixed(2, just(Field::D12), Precision::design)), std::invalid_argument);
    const viscora::MixtureState design = viscora::mixture_state({6.64e-27, 6.63e-26},
                                                                {{2.18e-10, 2.91e-10}, {2.91e-10, 3.64e-10}},
                                                                {0.3, 0.7}, 300, 1e5);
    EXPECT_THROW(viscora::solve(design, fixed(2, just(Field::D12))), std::invalid_argument);
    EXPECT_THROW(viscora::diffusion_system(design, Precision::accurate, 2, true), std::invalid_argument);
}

struct BadRequest {
    std::string name;
    Request request;
    std::string named;  // in the message
};

Request with(Request r, void (*change)(Request&)) {
    change(r);
    return r;
}

class RefusedRequest : public ::testing::TestWithParam<BadRequest> {};

TEST_P(RefusedRequest, NamesWhatIsWrong) {
    try {
        viscora::check_request(GetParam().request);
        FAIL() << "accepted";
    } catch (const std::logic_error& e) {
        EXPECT_NE(std::string(e.what()).find(GetParam().named), std::string::npos) << e.what();
    }
}

const Request good = fixed(2, viscora::every_field());

INSTANTIATE_TEST_SUITE_P(
    Requests, RefusedRequest,
    ::testing::Values(
        BadRequest{"NoField", with(good, [](Request& r) { r.fields.reset(); }), "fields"},
        BadRequest{"NegativeThreads", with(good, [](Request& r) { r.threads = -1; }), "threads"},
        BadRequest{"TooManyThreads", with(good, [](Request& r) { r.threads = viscora::max_threads + 1; }), "threads"},
        BadRequest{"DesignViscosity", with(good, [](Request& r) { r.precision = Precision::design; }), "design"},
        BadRequest{"ThermalAtOrderZero", fixed(0, just(Field::k_T)), "order >= 1"},
        BadRequest{"ViscosityAtOrderZero", fixed(0, just(Field::viscosity)), "viscosity needs order >= 1"},
        BadRequest{"AboveTheDesignLimit", fixed(83, just(Field::D12), Precision::design), "82"},
        BadRequest{"AboveTheAccurateLimit", fixed(401, just(Field::D12)), "400"},
        BadRequest{"NegativeOrder", fixed(-1, just(Field::D12)), "max_size"},
        BadRequest{"ConvergedDesign", with(fixed(0, just(Field::D12), Precision::design),
                                           [](Request& r) { r.convergence = viscora::Convergence{}; }),
                   "accurate"},
        BadRequest{"ZeroRtol", with(good, [](Request& r) { r.convergence = viscora::Convergence{0.0, 30}; }),
                   "rtol"},
        BadRequest{"NanRtol", with(good, [](Request& r) { r.convergence = viscora::Convergence{std::nan(""), 30}; }),
                   "rtol"},
        BadRequest{"MaxOrderZero", with(good, [](Request& r) { r.convergence = viscora::Convergence{1e-8, 0}; }),
                   "max_order"},
        BadRequest{"MaxOrderAbove", with(good, [](Request& r) { r.convergence = viscora::Convergence{1e-8, 401}; }),
                   "max_order"}),
    case_name<BadRequest>);

// A converged request of one system assembles that system alone and
// estimates its fields as the full request does.
TEST(Solve, ConvergesTheWantedFieldsAlone) {
    const viscora::MixtureState s = state_at(0.5);
    Request r = fixed(0, just(Field::k_T));
    r.convergence = viscora::Convergence{1e-6, 12};
    const viscora::Solution k = viscora::solve(s, r);
    r.fields = viscora::every_field();
    const viscora::Solution every = viscora::solve(s, r);
    ASSERT_TRUE(k.accuracy && every.accuracy);
    EXPECT_EQ(k.values.present, just(Field::k_T));
    EXPECT_EQ(k.accuracy->errors.present, just(Field::k_T));
    EXPECT_TRUE(identical(k.values[Field::k_T], every.values[Field::k_T]));
    EXPECT_TRUE(identical(k.accuracy->errors[Field::k_T], every.accuracy->errors[Field::k_T]));
    EXPECT_EQ(k.accuracy->met, k.accuracy->reached <= 1e-6);
    EXPECT_EQ(every.accuracy->errors.present, viscora::every_field());
}

// Each state of a sweep is its single solve bit for bit, whatever the
// masses of its neighbours.
TEST(Sweep, IsTheSingleSolveOfEachState) {
    const std::vector<viscora::MixtureState> states = {state_at(0.2), state_at(0.0), state_at(0.7),
                                                       state_at(0.4, {1e-27, 2e-26}), state_at(1.0),
                                                       state_at(0.6, {1e-27, 2e-26})};
    for (Request r : {fixed(3, viscora::every_field()), fixed(2, just(Field::k_T))}) {
        r.threads = 3;
        const std::vector<viscora::Solution> got = viscora::sweep(states, r);
        ASSERT_EQ(got.size(), states.size());
        for (std::size_t k = 0; k < states.size(); ++k) {
            const viscora::Solution one = viscora::solve(states[k], r);
            ASSERT_EQ(got[k].values.present, one.values.present) << k;
            for (const viscora::FieldRow& row : viscora::field_table) {
                if (!one.values.has(row.field)) continue;
                EXPECT_TRUE(identical(got[k].values[row.field], one.values[row.field])) << k << " " << row.name;
            }
        }
    }
}

// Tables may be shared between threads from the start: states that
// assemble at once from one unfilled set give what each gives alone.
TEST(SharedTables, MayBeSharedBetweenThreadsUnfilled) {
    const std::vector<double> fractions = {0.1, 0.35, 0.6, 0.85};
    std::vector<viscora::MixtureState> states;
    for (double x1 : fractions) states.push_back(state_at(x1));
    const int N = 6;
    const viscora::DiffusionTables diffusion(states[0], N);
    const viscora::ViscosityTables viscosity(states[0], N);
    std::vector<viscora::DiffusionSystem> d(states.size());
    std::vector<viscora::ViscositySystem> v(states.size());
    // One state per thread of the pool. A thread that builds a precision
    // level keeps MPFR's constants in a cache of its own, which the leak
    // checker reports once the pool's threads are gone: it is freed here.
    viscora::parallel_for_interruptible(static_cast<long>(states.size()), 4, {}, [&](long e, int) {
        const auto k = static_cast<std::size_t>(e);
        d[k] = viscora::accurate_system(states[k], N, 0, diffusion, nullptr, {}, 1);
        v[k] = viscora::viscosity_system(states[k], N, 0, viscosity, nullptr, {}, 1);
        mpfr_free_cache2(MPFR_FREE_LOCAL_CACHE);
    });
    for (std::size_t k = 0; k < states.size(); ++k) {
        EXPECT_EQ(d[k].A_matrix, viscora::accurate_system(states[k], N).A_matrix) << k;
        EXPECT_EQ(v[k].B_matrix, viscora::viscosity_system(states[k], N).B_matrix) << k;
    }
}

}  // namespace
