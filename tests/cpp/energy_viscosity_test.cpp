// The viscosity bracket sums as energy integrals against their closed forms:
// rigid spheres and a power law with anisotropic (soft-sphere) scattering,
// whose sections are constants times a power of the energy, in double and in
// multiple precision; and an inverse power given as a table, through the
// whole route (spline, deflection, cross sections at every node, kernels).
#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include "coefficients/collision.hpp"
#include "coefficients/diffusion_sums.hpp"
#include "coefficients/viscosity_sums.hpp"
#include "mixture/cross_sections.hpp"
#include "mixture/deflection.hpp"
#include "mixture/energy_brackets.hpp"
#include "mixture/potential.hpp"
#include "potential_support.hpp"
#include "test_support.hpp"

namespace {
using namespace viscora;
using viscora::testing::case_name;
using viscora::testing::separable;
using viscora::testing::worst_miss;

// The angular factors l, m = 1 .. L of a pair's exact integrals, as doubles.
std::vector<double> factors(const std::vector<mpq_class>& exact, int L) {
    std::vector<double> out;
    for (int l = 1; l <= L; ++l) out.push_back(exact[static_cast<std::size_t>(l)].get_d());
    return out;
}

struct ClosedCase {
    const char* name;
    int N;
    mpfr_prec_t precision;  // of the kernels; 0: double
    double M1;
    double omega, alpha;    // the pair's model: A = 5/2 - omega, soft-sphere angles (1: isotropic)
    double tolerance;
};
void PrintTo(const ClosedCase& c, std::ostream* os) { *os << c.name; }

class ViscosityEnergyBrackets : public ::testing::TestWithParam<ClosedCase> {};

// Sections that are a power of the energy: every energy bracket is the closed
// form's, evaluated from the exact rationals of the model.
TEST_P(ViscosityEnergyBrackets, EqualTheClosedForms) {
    const ClosedCase& c = GetParam();
    const int N = c.N, L = N + 1;
    const accurate::PairIntegrals pair = accurate::soft_sphere_integrals(c.omega, c.alpha, N + 2);
    const double A = 2.5 - c.omega;
    // Tanh-sinh takes the sections' s^(A-2) at s -> 0, Gauss–Laguerre the tail.
    const energy::Rule rule = energy::composite_rule(N + 8, 3);
    const energy::Sections sections = separable(rule, L, A, factors(pair.f, L), factors(pair.y, L));
    const accurate::MixtureIntegrals pairs{pair, pair, pair};
    const accurate::ViscositySums sums(accurate::ViscosityWeights(N, pairs), c.M1, 1 - c.M1, 256);
    accurate::Approx want(256);
    const auto value = [&](auto member) {
        return [&, member](int p, int q) {
            member(p, q, want);
            return mpfr_get_d(want.value, MPFR_RNDN);
        };
    };
    const double M1 = c.M1, M2 = 1 - c.M1;
    const energy::Matrix prime1 = energy::prime(rule, sections, N, M1, M2, c.precision);
    const energy::Matrix prime2 = energy::prime(rule, sections, N, M2, M1, c.precision);
    const energy::Matrix cross = energy::cross(rule, sections, N, M1, M2, c.precision);
    const energy::Matrix pure = energy::pure(rule, sections, N, c.precision);
    EXPECT_LE(worst_miss(prime1, value([&](int p, int q, accurate::Approx& o) { sums.prime(p, q, false, o); })), c.tolerance);
    EXPECT_LE(worst_miss(prime2, value([&](int p, int q, accurate::Approx& o) { sums.prime(p, q, true, o); })), c.tolerance);
    EXPECT_LE(worst_miss(cross, value([&](int p, int q, accurate::Approx& o) { sums.cross(p, q, o); })), c.tolerance);
    EXPECT_LE(worst_miss(pure, value([&](int p, int q, accurate::Approx& o) { sums.pure(p, q, o); })), c.tolerance);
    EXPECT_EQ(prime1(0, 1), 0.0);
    EXPECT_EQ(pure(1, 0), 0.0);
}

INSTANTIATE_TEST_SUITE_P(
    Models, ViscosityEnergyBrackets,
    ::testing::Values(ClosedCase{"RigidSpheresDoubleN8", 8, 0, 1.0 / 3, 0.5, 1.0, 5e-14},
                      ClosedCase{"RigidSpheresDoubleN16EqualMasses", 16, 0, 0.5, 0.5, 1.0, 2e-13},
                      ClosedCase{"RigidSpheresMultiplePrecisionN24Light", 24, 192, 1.0 / 66, 0.5, 1.0, 1e-14},
                      ClosedCase{"SoftSpheresDoubleN6", 6, 0, 0.2, 0.75, 1.5, 1e-13},
                      ClosedCase{"SoftSpheresMultiplePrecisionN12", 12, 160, 0.7, 0.68, 1.4, 1e-14}),
    case_name<ClosedCase>);

TEST(ViscosityEnergyBrackets, RefuseWhatTheyCannotServe) {
    const energy::Rule rule = energy::gauss_laguerre(4);
    const energy::Sections sections{3, std::vector<double>(12, 0.5), std::vector<double>(12, 0.5)};
    EXPECT_THROW(energy::prime(rule, sections, 3, 0.5, 0.5), std::invalid_argument);  // L < N + 1
    EXPECT_THROW(energy::pure(rule, sections, 0), std::invalid_argument);
    EXPECT_THROW(energy::cross(rule, sections, 2, 0.0, 1.0), std::invalid_argument);
    EXPECT_NO_THROW(energy::prime(rule, sections, 2, 0.25, 0.75));
}

// An inverse power given as a table, through the whole route, against the
// separable model it is: Q^(l)(E) = Q^(l)(kT) (E/kT)^(-2/n) exactly, whose
// brackets the energy kernels give to rounding (the closed-form test above).
TEST(ViscosityEnergyBrackets, InversePowerTableReproducesTheSeparableBrackets) {
    const int N = 8, L = N + 1;
    const auto [rule, critical, route, closed] = viscora::testing::inverse_power_route(8, 1.3, L);  // nu = 9
    EXPECT_TRUE(route.converged);
    const auto same = [&](const energy::Matrix& got, const energy::Matrix& want) {
        return worst_miss(got, [&](int p, int q) { return want(p, q); });
    };
    const double M1 = 0.25, M2 = 0.75;
    EXPECT_LE(same(energy::prime(rule, route.sections, N, M1, M2), energy::prime(rule, closed, N, M1, M2)), 1e-10);
    EXPECT_LE(same(energy::prime(rule, route.sections, N, M2, M1), energy::prime(rule, closed, N, M2, M1)), 1e-10);
    EXPECT_LE(same(energy::cross(rule, route.sections, N, M1, M2), energy::cross(rule, closed, N, M1, M2)), 1e-10);
    EXPECT_LE(same(energy::pure(rule, route.sections, N), energy::pure(rule, closed, N)), 1e-10);
}

}  // namespace

