// Central potentials: the potentials and their drops, the classical
// deflection against closed forms (the inverse-square potential, the
// Lennard-Jones orbiting constants), the cross sections against the
// inverse-power angular integrals and the rigid-sphere limit, the reduced
// Lennard-Jones collision integrals against the Neufeld–Janzen–Aziz fit, and
// the energy form of the bracket sums against the closed forms (rigid
// spheres, a power-law cross section with non-isotropic scattering).
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "coefficients/diffusion_sums.hpp"
#include "coefficients/inverse_power.hpp"
#include "mixture/cross_sections.hpp"
#include "mixture/deflection.hpp"
#include "mixture/energy_brackets.hpp"
#include "mixture/potential.hpp"
#include "potential_support.hpp"
#include "test_support.hpp"

namespace {

using namespace viscora;
using viscora::testing::case_name;
using viscora::testing::geometric;
using viscora::testing::nja_omega11;
using viscora::testing::nja_omega22;
using viscora::testing::rigid_f;
using viscora::testing::rigid_y;
using viscora::testing::sampled;
using viscora::testing::separable;

constexpr double pi = 3.141592653589793;

double relative(double got, double want) { return std::fabs(got - want) / std::fabs(want); }

// ------------------------------------------------------------ potentials

TEST(LennardJones, VanishesAtSigmaAndHasDepthEpsilonAtTheMinimum) {
    const potential::Potential lj = potential::LennardJones{2.5, 1.5};
    EXPECT_NEAR(potential::value(lj, 1.5), 0.0, 1e-15);
    const double r_min = 1.5 * std::pow(2.0, 1.0 / 6);
    EXPECT_LT(relative(potential::value(lj, r_min), -2.5), 1e-15);
    EXPECT_NEAR(potential::slope(lj, r_min), 0.0, 1e-14);
}

TEST(LennardJones, LorentzBerthelotMixesArithmeticSigmaAndGeometricEpsilon) {
    const potential::LennardJones mixed = potential::lorentz_berthelot({1.0, 3.0}, {4.0, 4.0});
    EXPECT_EQ(mixed.sigma, 3.5);
    EXPECT_EQ(mixed.epsilon, 2.0);
}

struct DropCase {
    const char* name;
    potential::Potential potential;
    double r;
};
void PrintTo(const DropCase& c, std::ostream* os) { *os << c.name; }

class Drop : public ::testing::TestWithParam<DropCase> {};

// Where h << r, V(r) - V(r + h) = -V'(r) h (1 - h V''/(2 V') ...): the drop
// keeps that to rounding, while subtracting the values keeps nothing.
TEST_P(Drop, KeepsItsPrecisionWhereSubtractingValuesLosesIt) {
    const DropCase& c = GetParam();
    const double h = 1e-13 * c.r;
    const double want = -potential::slope(c.potential, c.r) * h;
    EXPECT_LT(relative(potential::drop(c.potential, c.r, h), want), 1e-11);
    const double naive = potential::value(c.potential, c.r) - potential::value(c.potential, c.r + h);
    EXPECT_GT(relative(naive, want), 1e-5);
    EXPECT_EQ(potential::drop(c.potential, c.r, INFINITY), potential::value(c.potential, c.r));
}

potential::Potential lj_table(double first, double last, int count) {
    return sampled(viscora::testing::reduced_lennard_jones(), geometric(first, last, count));
}

INSTANTIATE_TEST_SUITE_P(Potentials, Drop,
                         ::testing::Values(DropCase{"LennardJonesWall", potential::LennardJones{1.0, 1.0}, 0.9},
                                           DropCase{"LennardJonesTail", potential::LennardJones{1.0, 1.0}, 2.0},
                                           DropCase{"InversePower", potential::InversePower{1.0, 8.0}, 1.3},
                                           DropCase{"TableInside", lj_table(0.8, 5.0, 200), 1.7}),
                         case_name<DropCase>);

// A spline of V in ln r with spacing h misses the curve by about (5/384) h^4
// |d^4V/d(ln r)^4|, which is 4 (12^4 - 6^4) eps at r = sigma: at most 5e-7
// eps at h = 0.0046.
TEST(Tabulated, ReproducesTheCurveItSamplesAndContinuesWithItsPowers) {
    const potential::Potential lj = potential::LennardJones{1.0, 1.0};
    const potential::Potential table = lj_table(0.8, 5.0, 400);
    for (double r : {0.85, 1.0, 1.1224620483093730, 1.5, 3.0, 4.9})
        EXPECT_LT(std::fabs(potential::value(table, r) - potential::value(lj, r)),
                  2e-7 * std::fmax(1.0, std::fabs(potential::value(lj, r))))
            << r;
    // Beyond: the local powers -d ln|V| / d ln r at the ends, nearly 12
    // inside (r^-12 - r^-6 at 0.8) and 6 outside.
    const auto& t = std::get<potential::Tabulated>(table);
    EXPECT_FALSE(t.logarithmic);
    EXPECT_NEAR(t.inner_power, 12 + 6 / (std::pow(0.8, -6.0) - 1), 1e-4);
    EXPECT_NEAR(t.outer_power, 6 - 6 / (std::pow(5.0, 6.0) - 1), 1e-4);
    EXPECT_LT(relative(potential::value(table, 0.5), potential::value(table, 0.8) * std::pow(0.8 / 0.5, t.inner_power)),
              1e-14);
    EXPECT_LT(relative(potential::value(table, 50.0), potential::value(table, 5.0) * std::pow(0.1, t.outer_power)),
              1e-14);
}

// A positive curve is interpolated in ln V: a power law, inside, beyond and
// between its knots, to rounding.
TEST(Tabulated, SampledPowerLawIsThatPowerEverywhere) {
    const potential::Potential power = potential::InversePower{2.0, 8.0};
    const potential::Potential table = sampled(power, geometric(0.5, 4.0, 12));
    EXPECT_TRUE(std::get<potential::Tabulated>(table).logarithmic);
    for (double x : {0.1, 0.5, 0.77, 1.0, 2.9, 4.0, 30.0}) {
        EXPECT_LT(relative(potential::value(table, x), potential::value(power, x)), 1e-13) << x;
        EXPECT_LT(relative(potential::slope(table, x), potential::slope(power, x)), 1e-12) << x;
    }
}

struct BadTable {
    const char* name;
    std::vector<double> r, V;
    const char* message;
};
void PrintTo(const BadTable& c, std::ostream* os) { *os << c.name; }

// A Lennard-Jones table (epsilon = sigma = 1) with one knot nudged to the
// next double above its neighbour, or with a barrier of 6 epsilon added on
// five knots beyond the well: neither has a meaningful spline or a single
// orbiting range.
BadTable lj_with(const char* name, bool crowded) {
    std::vector<double> r = geometric(0.8, 5.0, 60), V;
    if (crowded) r[11] = std::nextafter(r[10], 10.0);
    for (double x : r) V.push_back(potential::value(potential::LennardJones{1, 1}, x));
    if (!crowded)
        for (std::size_t k = 25; k < 30; ++k) V[k] += 6;
    return {name, r, V, crowded ? "knots too close" : "more than one orbiting range"};
}

class TabulatedRefuses : public ::testing::TestWithParam<BadTable> {};

TEST_P(TabulatedRefuses, WithTheReason) {
    const BadTable& c = GetParam();
    try {
        potential::tabulate(c.r, c.V);
        FAIL() << "accepted";
    } catch (const std::invalid_argument& e) {
        EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Tables, TabulatedRefuses,
    ::testing::Values(BadTable{"LengthsDiffer", {1, 2, 3, 4}, {4, 3, 2}, "differ in length"},
                      BadTable{"TooShort", {1, 2, 3}, {3, 2, 1}, "at least 4"},
                      BadTable{"NotIncreasing", {1, 2, 2, 4}, {4, 3, 2, 1}, "increase strictly"},
                      BadTable{"NonPositiveR", {0, 1, 2, 3}, {4, 3, 2, 1}, "finite and positive"},
                      BadTable{"NaNValue", {1, 2, 3, 4}, {4, NAN, 2, 1}, "V must be finite"},
                      BadTable{"AttractiveInside", {1, 2, 3, 4}, {-4, -3, -2, -1}, "positive and decreasing"},
                      BadTable{"GrowingTail", {1, 2, 3, 4, 5, 6}, {32, 16, 8, 4, 3, 3.5}, "must decrease at the last"},
                      lj_with("NearlyDuplicateKnots", true), lj_with("SecondBarrierBeyondTheWell", false)),
    case_name<BadTable>);

// ------------------------------------------------------------ deflection

// V = kappa / r^2 (force exponent nu = 3): chi = pi (1 - (1 + 1/v0^2)^(-1/2))
// with v0 = b sqrt(E / kappa), i.e. chi/2 = pi/2 - theta_0 with theta_0 =
// (pi/2) b / sqrt(b^2 + kappa/E).
TEST(Deflection, InverseSquareMatchesItsClosedFormFromHeadOnToGrazing) {
    const potential::Potential p = potential::InversePower{1.5, 2.0};
    const auto critical = deflection::orbiting(p);
    EXPECT_EQ(critical.energy, 0.0);
    const double E = 0.7;
    for (double b : {1e-6, 1e-3, 0.1, 1.0, 3.0, 30.0, 1e3, 1e5}) {
        const double root = std::sqrt(b * b + 1.5 / E);
        const double complement = pi / 2 * b / root;
        // pi/2 - complement without cancellation: (pi/2) (kappa/E) / (root (root + b)).
        const double half = pi / 2 * (1.5 / E) / (root * (root + b));
        const deflection::Angle got = deflection::deflection(p, critical, b, E);
        EXPECT_LT(relative(got.half, half), 1e-14) << b;
        EXPECT_LT(relative(got.complement, complement), 1e-14) << b;
    }
}

// For 12-6: g = r^3 V'/2 = 12 eps sigma^2 (x^4 - 2 x^10), x = sigma/r, peaks at
// x^6 = 1/5, where E_c = V + r V'/2 = 4 eps (2 x^6 - 5 x^12) = 4 eps / 5. Below
// E_c the orbit has 5 x^12 - 2 x^6 + E/(4 eps) = 0 on its outer branch.
TEST(Deflection, LennardJonesOrbitingMatchesItsClosedForm) {
    const potential::Potential lj = potential::LennardJones{1.0, 1.0};
    const auto critical = deflection::orbiting(lj);
    EXPECT_LT(relative(critical.energy, 0.8), 1e-14);
    EXPECT_LT(relative(critical.peak_g, 7.2 * std::pow(5.0, -2.0 / 3)), 1e-14);
    EXPECT_LT(relative(critical.peak_r, std::pow(5.0, 1.0 / 6)), 1e-7);  // a maximum: sqrt(eps)
    for (double E : {0.05, 0.3, 0.79}) {
        const double X = (2 - std::sqrt(4 - 5 * E)) / 10, x = std::pow(X, 1.0 / 6);
        const double r = 1 / x, b = std::sqrt(12 * (std::pow(x, 4) - 2 * std::pow(x, 10)) / E);
        const deflection::Orbit o = deflection::orbit(lj, critical, E);
        EXPECT_LT(relative(o.r, r), 1e-12) << E;
        EXPECT_LT(relative(o.b, b), 1e-12) << E;
    }
}

// Near the orbit chi grows like -c ln |b - b_o| on either side: equal steps
// in ln |b - b_o| change chi by equal amounts.
TEST(Deflection, DivergesLogarithmicallyAtTheOrbitingImpactParameter) {
    const potential::Potential lj = potential::LennardJones{1.0, 1.0};
    const auto critical = deflection::orbiting(lj);
    const double E = 0.5, bo = deflection::orbit(lj, critical, E).b;
    for (double side : {-1.0, 1.0}) {
        std::vector<double> chi;
        for (double d : {1e-5, 1e-7, 1e-9}) chi.push_back(2 * deflection::deflection(lj, critical, bo * (1 + side * d), E).half);
        EXPECT_LT(chi[1], chi[0]);
        EXPECT_LT(relative(chi[2] - chi[1], chi[1] - chi[0]), 1e-3) << side;
    }
}

// ------------------------------------------------------------ cross sections

struct PowerCase {
    const char* name;
    double nu;
    std::vector<double> A;  // A_1, A_2, A_3, A_4, A_10, A_40
};
void PrintTo(const PowerCase& c, std::ostream* os) { *os << c.name; }

class InversePowerCrossSections : public ::testing::TestWithParam<PowerCase> {};

// Q^(l) = 2 pi (K / 2E)^(2/(nu-1)) A_l(nu) with K = (nu - 1) kappa, for the
// angular integrals A_l(nu) computed at 45 digits by an independent
// quadrature (A_1(5) = 0.422 and A_2(5) = 0.436 are the long-published
// three-digit values for Maxwell molecules).
TEST_P(InversePowerCrossSections, GiveTheAngularIntegrals) {
    const PowerCase& c = GetParam();
    const double n = c.nu - 1, kappa = 0.7, E = 1.9;
    const potential::Potential p = potential::InversePower{kappa, n};
    const auto critical = deflection::orbiting(p);
    const auto result = cross_sections::cross_sections(p, critical, E, 40);
    EXPECT_TRUE(result.converged);
    const double scale = 2 * pi * std::pow(n * kappa / (2 * E), 2 / n);
    const int orders[] = {1, 2, 3, 4, 10, 40};
    for (int k = 0; k < 6; ++k)
        EXPECT_LT(relative(result.Q[static_cast<std::size_t>(orders[k] - 1)] / scale, c.A[static_cast<std::size_t>(k)]), 2e-14)
            << "l = " << orders[k];
    // Y^(m) = 2 pi integral (1 - cos chi)^m b db are the binomial inverses:
    // Q^(l) = sum_m (-1)^(m+1) C(l, m) Y^(m).
    const std::vector<double>& Y = result.Y;
    EXPECT_LT(relative(result.Q[1], 2 * Y[0] - Y[1]), 1e-13);
    EXPECT_LT(relative(result.Q[3], 4 * Y[0] - 6 * Y[1] + 4 * Y[2] - Y[3]), 1e-11);
}

INSTANTIATE_TEST_SUITE_P(
    Exponents, InversePowerCrossSections,
    ::testing::Values(PowerCase{"Maxwell",
                                5,
                                {0.421940162075612619, 0.436195094104807925, 0.585198929227446747,
                                 0.597092693815791118, 0.841114190587221131, 1.298652424743301958}},
                      PowerCase{"Nu9",
                                9,
                                {0.380799553347137858, 0.330402972225173861, 0.455779452745897399,
                                 0.425444192551196767, 0.542816185164883831, 0.708033135325010683}},
                      PowerCase{"Nu12",
                                12,
                                {0.385620501463715164, 0.315304387079654653, 0.441570001582163492,
                                 0.399015044105302836, 0.494871205091781529, 0.615169598540953703}}),
    case_name<PowerCase>);

// As the repulsion steepens, the cross sections approach those of rigid
// spheres of the radius where V = E: Q^(1) -> pi d^2, Q^(2) -> (2/3) pi d^2,
// with a deviation falling like 1/n (about 3/n here).
TEST(CrossSections, SteepRepulsionApproachesRigidSpheres) {
    const double E = 1.0;
    std::vector<double> miss;
    for (double n : {40.0, 160.0, 640.0}) {
        const potential::Potential p = potential::InversePower{1.0, n};
        const auto result = cross_sections::cross_sections(p, deflection::orbiting(p), E, 2);
        const double d = 1.0;  // V(d) = E
        miss.push_back(std::fmax(relative(result.Q[0], pi * d * d), relative(result.Q[1], 2 * pi * d * d / 3)));
    }
    EXPECT_LT(miss[2], 4.0 / 640);
    EXPECT_NEAR(miss[0] / miss[1], 4.0, 0.8);
    EXPECT_NEAR(miss[1] / miss[2], 4.0, 0.8);
}

// One energy's sections stop with an error past their bound on the
// deflections rather than refine on.
TEST(CrossSections, StopAtTheirBoundOnDeflections) {
    const potential::Potential p = potential::LennardJones{1, 1};
    cross_sections::Options options;
    options.max_deflections = 100;
    EXPECT_THROW(cross_sections::cross_sections(p, deflection::orbiting(p), 0.5, 2, options), std::runtime_error);
}

class LennardJonesCollisionIntegrals : public ::testing::TestWithParam<double> {};

// The reduced collision integrals of a 12-node rule against the
// Neufeld–Janzen–Aziz fit, within about its stated 0.1 %.
TEST_P(LennardJonesCollisionIntegrals, AgreeWithTheNeufeldJanzenAzizFit) {
    const double T = GetParam();
    const auto run = viscora::testing::lennard_jones_run(T, 2, {12, 1, 1e-4, 1e-5});
    const auto omegas = viscora::testing::reduced_omegas(run.rule, run.table.sections);
    EXPECT_LT(relative(omegas.omega11, nja_omega11(T)), 1.5e-3);
    EXPECT_LT(relative(omegas.omega22, nja_omega22(T)), 2e-3);
}

INSTANTIATE_TEST_SUITE_P(ReducedTemperatures, LennardJonesCollisionIntegrals,
                         ::testing::Values(0.3, 1.0, 3.0, 10.0, 100.0),
                         [](const ::testing::TestParamInfo<double>& info) {
                             std::ostringstream os;
                             os << "T" << info.param;
                             std::string name = os.str();
                             for (char& ch : name)
                                 if (ch == '.') ch = '_';
                             return name;
                         });

// ------------------------------------------------------------ energy rule

TEST(EnergyRule, GaussLaguerreIntegratesPowersExactly) {
    const energy::Rule rule = energy::gauss_laguerre(40);
    double factorial = 1;
    for (int k = 0; k <= 79; ++k) {
        if (k > 0) factorial *= k;
        double total = 0;
        for (std::size_t j = 0; j < rule.s.size(); ++j) total += rule.w[j] * std::pow(rule.s[j], k);
        EXPECT_LT(relative(total, factorial), 1e-13) << k;
    }
}

double accurate_value(const accurate::Approx& a) { return mpfr_get_d(a.value, MPFR_RNDN); }

struct RigidCase {
    const char* name;
    int N;
    mpfr_prec_t precision;
    double M1;
    double tolerance;  // relative to the largest entry of the row and column
};
void PrintTo(const RigidCase& c, std::ostream* os) { *os << c.name; }

class RigidSphereBrackets : public ::testing::TestWithParam<RigidCase> {};

// Constant cross sections: every energy bracket is the closed form's.
TEST_P(RigidSphereBrackets, EqualTheClosedForms) {
    const RigidCase& c = GetParam();
    const int N = c.N, L = N + 1;
    const energy::Rule rule = energy::composite_rule(N + 4, 3);
    const energy::Sections sections = separable(rule, L, 2.0, rigid_f(L), rigid_y(L));
    const energy::Matrix ij = energy::H_ij(rule, sections, N, c.precision);
    const energy::Matrix simple = energy::H_simple(rule, sections, N, c.precision);
    const energy::Matrix mixed = energy::H_i(rule, sections, N, c.M1, 1 - c.M1, c.precision);
    const accurate::ExactWeights exact(N);
    const accurate::BracketSums sums(exact, c.M1, 1 - c.M1, 192);
    accurate::Approx want(192);
    const auto scaled = [&](const energy::Matrix& got, int p, int q, double value, const char* what) {
        // Entries scale like sqrt(|H(p,p) H(q,q)|); compare in that norm.
        const double norm = std::sqrt(std::fabs(got(p, p) * got(q, q)));
        EXPECT_LE(std::fabs(got(p, q) - value), c.tolerance * std::fmax(norm, std::fabs(value)))
            << what << " p = " << p << ", q = " << q << ": " << got(p, q) << " vs " << value;
    };
    for (int p = 0; p <= N; ++p)
        for (int q = 0; q <= N; ++q) {
            sums.H_ij(p, q, want);
            scaled(ij, p, q, accurate_value(want), "H_ij");
            sums.H_i(p, q, false, want);
            scaled(mixed, p, q, accurate_value(want), "H_i");
            if (p > 0 && q > 0) {
                sums.H_simple(p, q, want);
                scaled(simple, p, q, accurate_value(want), "H_simple");
            }
        }
}

INSTANTIATE_TEST_SUITE_P(Orders, RigidSphereBrackets,
                         ::testing::Values(RigidCase{"DoubleN8", 8, 0, 1.0 / 3, 1e-14},
                                           RigidCase{"DoubleN16EqualMasses", 16, 0, 0.5, 1e-12},
                                           RigidCase{"MultiplePrecisionN30", 30, 160, 1.0 / 3, 1e-14},
                                           RigidCase{"MultiplePrecisionN30Light", 30, 200, 1.0 / 66, 1e-14}),
                         case_name<RigidCase>);

// A power-law cross section Q ~ s^(a-2) with a = 7/4 (VHS omega = 3/4) and
// the VSS angular distribution alpha = 3/2, y_m = 2^(m-1) m! / (alpha+1)_m:
// the exact bracket sums of this model, derived in rational arithmetic from
// the coefficients' definitions.
TEST(EnergyBrackets, PowerLawWithAnisotropicScatteringGivesTheExactSums) {
    const int N = 3, L = N + 1;
    const double alpha = 1.5;
    std::vector<double> y, f;
    double rising = 1, factorial = 1;
    for (int m = 1; m <= L; ++m) {
        rising *= alpha + m, factorial *= m;
        y.push_back(std::ldexp(1.0, m - 1) * factorial / rising);
    }
    for (int l = 1; l <= L; ++l) {  // f_l = sum_m (-1)^(m+1) C(l, m) y_m
        double total = 0, binomial = 1;
        for (int m = 1; m <= l; ++m) {
            binomial = binomial * (l - m + 1) / m;
            total += (m % 2 != 0 ? 1 : -1) * binomial * y[static_cast<std::size_t>(m - 1)];
        }
        f.push_back(total);
    }
    EXPECT_LT(relative(f[3], 472.0 / 1155), 1e-15);
    const energy::Rule rule = energy::composite_rule(16, 3);
    const energy::Sections sections = separable(rule, L, 1.75, f, y);
    const energy::Matrix ij = energy::H_ij(rule, sections, N), simple = energy::H_simple(rule, sections, N);
    const energy::Matrix mixed = energy::H_i(rule, sections, N, 1.0 / 3, 2.0 / 3);
    EXPECT_LT(relative(ij(0, 0), -7.0 / 10), 1e-13);
    EXPECT_LT(relative(ij(1, 1), -627.0 / 160), 1e-13);
    EXPECT_LT(relative(ij(2, 1), 1891.0 / 1280), 1e-13);
    EXPECT_LT(relative(ij(2, 2), -199247.0 / 10240), 1e-13);
    EXPECT_LT(relative(simple(1, 1), 33.0 / 40), 1e-13);
    EXPECT_LT(relative(simple(2, 2), 5709.0 / 2560), 1e-13);
    EXPECT_LT(relative(simple(3, 2), -2673.0 / 8192), 1e-13);
    EXPECT_LT(relative(mixed(0, 0), 7.0 / 15), 1e-13);
    EXPECT_LT(relative(mixed(1, 1), 263.0 / 180), 1e-13);
    EXPECT_LT(relative(mixed(2, 1), -1711.0 / 6480), 1e-13);
}

TEST(EnergyBrackets, RefuseSectionsThatDoNotCoverTheOrder) {
    const energy::Rule rule = energy::gauss_laguerre(4);
    const energy::Sections sections{3, std::vector<double>(12, 0.5), std::vector<double>(12, 0.5)};
    EXPECT_THROW(energy::H_ij(rule, sections, 3), std::invalid_argument);
    EXPECT_NO_THROW(energy::H_ij(rule, sections, 2));
}

}  // namespace

namespace {

// An inverse power given as a table, through the whole route (spline,
// deflection, cross sections at every node, energy kernels), against the
// separable model it is: Q^(l)(E) = Q^(l)(kT) (E/kT)^(-2/n) exactly, whose
// brackets the energy kernels give to rounding (the closed-form test above).
TEST(EnergyBrackets, InversePowerTableReproducesTheSeparableBrackets) {
    const int N = 8, L = N + 1;
    const auto [rule, critical, route, closed] = viscora::testing::inverse_power_route(8, 1.3, L);  // nu = 9
    EXPECT_EQ(critical.energy, 0.0);
    EXPECT_TRUE(route.converged);
    const auto compare = [&](const energy::Matrix& got, const energy::Matrix& want, const char* what) {
        for (int p = 0; p <= N; ++p)
            for (int q = 0; q <= N; ++q) {
                const double norm = std::sqrt(std::fabs(want(p, p) * want(q, q)));
                EXPECT_LE(std::fabs(got(p, q) - want(p, q)), 1e-9 * std::fmax(norm, std::fabs(want(p, q))))
                    << what << " p = " << p << ", q = " << q;
            }
    };
    compare(energy::H_ij(rule, route.sections, N), energy::H_ij(rule, closed, N), "H_ij");
    compare(energy::H_simple(rule, route.sections, N), energy::H_simple(rule, closed, N), "H_simple");
    compare(energy::H_i(rule, route.sections, N, 0.25, 0.75), energy::H_i(rule, closed, N, 0.25, 0.75), "H_i");
}

}  // namespace

namespace {

// A table's stated error covers what tightening its tolerances changes: the
// same rule, cross sections at a loose and at a tight tolerance.
TEST(CrossSectionTable, StatedErrorCoversTheChangeOnRefining) {
    const auto loose = viscora::testing::lennard_jones_run(1.0, 3, {12, 1, 1e-2, 1e-3});
    const auto tight = viscora::testing::lennard_jones_run(1.0, 3, {12, 1, 1e-5, 1e-7});
    const energy::Rule& rule = loose.rule;
    const cross_sections::Table &a = loose.table, &b = tight.table;
    EXPECT_LT(b.error, 1e-4);
    EXPECT_GT(a.error, b.error);
    EXPECT_LT(a.error, 1e-2);  // a bound, not a blanket
    for (int l = 0; l < 3; ++l)
        for (int power = 0; power <= 6; ++power) {
            double ma = 0, mb = 0;
            for (std::size_t j = 0; j < rule.s.size(); ++j) {
                const double m = rule.w[j] * std::pow(rule.s[j], power);
                ma += m * a.sections.f[3 * j + static_cast<std::size_t>(l)];
                mb += m * b.sections.f[3 * j + static_cast<std::size_t>(l)];
            }
            EXPECT_LE(relative(ma, mb), a.error + b.error) << "l = " << l + 1 << ", r = " << power;
        }
}

}  // namespace

namespace {

class InversePowerRoutes : public ::testing::TestWithParam<double> {};

// Two independent routes to the same angular integrals: the general
// deflection (turning-point variable t, tanh-sinh rules, any potential) and
// the inverse-power one in multiple precision (its own variable, trapezoid
// rule in its logarithm), for every order up to 30.
TEST_P(InversePowerRoutes, AgreeOnEveryOrder) {
    const double nu = GetParam(), n = nu - 1, E = 0.6;
    const int top = 30;
    const potential::Potential p = potential::InversePower{1.0, n};
    const auto general = cross_sections::cross_sections(p, deflection::orbiting(p), E, top);
    const auto reference = accurate::inverse_power_angular(nu, top, 64);
    const double scale = 2 * pi * std::pow(n / (2 * E), 2 / n);  // Q^(l) = scale A_l with K = n kappa
    for (int l = 1; l <= top; ++l) {
        const auto at = static_cast<std::size_t>(l);
        EXPECT_LT(relative(general.Q[at - 1] / scale, mpfr_get_d(reference.A[at].get(), MPFR_RNDN)), 1e-13) << l;
        EXPECT_LT(relative(general.Y[at - 1] / scale, mpfr_get_d(reference.B[at].get(), MPFR_RNDN)), 1e-13) << l;
    }
}

INSTANTIATE_TEST_SUITE_P(Exponents, InversePowerRoutes, ::testing::Values(4.5, 7.0, 15.0),
                         [](const ::testing::TestParamInfo<double>& info) {
                             return info.index == 0 ? std::string("Nu4_5") : "Nu" + std::to_string(static_cast<int>(info.param));
                         });

}  // namespace
