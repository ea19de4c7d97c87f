// The transport coefficients from the diffusion system: LU factorisations
// with partial pivoting.
//
// Eigen's vectorised kernels change the order of the sums with the
// instruction set; unvectorised, the solution is the same double on every
// machine and build.
#define EIGEN_DONT_VECTORIZE
#define EIGEN_DONT_PARALLELIZE
#include <Eigen/Dense>

#include "mixture/transport.hpp"

#include <cmath>      // std::sqrt, std::isfinite
#include <stdexcept>  // std::invalid_argument, std::runtime_error
#include <string>

namespace viscora {

namespace {

using Matrix = Eigen::MatrixXd;
using Vectors = Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic>;

// The matrix without the row and the column `skip` (-1: none).
Matrix matrix_of(const std::vector<std::vector<double>>& rows, int skip) {
    const auto n = static_cast<Eigen::Index>(rows.size()) - (skip >= 0 ? 1 : 0);
    Matrix a(n, n);
    Eigen::Index i = 0;
    for (std::size_t r = 0; r < rows.size(); ++r) {
        if (static_cast<int>(r) == skip) continue;
        Eigen::Index j = 0;
        for (std::size_t c = 0; c < rows.size(); ++c) {
            if (static_cast<int>(c) == skip) continue;
            a(i, j++) = rows[r][c];
        }
        ++i;
    }
    return a;
}

// The solutions of a x = b for the columns of b.
Vectors solve(const Matrix& a, const Vectors& b, int order) {
    const Eigen::PartialPivLU<Matrix> lu(a);
    const Vectors x = lu.solve(b);
    const auto& u = lu.matrixLU();
    bool singular = !x.allFinite();
    for (Eigen::Index k = 0; k < u.rows(); ++k) singular = singular || u(k, k) == 0.0;
    if (singular)
        throw std::runtime_error("the system of order " + std::to_string(order) +
                                 " is singular for these inputs; no coefficient can be solved from it");
    return x;
}

// The diffusion and the thermal right-hand sides, each divided as its rows are.
Vectors right_hand_sides(const MixtureState& s, const DiffusionSystem& system, bool thermal) {
    const auto size = static_cast<Eigen::Index>(system.delta_vector.size());
    const int N = static_cast<int>((size - 1) / 2);
    Vectors b = Vectors::Zero(size, thermal ? 2 : 1);
    const double delta0 = system.delta_vector[static_cast<std::size_t>(N)];
    b(N, 0) = delta0;
    if (thermal) {
        // x_s alpha_+-1 divided by x_s is the weight without it.
        const double x1 = system.divided_species == 1 ? 1.0 : s.x1;
        const double x2 = system.divided_species == 2 ? 1.0 : s.x2;
        b(N + 1, 1) = -2.5 * x1 * delta0 / std::sqrt(s.M1);
        b(N - 1, 1) = -2.5 * x2 * delta0 / std::sqrt(s.M2);
    }
    return b;
}

int order_of(const DiffusionSystem& system) { return static_cast<int>((system.delta_vector.size() - 1) / 2); }

// x1 x2 / x_s for a system divided by x_s, x1 x2 otherwise: the factor that
// turns the divided solution d~ = x_s d back into D12.
double pair_factor(const MixtureState& s, int divided) {
    return divided == 1 ? s.x2 : divided == 2 ? s.x1 : s.x1 * s.x2;
}

}  // namespace

double diffusion_coefficient(const MixtureState& s, const DiffusionSystem& system, double boltzmann) {
    const int N = order_of(system);
    const Vectors d = solve(matrix_of(system.A_matrix, -1), right_hand_sides(s, system, false), N);
    const double v = std::sqrt(2 * boltzmann * s.T / s.m0);
    if (system.divided_species == 0) return 0.5 * s.x1 * s.x2 * v * d(N, 0);
    return 0.5 * pair_factor(s, system.divided_species) * v * d(N, 0);
}

void check_transport_order(int order) {
    if (order < 1)
        throw std::invalid_argument("order: thermal diffusion and thermal conductivity need order >= 1 "
                                    "(N = 1 is their first approximation), got " + std::to_string(order));
}

TransportCoefficients transport_coefficients(const MixtureState& s, const DiffusionSystem& system,
                                             double boltzmann) {
    const int N = order_of(system);
    check_transport_order(N);
    const int divided = system.divided_species;
    const Vectors b = right_hand_sides(s, system, true);
    const Vectors x = solve(matrix_of(system.A_matrix, -1), b, N);
    // Without row and column 0, the thermal right-hand side alone.
    Vectors reduced_b(2 * N, 1);
    for (Eigen::Index k = 0; k < 2 * N; ++k) reduced_b(k, 0) = b(k < N ? k : k + 1, 1);
    const Vectors reduced = solve(matrix_of(system.A_matrix, N), reduced_b, N);

    const double v = std::sqrt(2 * boltzmann * s.T / s.m0);
    const double d0 = x(N, 0), a0 = x(N, 1);
    TransportCoefficients out{};
    out.order = N;
    out.D12 = divided == 0 ? 0.5 * s.x1 * s.x2 * v * d0 : 0.5 * pair_factor(s, divided) * v * d0;
    // At x_s = 0 the limits of D_T and k_T are exactly 0 (not -0 from a
    // negative a_0).
    out.D_T = divided == 0 ? 0.5 * s.x1 * s.x2 * v * a0 : 0.0;
    out.k_T = divided == 0 ? a0 / d0 : 0.0;
    out.alpha_T = divided == 0 ? out.k_T / (s.x1 * s.x2) : a0 / (pair_factor(s, divided) * d0);
    // a_1 and a_-1 sit at N and N - 1 of the reduced solution.
    out.thermal_conductivity = -1.25 * boltzmann * s.n * v *
                               (s.x1 / std::sqrt(s.M1) * reduced(N, 0) + s.x2 / std::sqrt(s.M2) * reduced(N - 1, 0));
    return out;
}

}  // namespace viscora