namespace {

using viscora::energy::Sum;

struct EstimateCase {
    const char* name;
    Sum sum;
    double M1;
};
void PrintTo(const EstimateCase& c, std::ostream* os) { *os << c.name; }

class BracketEstimates : public ::testing::TestWithParam<EstimateCase> {};

const double rigid_masses = 1.0 / 66;

// Double kernels at N = 20, where their rounding shows (most for the mixed
// sums of a light species): the stated error covers the miss against the
// closed form at every entry, and is not a blanket (measured 10 to 3e4 times
// the miss: the rounding part sums magnitudes).
TEST_P(BracketEstimates, CoverTheMissAgainstTheClosedForms) {
    const EstimateCase& c = GetParam();
    const int N = 20, L = N + 1;
    const accurate::PairIntegrals pair = accurate::soft_sphere_integrals(0.5, 1.0, N + 2);
    const energy::Rule rule = energy::composite_rule(N + 8, 4);
    const energy::Sections sections = separable(rule, L, 2.0, factors(pair.f, L), factors(pair.y, L));
    const energy::Estimate e =
        energy::estimate(c.sum, rule, sections, N, c.M1, 1 - c.M1, 0, energy::coarse_weights(N + 8, 4), {});
    const accurate::ViscositySums viscous(accurate::ViscosityWeights(N), c.M1, 1 - c.M1, 256);
    const accurate::BracketSums diffusion(accurate::ExactWeights(N), c.M1, 1 - c.M1, 256);
    accurate::Approx want(256);
    const int first = c.sum == Sum::H_ij || c.sum == Sum::H_i ? 0 : 1;
    double stated = 0, missed = 0;
    for (int p = first; p <= N; ++p)
        for (int q = first; q <= N; ++q) {
            switch (c.sum) {
            case Sum::H_ij: diffusion.H_ij(p, q, want); break;
            case Sum::H_simple: diffusion.H_simple(p, q, want); break;
            case Sum::H_i: diffusion.H_i(p, q, false, want); break;
            case Sum::prime: viscous.prime(p, q, false, want); break;
            case Sum::cross: viscous.cross(p, q, want); break;
            case Sum::pure: viscous.pure(p, q, want); break;
            }
            const double miss = std::fabs(e.value(p, q) - mpfr_get_d(want.value, MPFR_RNDN));
            EXPECT_LE(miss, e.error(p, q)) << "p = " << p << ", q = " << q;
            const double norm = std::sqrt(std::fabs(e.value(p, p) * e.value(q, q)));
            stated = std::fmax(stated, e.error(p, q) / norm);
            missed = std::fmax(missed, miss / norm);
        }
    EXPECT_LT(stated, 1e5 * missed + 1e-11);
}

INSTANTIATE_TEST_SUITE_P(Sums, BracketEstimates,
                         ::testing::Values(EstimateCase{"H_ij", Sum::H_ij, 1.0 / 3},
                                           EstimateCase{"H_simple", Sum::H_simple, 1.0 / 3},
                                           EstimateCase{"H_iLight", Sum::H_i, rigid_masses},
                                           EstimateCase{"PrimeLight", Sum::prime, rigid_masses},
                                           EstimateCase{"Prime", Sum::prime, 1.0 / 3},
                                           EstimateCase{"Cross", Sum::cross, 1.0 / 3},
                                           EstimateCase{"Pure", Sum::pure, 0.5}),
                         case_name<EstimateCase>);

// A Lennard-Jones pair at T* = 1.5 (orbiting below E* = 0.8): the stated
// errors of a base computation and of a refined one (more nodes, a deeper
// tanh-sinh level, tolerances 1000 times tighter) cover their difference.
TEST(BracketEstimates, LennardJonesCoverTheChangeOnRefining) {
    const int N = 5, L = N + 1;
    const double T = 1.5, M1 = 0.3, M2 = 0.7;
    const auto base = viscora::testing::lennard_jones_run(T, L, {16, 3, 1e-4, 1e-6});
    const auto fine = viscora::testing::lennard_jones_run(T, L, {16, 4, 1e-6, 1e-8});
    for (Sum sum : {Sum::prime, Sum::cross, Sum::pure, Sum::H_i}) {
        const auto a = energy::estimate(sum, base.rule, base.table.sections, N, M1, M2, 0, base.coarse, base.table.node_error);
        const auto b = energy::estimate(sum, fine.rule, fine.table.sections, N, M1, M2, 0, fine.coarse, fine.table.node_error);
        for (int p = 1; p <= N; ++p)
            for (int q = 1; q <= N; ++q) {
                EXPECT_LE(std::fabs(a.value(p, q) - b.value(p, q)), a.error(p, q) + b.error(p, q))
                    << static_cast<int>(sum) << ": p = " << p << ", q = " << q;
                EXPECT_LT(a.error(p, q), 1e-5 * std::sqrt(std::fabs(a.value(p, p) * a.value(q, q))));
            }
    }
}

}  // namespace

