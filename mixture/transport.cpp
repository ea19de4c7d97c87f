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

#include <cmath>      // std::sqrt, std::isfinite, std::fabs, std::frexp, std::ldexp
#include <limits>
#include <stdexcept>  // std::invalid_argument, std::runtime_error
#include <string>
#include <utility>    // std::move

#include "mixture/scaled_solve.hpp"

namespace viscora {

namespace {

using Matrix = Eigen::MatrixXd;
using Vectors = Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic>;

// The scaled solve (mixture/scaled_solve.hpp) of the binary systems.
using Scaled = ScaledSolution;
Scaled solve(Matrix a, Vectors b, int order) {
    return scaled_solve(std::move(a), std::move(b), "the system of order " + std::to_string(order));
}

// Every result must be a number: a NaN or an infinity here means inputs at
// the edge of the double range, which is an error, not a value.
// The diffusion and the thermal right-hand sides, each divided as its rows are.
Vectors right_hand_sides(const MixtureState& s, const DiffusionSystem& system, bool thermal) {
    const auto size = static_cast<Eigen::Index>(system.delta_vector.size());
    const int N = static_cast<int>((size - 1) / 2);
    Vectors b = Vectors::Zero(size, thermal ? 2 : 1);
    const double delta0 = system.delta_vector[static_cast<std::size_t>(N)];
    if (!(delta0 >= std::numeric_limits<double>::min()) || !std::isfinite(delta0))
        throw std::runtime_error("the right-hand side (3 / (2 n)) sqrt(2 k_B T / m0) leaves the double range "
                                 "for these inputs");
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

double diffusion_coefficient(const MixtureState& s, const DiffusionSystem& system) {
    const int N = order_of(system);
    const Scaled d = solve(matrix_of(system.A_matrix, -1), right_hand_sides(s, system, false), N);
    const double v = std::sqrt(2 * s.boltzmann * s.T / s.m0);
    return finite(0.5 * pair_factor(s, system.divided_species) * v * d.x(N, 0), "D12");
}

double viscosity(const MixtureState& s, const ViscositySystem& system) {
    const auto size = static_cast<Eigen::Index>(system.beta_vector.size());
    const int N = static_cast<int>(size / 2);
    Vectors b(size, 1);
    for (Eigen::Index k = 0; k < size; ++k) b(k, 0) = system.beta_vector[static_cast<std::size_t>(k)];
    const Scaled x = solve(matrix_of(system.B_matrix, -1), b, N);
    const double b1 = x.x(static_cast<Eigen::Index>(viscosity_index(1, N)), 0);
    const double b_1 = x.x(static_cast<Eigen::Index>(viscosity_index(-1, N)), 0);
    return finite(0.5 * s.boltzmann * s.T * s.n * (s.x1 * b1 + s.x2 * b_1), "the viscosity");
}

int divided_species(const MixtureState& s) {
    constexpr double small = 0x1p-64;
    return s.x1 < small ? 1 : s.x2 < small ? 2 : 0;
}

void check_transport_order(int order) {
    if (order < 1)
        throw std::invalid_argument("order: thermal diffusion and thermal conductivity need order >= 1 "
                                    "(N = 1 is their first approximation), got " + std::to_string(order));
}

TransportCoefficients transport_coefficients(const MixtureState& s, const DiffusionSystem& system) {
    const int N = order_of(system);
    check_transport_order(N);
    const int divided = system.divided_species;
    const Vectors b = right_hand_sides(s, system, true);
    const Scaled x = solve(matrix_of(system.A_matrix, -1), b, N);
    // Without row and column 0, the thermal right-hand side alone.
    Vectors reduced_b(2 * N, 1);
    for (Eigen::Index k = 0; k < 2 * N; ++k) reduced_b(k, 0) = b(k < N ? k : k + 1, 1);
    const Scaled reduced = solve(matrix_of(system.A_matrix, N), reduced_b, N);

    const double v = std::sqrt(2 * s.boltzmann * s.T / s.m0);
    // d_0 and a_0 carry the same scale c_N, so their ratio is taken from y.
    const double ratio = x.y(N, 1) / x.y(N, 0);
    // x_s d_0 for a system divided by x_s, d_0 otherwise.
    const double scale = divided == 1 ? s.x1 : divided == 2 ? s.x2 : 1.0;
    TransportCoefficients out{};
    out.order = N;
    out.D12 = finite(0.5 * pair_factor(s, divided) * v * x.x(N, 0), "D12");
    out.D_T = finite(0.5 * s.x1 * s.x2 * v * x.x(N, 1), "D_T");
    out.k_T = finite(scale * ratio, "k_T");
    out.alpha_T = finite(divided == 0 ? out.k_T / (s.x1 * s.x2) : ratio / pair_factor(s, divided), "alpha_T");
    // a_1 and a_-1 sit at N and N - 1 of the reduced solution.
    out.thermal_conductivity =
        finite(-1.25 * s.boltzmann * s.n * v *
                   (s.x1 / std::sqrt(s.M1) * reduced.x(N, 0) + s.x2 / std::sqrt(s.M2) * reduced.x(N - 1, 0)),
               "the thermal conductivity");
    return out;
}

bool needs(FieldSet wanted, SystemKind system) {
    for (const FieldRow& r : field_table)
        if (wanted.test(static_cast<std::size_t>(r.field)) && r.system == system) return true;
    return false;
}

bool needs(FieldSet wanted, Reading reading) {
    for (const FieldRow& r : field_table)
        if (wanted.test(static_cast<std::size_t>(r.field)) && r.reading == reading) return true;
    return false;
}

FieldValues read_fields(const MixtureState& s, FieldSet wanted, const DiffusionSystem* diffusion,
                        const ViscositySystem* viscous) {
    FieldValues out;
    if (needs(wanted, Reading::thermal)) {
        const TransportCoefficients t = transport_coefficients(s, *diffusion);
        out.set(Field::D12, t.D12);
        out.set(Field::D_T, t.D_T);
        out.set(Field::k_T, t.k_T);
        out.set(Field::alpha_T, t.alpha_T);
        out.set(Field::thermal_conductivity, t.thermal_conductivity);
    } else if (needs(wanted, Reading::plain)) {
        out.set(Field::D12, diffusion_coefficient(s, *diffusion));
    }
    if (needs(wanted, Reading::viscous)) out.set(Field::viscosity, viscosity(s, *viscous));
    return out;
}

}  // namespace viscora
