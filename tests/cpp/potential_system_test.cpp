// The systems of potential pairs: their entries against the separable model
// a tabulated inverse power is, with the carried errors covering the
// difference; and the first-order propagation of entry errors against
// perturbed solves.
#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <random>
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
    const auto compare = [](const auto& got, const auto& errors, const auto& want, const char* what) {
        const std::size_t n = want.size();
        for (std::size_t i = 0; i < n; ++i)
            for (std::size_t j = 0; j < n; ++j) {
                const double norm = std::sqrt(std::fabs(want[i][i] * want[j][j]));
                const double miss = std::fabs(got[i][j] - want[i][j]);
                EXPECT_LE(miss, 1e-9 * norm) << what << " " << i << ", " << j;
                EXPECT_LE(miss, errors[i][j] + 1e-15 * norm) << what << " " << i << ", " << j;
                EXPECT_LE(errors[i][j], 1e-6 * norm) << what << " " << i << ", " << j;
            }
    };
    compare(route.system.A_matrix, route.error.A_matrix, exact.A_matrix, "diffusion");
    compare(vroute.system.B_matrix, vroute.error.B_matrix, vexact.B_matrix, "viscosity");
    EXPECT_EQ(route.system.delta_vector, exact.delta_vector);
}

// The bound is first order: perturbations within the entries' errors move a
// coefficient by at most it (to second order), and the worst sign pattern
// moves it by nearly all of it.
TEST(PropagatedErrors, BoundPerturbedSolvesAndAreAttained) {
    const viscora::MixtureState s = viscora::state_of(masses, {{3e-10, 3.3e-10}, {3.3e-10, 3.6e-10}}, {0.3, 0.7}, T,
                                                      P, viscora::Precision::accurate);
    const int N = 4;
    viscora::BoundedSystem<viscora::DiffusionSystem> b{viscora::accurate_system(s, N), {}};
    b.error = b.system;
    const double eps = 1e-7;
    const auto& a = b.system.A_matrix;
    for (std::size_t i = 0; i < a.size(); ++i)
        for (std::size_t j = 0; j < a.size(); ++j) b.error.A_matrix[i][j] = eps * std::sqrt(std::fabs(a[i][i] * a[j][j]));
    const FieldSet wanted = FieldSet().set(static_cast<std::size_t>(Field::D12));
    const double bound = viscora::propagated_errors(s, wanted, &b, nullptr)[Field::D12];
    EXPECT_GT(bound, eps);
    EXPECT_LT(bound, 1e3 * eps);
    const double D12 = viscora::diffusion_coefficient(s, b.system);
    std::mt19937 random(7);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    double largest = 0;
    for (int draw = 0; draw < 20; ++draw) {
        viscora::DiffusionSystem p = b.system;
        for (std::size_t i = 0; i < a.size(); ++i)
            for (std::size_t j = 0; j < a.size(); ++j) p.A_matrix[i][j] += unit(random) * b.error.A_matrix[i][j];
        const double change = std::fabs(viscora::diffusion_coefficient(s, p) / D12 - 1);
        EXPECT_LE(change, 1.01 * bound);
        largest = std::max(largest, change);
    }
    EXPECT_GT(largest, 0.0);
    // Attained: the bound is the sum of the single entries' effects, each
    // moved by its whole error in turn.
    double worst = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        for (std::size_t j = 0; j < a.size(); ++j) {
            viscora::DiffusionSystem p = b.system;
            p.A_matrix[i][j] += b.error.A_matrix[i][j];
            const double change = viscora::diffusion_coefficient(s, p) / D12 - 1;
            worst += std::fabs(change);
        }
    EXPECT_NEAR(worst, bound, 1e-3 * bound);
}

}  // namespace