namespace {

// The composite rule's nodes below the critical energy sit at the same
// collision energies at every temperature: a second temperature takes them
// from the cache, and its sections match those computed afresh within their
// stated errors.
TEST(SectionCache, ServesTheSubcriticalNodesOfAnotherTemperature) {
    const potential::Potential lj = potential::LennardJones{1.0, 1.0};
    const auto critical = deflection::orbiting(lj);
    const int L = 4;
    cross_sections::Options options;
    options.tolerance = 1e-6;
    cross_sections::SectionCache cache;
    const auto rule_at = [&](double T) { return energy::composite_rule(8, 1, critical.energy / T); };
    const double T1 = 0.7, T2 = 1.4;
    cross_sections::table(lj, critical, rule_at(T1), T1, 1.0, L, options, 0, {}, &cache);
    EXPECT_EQ(cache.hits, 0);
    const energy::Rule rule = rule_at(T2);
    long below = 0;
    for (double s : rule.s) below += s * T2 < critical.energy ? 1 : 0;
    const auto kept = cross_sections::table(lj, critical, rule, T2, 1.0, L, options, 0, {}, &cache);
    const auto fresh = cross_sections::table(lj, critical, rule, T2, 1.0, L, options);
    EXPECT_GT(cache.hits, below / 2);
    EXPECT_LE(cache.hits, below);
    EXPECT_LT(kept.deflections, fresh.deflections);
    // Within their stated errors (the fresh ones of little weight are
    // computed to looser tolerances than the kept ones of T1).
    for (std::size_t k = 0; k < fresh.sections.f.size(); ++k) {
        const std::size_t j = k / L;
        const double e = kept.node_error[j] + fresh.node_error[j];
        EXPECT_NEAR(kept.sections.f[k], fresh.sections.f[k], e * fresh.sections.f[k]) << k;
        EXPECT_NEAR(kept.sections.y[k], fresh.sections.y[k], e * fresh.sections.y[k]) << k;
    }
}

}  // namespace
