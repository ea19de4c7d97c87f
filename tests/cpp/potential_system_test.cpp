// The systems of potential pairs: their entries against the separable model
// a tabulated inverse power is; and the reading of a coefficient's error
// from its values in the variants of its brackets.
#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <string>
#include <vector>

#include "mixture/constants.hpp"
#include "mixture/fields.hpp"
#include "mixture/potential.hpp"
#include "mixture/potential_system.hpp"
#include "mixture/solve.hpp"
#include "mixture/system.hpp"
#include "mixture/transport.hpp"
#include "mixture/viscosity_system.hpp"

namespace {

using viscora::Field;
using viscora::FieldSet;

constexpr double k_B = viscora::BOLTZMANN_SI;
constexpr double T = 300.0, P = 1e5;
const std::vector<double> masses = {6.6e-26, 1.4e-25};

// V = k T (L / r)^8 sampled from 0.4 L to 4 L: the force n kappa r^-9 of an
// inverse power law with K = 8 k T L^8.
std::shared_ptr<const viscora::PairPotential> inverse_power_table(double L) {
    std::vector<double> r, V;
    for (int k = 0; k < 24; ++k) {
        r.push_back(0.4 * L * std::pow(10.0, k / 23.0));
        V.push_back(k_B * T * std::pow(L / r.back(), 8));
    }
    return viscora::tabulated_pair(r, V);
}

TEST(PotentialSystem, TabulatedInversePowerEntriesMatchTheSeparableModelWithinTheirErrors) {
    const double L1 = 3.0e-10, L2 = 3.6e-10, L12 = 3.3e-10;
    viscora::CollisionModel table;
    table.kind = viscora::CollisionKind::potential;
    const auto unlike = inverse_power_table(L12);
    table.potentials = {{inverse_power_table(L1), unlike}, {unlike, inverse_power_table(L2)}};
    viscora::CollisionModel power;
    power.kind = viscora::CollisionKind::inverse_power;
    const double omega = 0.5 + 2.0 / 8;
    power.pairs.assign(2, std::vector<viscora::PairModel>(2, {omega, 1.0, 9.0}));
    const auto force = [&](double L) { return 8 * k_B * T * std::pow(L, 8); };
    power.force = {{force(L1), force(L12)}, {force(L12), force(L2)}};
    const auto d = [&](double a, double b, double c) { return std::vector<std::vector<double>>{{a, b}, {b, c}}; };
    const viscora::MixtureState s_table = viscora::state_of(masses, d(table.binary_potential(1)->length,
                                                                        table.binary_potential(0)->length,
                                                                        table.binary_potential(2)->length),
                                                            {0.3, 0.7}, T, P, viscora::Precision::accurate, table);
    const viscora::MixtureState s_power =
        viscora::state_of(masses, d(1, 1, 1), {0.3, 0.7}, T, P, viscora::Precision::accurate, power);
    const int N = 3;
    viscora::PotentialData data;
    const auto route = viscora::potential_diffusion_system(s_table, N, 0, data);
    const auto exact = viscora::accurate_system(s_power, N);
    const auto vroute = viscora::potential_viscosity_system(s_table, N, 0, data);
    const auto vexact = viscora::viscosity_system(s_power, N);
    EXPECT_EQ(data.tables_computed(), 3);  // one per pair, shared by both systems
    const auto compare = [](const auto& got, const auto& want, const char* what) {
        const std::size_t n = want.size();
        for (std::size_t i = 0; i < n; ++i)
            for (std::size_t j = 0; j < n; ++j) {
                const double norm = std::sqrt(std::fabs(want[i][i] * want[j][j]));
                const double miss = std::fabs(got[i][j] - want[i][j]);
                EXPECT_LE(miss, 1e-9 * norm) << what << " " << i << ", " << j;
            }
    };
    compare(route.A_matrix, exact.A_matrix, "diffusion");
    compare(vroute.B_matrix, vexact.B_matrix, "viscosity");
    EXPECT_EQ(route.delta_vector, exact.delta_vector);
}

struct VariantCase {
    const char* name;
    std::vector<double> values;  // value; levels l - 2, l - 1, l; groups raised
    double want;
};

class VariantError : public ::testing::TestWithParam<VariantCase> {};

// The rule's part is the geometric tail of the level changes (a few times
// d2^2 / (d1 - d2) for d2 < d1 / 2, at least d2 / 100, d2 itself otherwise),
// the tail's the change of the value from the n-node tail, each group's its
// change: read whatever their signs.
TEST_P(VariantError, AddsTheRuleTailAndGroupChanges) {
    const VariantCase& c = GetParam();
    const double got = viscora::variant_error(c.values);
    EXPECT_GE(got, c.want) << c.name;
    EXPECT_LE(got, 20 * c.want) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, VariantError,
    ::testing::Values(
        VariantCase{"converging_rule", {1.0, 1.0 + 1e-6, 1.0 + 1e-9, 1.0}, 1e-11},
        VariantCase{"stalled_rule", {1.0, 1.0 + 1e-6, 1.0 - 1e-6, 1.0}, 1e-6},
        VariantCase{"tail_and_groups", {1.0, 1.0, 1.0, 1.0 + 3e-9, 1.0 - 1e-10, 1.0 + 2e-10}, 3.3e-9}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(VariantError, IsNotANumberWhereAVariantIsNot) {
    EXPECT_TRUE(std::isnan(viscora::variant_error({1.0, 1.0, std::nan(""), 1.0})));
}

}  // namespace
