// Separable collision models in the accurate precision: their exact angular
// factors, their bracket sums against published exact values, rigid spheres
// recovered bit for bit, and the exact zeros of Maxwell molecules.
#include <gtest/gtest.h>
#include <gmpxx.h>

#include <cmath>
#include <cstddef>
#include <memory>  // std::weak_ptr
#include <string>
#include <vector>

#include "coefficients/collision.hpp"
#include "coefficients/diffusion_sums.hpp"
#include "coefficients/inverse_power.hpp"
#include "coefficients/viscosity_sums.hpp"
#include "mixture/constants.hpp"
#include "mixture/kept_weights.hpp"
#include "mixture/state.hpp"
#include "mixture/system.hpp"
#include "mixture/viscosity_system.hpp"
#include "test_support.hpp"

namespace {

using viscora::accurate::Approx;
using viscora::accurate::BracketSums;
using viscora::accurate::ExactWeights;
using viscora::accurate::MixtureIntegrals;
using viscora::accurate::soft_sphere_integrals;
using viscora::accurate::ViscositySums;
using viscora::accurate::ViscosityWeights;
using viscora::testing::case_name;
using viscora::testing::identical;

mpq_class q(const char* text) {
    mpq_class v(text);
    v.canonicalize();
    return v;
}

TEST(SoftSphereIntegrals, AngularFactorsOfAlphaThreeHalves) {
    const auto pair = soft_sphere_integrals(0.75, 1.5, 4);
    EXPECT_EQ(pair.a, q("7/4"));
    const char* f[] = {"2/5", "12/35", "46/105", "472/1155"};
    const char* y[] = {"2/5", "16/35", "64/105"};
    for (int l = 1; l <= 4; ++l) EXPECT_EQ(pair.f[static_cast<std::size_t>(l)], q(f[l - 1])) << l;
    for (int m = 1; m <= 3; ++m) EXPECT_EQ(pair.y[static_cast<std::size_t>(m)], q(y[m - 1])) << m;
}

TEST(SoftSphereIntegrals, AreRigidSpheresAtHalfAndOne) {
    EXPECT_TRUE(soft_sphere_integrals(0.5, 1.0, 40) == viscora::accurate::rigid_sphere_integrals(40));
}

// The binomial transform f_l = sum_m (-1)^(m+1) C(l, m) y_m holds for every model.
TEST(SoftSphereIntegrals, AngularFamiliesAreBinomialTransforms) {
    for (double alpha : {1.0, 1.37, 2.5}) {
        const auto pair = soft_sphere_integrals(0.7, alpha, 12);
        for (int l = 1; l <= 12; ++l) {
            mpq_class sum = 0;
            for (int m = 1; m <= l; ++m) {
                mpz_class c;
                mpz_bin_uiui(c.get_mpz_t(), static_cast<unsigned long>(l), static_cast<unsigned long>(m));
                sum += (m % 2 != 0 ? 1 : -1) * c * pair.y[static_cast<std::size_t>(m)];
            }
            EXPECT_EQ(sum, pair.f[static_cast<std::size_t>(l)]) << "alpha " << alpha << ", l " << l;
        }
    }
}

// Z = 1 sums of four models: exact values. The sums of H_i and prime are at
// M1 = 1/3 (the doubles nearest 1/3 and 2/3), the others mass-free.
struct ExactCase {
    const char* name;
    double omega, alpha;
    const char* values[16];
};
void PrintTo(const ExactCase& c, std::ostream* os) { *os << c.name; }

const ExactCase exact_cases[] = {
    {"RigidSpheres", 0.5, 1.0, {"-1", "-27/4", "75/16", "-2625/64", "1", "45/16", "-103/128", "2/3", "19/9", "-20/27",
                                "-32/3", "-160", "8", "205/6", "352/27", "4256/81"}},
    {"HardSpheresThreeQuarters", 0.75, 1.0, {"-7/8", "-2233/384", "6377/3072", "-799085/24576", "77/96",
                                            "13321/6144", "-10395/32768", "7/12", "2191/1296", "-4781/15552", "-21/2",
                                            "-39193/288", "77/12", "61523/2304", "98/9", "58667/1458"}},
    {"SoftSpheres", 0.75, 1.5, {"-7/10", "-627/160", "1891/1280", "-199247/10240", "33/40", "5709/2560",
                               "-2673/8192", "7/15", "263/180", "-1711/6480", "-82/15", "-1705/24", "33/5",
                               "8789/320", "1352/135", "45374/1215"}},
    {"MaxwellHardSpheres", 1.0, 1.0, {"-3/4", "-5", "0", "-105/4", "5/8", "105/64", "0", "1/2", "145/108", "0",
                                      "-10", "-350/3", "5", "245/12", "80/9", "7420/243"}},
};

class ModelSums : public ::testing::TestWithParam<ExactCase> {};

TEST_P(ModelSums, AreTheExactValues) {
    const ExactCase& c = GetParam();
    const auto pair = soft_sphere_integrals(c.omega, c.alpha, 6);
    const MixtureIntegrals pairs{pair, pair, pair};
    const double M1 = 1.0 / 3.0, M2 = 2.0 / 3.0;
    const mpfr_prec_t P = 256;
    const BracketSums diffusion(ExactWeights(4, pairs), M1, M2, P);
    const ViscositySums viscosity(ViscosityWeights(3, pairs), M1, M2, P);
    std::vector<Approx> got;
    for (int k = 0; k < 16; ++k) got.emplace_back(P);
    diffusion.H_ij(0, 0, got[0]);
    diffusion.H_ij(1, 1, got[1]);
    diffusion.H_ij(2, 1, got[2]);
    diffusion.H_ij(2, 2, got[3]);
    diffusion.H_simple(1, 1, got[4]);
    diffusion.H_simple(2, 2, got[5]);
    diffusion.H_simple(3, 2, got[6]);
    diffusion.H_i(0, 0, false, got[7]);
    diffusion.H_i(1, 1, false, got[8]);
    diffusion.H_i(2, 1, false, got[9]);
    viscosity.cross(1, 1, got[10]);  // Sonine orders 0 and 1 are basis indices 1 and 2
    viscosity.cross(2, 2, got[11]);
    viscosity.pure(1, 1, got[12]);
    viscosity.pure(2, 2, got[13]);
    viscosity.prime(1, 1, false, got[14]);
    viscosity.prime(2, 2, false, got[15]);
    for (int k = 0; k < 16; ++k) {
        SCOPED_TRACE(std::string("sum ") + std::to_string(k) + " = " + c.values[k]);
        mpq_class value;
        mpfr_get_q(value.get_mpq_t(), got[static_cast<std::size_t>(k)].value);
        const mpq_class exact = q(c.values[k]);
        const bool massive = (k >= 7 && k <= 9) || k >= 14;
        if (massive) {
            // The doubles of 1/3 and 2/3 move the value by a few units in 1e16.
            EXPECT_LE(mpq_class(abs(value - exact)).get_d(), 1e-14 * (1 + std::fabs(exact.get_d())));
        } else {
            const long e = got[static_cast<std::size_t>(k)].error.ceil_log2();
            EXPECT_TRUE(exact == 0 ? value == 0 : std::fabs(mpq_class(value - exact).get_d()) <= std::ldexp(1.0, static_cast<int>(e)));
            if (exact != 0) {
                EXPECT_LT(e, mpfr_get_exp(got[static_cast<std::size_t>(k)].value) - 200);
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Models, ModelSums, ::testing::ValuesIn(exact_cases), case_name<ExactCase>);

// ------------------------------------------------- inverse power laws

// |got - expected| <= tolerance |expected|, expected a decimal string.
::testing::AssertionResult near_decimal(const viscora::accurate::Real& got, const char* expected, double tolerance) {
    viscora::accurate::Real e(256), d(256);
    mpfr_set_str(e, expected, 10, MPFR_RNDN);
    mpfr_sub(d, got, e, MPFR_RNDN);
    mpfr_div(d, d, e, MPFR_RNDN);
    const double miss = std::fabs(mpfr_get_d(d, MPFR_RNDN));
    if (miss <= tolerance) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "relative miss " << miss << " against " << expected;
}

struct AngularCase {
    const char* name;
    double nu;
    const char *A1, *A2;
};
void PrintTo(const AngularCase& c, std::ostream* os) { *os << c.name; }

// Published 30-digit values (nu = 3 is also the closed form
// chi = pi (1 - (1 + v0^-2)^(-1/2))); printed to 27 digits.
const AngularCase angular_cases[] = {
    {"Nu3", 3, "0.795202275395664402575244571", "1.055686600560605466084542142"},
    {"Maxwell", 5, "0.421940162075612619446621883", "0.436195094104807924674961549"},
    {"Nu9", 9, "0.380799553347137858107517340", "0.330402972225173860827668100"},
    {"Nu12", 12, "0.385620501463715164183864856", "0.315304387079654652928704566"},
    {"Nu21", 21, "0.406859910580322342957644150", "0.306577876025240035406030131"},
};

class InversePowerAngular : public ::testing::TestWithParam<AngularCase> {};

TEST_P(InversePowerAngular, MatchThePublishedDigits) {
    const AngularCase& c = GetParam();
    const auto got = viscora::accurate::inverse_power_angular(c.nu, 2, 100);
    EXPECT_TRUE(near_decimal(got.A[1], c.A1, 4e-27));
    EXPECT_TRUE(near_decimal(got.A[2], c.A2, 4e-27));
    EXPECT_LT(got.relative_error, 1e-18);  // the coarser rule's change: far above the finer one's error
    // A_1 = B_1: 1 - cos chi both.
    EXPECT_TRUE(near_decimal(got.B[1], c.A1, 4e-27));
}

INSTANTIATE_TEST_SUITE_P(Nu, InversePowerAngular, ::testing::ValuesIn(angular_cases), case_name<AngularCase>);

// Higher l for Maxwell molecules, and the binomial transform
// A_l = sum_m (-1)^(m+1) C(l, m) B_m that ties the two families.
TEST(InversePowerAngular, HigherOrdersOfMaxwellMolecules) {
    const auto got = viscora::accurate::inverse_power_angular(5, 40, 100);
    EXPECT_TRUE(near_decimal(got.A[3], "0.585198929227446746502326983", 4e-27));
    EXPECT_TRUE(near_decimal(got.A[4], "0.597092693815791118418478781", 4e-27));
    EXPECT_TRUE(near_decimal(got.A[10], "0.841114190587221131015373259", 4e-27));
    EXPECT_TRUE(near_decimal(got.A[40], "1.298652424743301958042269456", 4e-27));
    viscora::accurate::Real sum(200), t(200);
    for (int l = 1; l <= 6; ++l) {
        mpfr_set_zero(sum, 1);
        for (int m = 1; m <= l; ++m) {
            mpz_class c;
            mpz_bin_uiui(c.get_mpz_t(), static_cast<unsigned long>(l), static_cast<unsigned long>(m));
            mpfr_mul_z(t, got.B[static_cast<std::size_t>(m)], c.get_mpz_t(), MPFR_RNDN);
            if (m % 2 == 0) mpfr_neg(t, t, MPFR_RNDN);
            mpfr_add(sum, sum, t, MPFR_RNDN);
        }
        mpfr_sub(sum, sum, got.A[static_cast<std::size_t>(l)], MPFR_RNDN);
        mpfr_div(sum, sum, got.A[static_cast<std::size_t>(l)], MPFR_RNDN);
        EXPECT_LT(std::fabs(mpfr_get_d(sum, MPFR_RNDN)), 1e-26) << l;
    }
}

// The pair integrals of a law: a = 2 - 2/(nu-1) exactly, f_l = A_l / 2,
// y_1 = f_1 (both (1/2) <1 - cos chi>), and an error bound near the precision.
TEST(InversePowerIntegrals, HoldTheAngularIntegralsWithTheirBound) {
    const auto pair = viscora::accurate::inverse_power_integrals(9, 3, 128);
    EXPECT_EQ(pair.a, q("7/4"));
    EXPECT_EQ(pair.y[0], q("1/2"));
    EXPECT_EQ(pair.f[1], pair.y[1]);
    viscora::accurate::Real A(128);
    mpfr_set_q(A, mpq_class(2 * pair.f[2]).get_mpq_t(), MPFR_RNDN);
    EXPECT_TRUE(near_decimal(A, "0.330402972225173860827668100", 4e-27));
    EXPECT_FALSE(pair.exact());
    EXPECT_LT(pair.input_error.ceil_log2(), -90);
    EXPECT_GT(pair.input_error.ceil_log2(), -128);  // the values' own rounding at least
    EXPECT_EQ(viscora::accurate::inverse_power_integrals(12, 2, 128).a, 2 - mpq_class(2) / (mpq_class(12.0) - 1));
}

// Angular factors off by a relative e, declared as their input error: every
// sum's bound covers the change from the exact factors' sum, and without the
// declared error some bound would not (the change is not hidden in the
// rounding bound). Signs of the perturbation vary with the index, so that
// the alternating sums feel it.
TEST(InexactAngularFactors, JoinEverySumsBound) {
    const int N = 6;
    const auto exact = soft_sphere_integrals(0.75, 1.5, N + 2);
    auto perturbed = exact;
    const double e = std::ldexp(1.0, -70);
    unsigned state = 12345;
    const auto nudge = [&](mpq_class& v) {
        state = state * 1103515245u + 12345u;
        const double r = ((state >> 16) % 2001) / 1000.0 - 1.0;  // in [-1, 1]
        v *= 1 + mpq_class(r * e);
    };
    for (int l = 1; l <= N + 2; ++l) {
        nudge(perturbed.f[static_cast<std::size_t>(l)]);
        nudge(perturbed.y[static_cast<std::size_t>(l)]);
    }
    auto undeclared = perturbed;
    perturbed.input_error = viscora::accurate::Bound::pow2(-70);
    const double M1 = 0.2, M2 = 0.8;
    const mpfr_prec_t P = 256;
    const auto sums = [&](const viscora::accurate::PairIntegrals& pair) {
        const MixtureIntegrals pairs{pair, pair, pair};
        std::vector<Approx> out;
        const BracketSums d(ExactWeights(N, pairs), M1, M2, P);
        const ViscositySums v(ViscosityWeights(N, pairs), M1, M2, P);
        for (int p = 0; p <= N; ++p)
            for (int r = 0; r <= p; ++r) {
                for (int k = 0; k < 6; ++k) out.emplace_back(P);
                Approx* a = &out[out.size() - 6];
                d.H_ij(p, r, a[0]);
                d.H_i(p, r, false, a[1]);
                d.H_i(p, r, true, a[2]);
                if (r >= 1) {
                    d.H_simple(p, r, a[3]);
                    v.prime(p, r, false, a[4]);
                    v.cross(p, r, a[5]);
                }
            }
        return out;
    };
    const auto reference = sums(exact), declared = sums(perturbed), hidden = sums(undeclared);
    int uncovered = 0;
    viscora::accurate::Real d(P);
    for (std::size_t k = 0; k < reference.size(); ++k) {
        mpfr_sub(d, declared[k].value, reference[k].value, MPFR_RNDN);
        if (mpfr_zero_p(d)) continue;
        const long miss = mpfr_get_exp(d);
        // |d| < 2^EXP(d) <= bound, with the exact sum's own error besides.
        EXPECT_LE(miss, declared[k].error.ceil_log2()) << "sum " << k;
        if (hidden[k].error.zero() || miss > hidden[k].error.ceil_log2()) ++uncovered;
    }
    EXPECT_GT(uncovered, static_cast<int>(reference.size()) / 2);
}

// ------------------------------------------------------------- systems

viscora::MixtureState mixture(double x1) {
    return viscora::solver_state({6.63e-26, 6.646e-27}, {{3.6e-10, 2.9e-10}, {2.9e-10, 2.2e-10}}, {x1, 1 - x1}, 300.0,
                                 101325.0, viscora::BOLTZMANN_SI);
}

viscora::CollisionModel soft(double omega1, double omega2, double omega12, double alpha, double T_ref) {
    viscora::CollisionModel m;
    m.kind = viscora::CollisionKind::variable_soft_spheres;
    m.pairs = {{{omega1, alpha}, {omega12, alpha}}, {{omega12, alpha}, {omega2, alpha}}};
    m.T_ref = T_ref;
    return m;
}

void expect_identical(const std::vector<std::vector<double>>& a, const std::vector<std::vector<double>>& b) {
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i)
        for (std::size_t j = 0; j < a.size(); ++j) ASSERT_TRUE(identical(a[i][j], b[i][j])) << i << ", " << j;
}

struct RecoveryCase {
    const char* name;
    double T_ref;
    viscora::CollisionKind kind;
};
void PrintTo(const RecoveryCase& c, std::ostream* os) { *os << c.name; }

class RigidSphereRecovery : public ::testing::TestWithParam<RecoveryCase> {};

TEST_P(RigidSphereRecovery, GivesTheRigidSphereSystemsBitForBit) {
    const RecoveryCase& c = GetParam();
    const viscora::MixtureState rigid = mixture(0.3);
    viscora::MixtureState model = rigid;
    model.model = soft(0.5, 0.5, 0.5, 1.0, c.T_ref);
    model.model.kind = c.kind;
    for (int N : {1, 6}) {
        expect_identical(viscora::accurate_system(model, N).A_matrix, viscora::accurate_system(rigid, N).A_matrix);
        expect_identical(viscora::viscosity_system(model, N).B_matrix, viscora::viscosity_system(rigid, N).B_matrix);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Models, RigidSphereRecovery,
    ::testing::Values(RecoveryCase{"HardSpheresAtTheTemperature", 300.0, viscora::CollisionKind::variable_hard_spheres},
                      RecoveryCase{"HardSpheresElsewhere", 1234.5, viscora::CollisionKind::variable_hard_spheres},
                      RecoveryCase{"SoftSpheres", 1.0, viscora::CollisionKind::variable_soft_spheres}),
    case_name<RecoveryCase>);

// Maxwell molecules keep the Sonine order: every entry between different
// orders |p| != |q| is an exact zero, in both systems.
void expect_no_coupled_sonine_orders(const viscora::MixtureState& s) {
    const int N = 5;
    const viscora::DiffusionSystem d = viscora::accurate_system(s, N);
    for (int p = -N; p <= N; ++p)
        for (int q = -N; q <= N; ++q) {
            const double v = d.A_matrix[static_cast<std::size_t>(p + N)][static_cast<std::size_t>(q + N)];
            EXPECT_EQ(v == 0.0, std::abs(p) != std::abs(q)) << p << ", " << q;
        }
    const viscora::ViscositySystem w = viscora::viscosity_system(s, N);
    for (int p = -N; p <= N; ++p)
        for (int q = -N; q <= N; ++q) {
            if (p == 0 || q == 0) continue;
            const double v = w.B_matrix[viscora::viscosity_index(p, N)][viscora::viscosity_index(q, N)];
            EXPECT_EQ(v == 0.0, std::abs(p) != std::abs(q)) << p << ", " << q;
        }
}

viscora::MixtureState maxwell_mixture() {
    viscora::MixtureState s = viscora::solver_state({1e-26, 3e-26}, {{3e-10, 3.5e-10}, {3.5e-10, 4e-10}},
                                                    {0.25, 0.75}, 500.0, 1e5, viscora::BOLTZMANN_SI);
    EXPECT_EQ(s.M1 + s.M2, 1.0);
    return s;
}

TEST(MaxwellMolecules, CoupleNoDifferentSonineOrders) {
    viscora::MixtureState s = maxwell_mixture();
    s.model = soft(1.0, 1.0, 1.0, 1.5, 273.0);
    expect_no_coupled_sonine_orders(s);
}

// nu = 5: a = 3/2 exactly, and the inexact angular integrals leave the
// zeros exact.
TEST(MaxwellMolecules, OfTheInversePowerLawCoupleNoDifferentSonineOrders) {
    viscora::MixtureState s = maxwell_mixture();
    s.model.kind = viscora::CollisionKind::inverse_power;
    s.model.pairs.assign(2, std::vector<viscora::PairModel>(2, {1.0, 1.0, 5.0}));
    s.model.force = {{1e-58, 2e-58}, {2e-58, 3e-58}};
    expect_no_coupled_sonine_orders(s);
}

// Tables of one model serve every temperature of it, and no other model.
TEST(BracketTables, ServeTheirModelAtAnyTemperature) {
    viscora::MixtureState s = mixture(0.4);
    s.model = soft(0.7, 0.8, 0.75, 1.0, 273.0);
    viscora::DiffusionTables tables(s, 4);
    viscora::MixtureState hot = s;
    hot.T = 2000.0;
    hot.model.T_ref = 100.0;
    EXPECT_TRUE(tables.serve(hot, 4));
    expect_identical(viscora::accurate_system(hot, 4, 0, tables).A_matrix, viscora::accurate_system(hot, 4).A_matrix);
    viscora::MixtureState other = s;
    other.model.pairs[0][1].omega = other.model.pairs[1][0].omega = 0.76;
    EXPECT_FALSE(tables.serve(other, 4));
    EXPECT_THROW(viscora::accurate_system(other, 4, 0, tables), std::invalid_argument);
}

// The exact weights of an order and model are computed once and kept for
// the calls that follow: the same object for the same order and integrals
// (whatever the temperature), another for another order or model, and the
// oldest let go once more are asked for.
TEST(KeptWeights, OneSetPerOrderAndIntegralsAndTheOldestLetGo) {
    const viscora::CollisionModel vss = soft(0.7, 0.8, 0.75, 1.3, 273.0);
    viscora::CollisionModel warmer = vss;
    warmer.T_ref = 500.0;
    viscora::CollisionModel other = vss;
    other.pairs[0][1].omega = other.pairs[1][0].omega = 0.76;
    auto first = viscora::kept_weights<viscora::accurate::ExactWeights>(vss, 6);
    EXPECT_EQ(viscora::kept_weights<viscora::accurate::ExactWeights>(warmer, 6), first);
    EXPECT_NE(viscora::kept_weights<viscora::accurate::ExactWeights>(vss, 7), first);
    EXPECT_NE(viscora::kept_weights<viscora::accurate::ExactWeights>(other, 6), first);
    const std::weak_ptr<const viscora::accurate::ExactWeights> watched = first;
    for (int N = 10; N < 20; ++N) viscora::kept_weights<viscora::accurate::ExactWeights>(vss, N);
    EXPECT_FALSE(watched.expired());  // still held here
    EXPECT_EQ(first->order(), 6);
    first.reset();
    EXPECT_TRUE(watched.expired());
}

}  // namespace
