// The multicomponent transport coefficients: the Schur-complement route,
// with one equilibrated LU factorisation of the block of orders >= 1.
//
// Unvectorised Eigen, as the binary solvers: the same double on every
// machine and build.
#define EIGEN_DONT_VECTORIZE
#define EIGEN_DONT_PARALLELIZE
#include <Eigen/Dense>

#include "mixture/multicomponent_transport.hpp"

#include <cmath>      // std::sqrt, std::isfinite, std::fabs, std::frexp, std::ldexp
#include <limits>
#include <stdexcept>  // std::runtime_error
#include <string>
#include <utility>    // std::move

#include "mixture/scaled_solve.hpp"

namespace viscora {

namespace {

using Matrix = Eigen::MatrixXd;
using Vector = Eigen::VectorXd;

std::string system_name(int order) { return "the multicomponent system of order " + std::to_string(order); }

[[noreturn]] void singular(int order) {
    throw std::runtime_error(system_name(order) + " is singular for these inputs; no coefficient can be solved from it");
}

// The scaled solve (mixture/scaled_solve.hpp), its solution x itself.
Matrix solve(Matrix a, Matrix b, int order) {
    ScaledSolution s = scaled_solve(std::move(a), std::move(b), system_name(order));
    for (Eigen::Index i = 0; i < s.y.rows(); ++i) s.y.row(i) *= s.c(i);
    return s.y;
}

double at(const std::vector<std::vector<double>>& m, int i, int j) {
    return m[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)];
}

}  // namespace

double multicomponent_viscosity(const MixtureState& f, const MulticomponentViscositySystem& system,
                                double boltzmann) {
    const int size = system.K * system.N;
    Matrix B(size, size);
    Matrix beta(size, 1);
    for (int i = 0; i < size; ++i) {
        beta(i, 0) = system.beta[static_cast<std::size_t>(i)];
        for (int j = 0; j < size; ++j) B(i, j) = at(system.B, i, j);
    }
    const Matrix b = solve(B, beta, system.N);
    double sum = 0;
    for (int i = 0; i < system.K; ++i) sum += f.x(i) * b(i * system.N, 0);
    return finite(0.5 * boltzmann * f.T * f.n * sum, "the viscosity");
}

MulticomponentCoefficients multicomponent_coefficients(const MixtureState& f,
                                                       const MulticomponentDiffusionSystem& system,
                                                       const MulticomponentViscositySystem* viscous,
                                                       double boltzmann) {
    const MulticomponentLayout& L = system.layout;
    const int K = L.K, N = L.N, r = L.r, s = system.divided;
    const auto Ks = static_cast<std::size_t>(K);
    const double delta0 = system.delta0;
    if (!(delta0 >= std::numeric_limits<double>::min()) || !std::isfinite(delta0))
        throw std::runtime_error("the right-hand side (3 / (2 n)) sqrt(2 k_B T / m0) leaves the double range for "
                                 "these inputs");

    // Block 0: the order-0 unknowns of every species but r, at their species
    // index with r left out; block 1: the orders >= 1, i N + p - 1.
    std::vector<int> species0;  // species of block-0 position
    for (int i = 0; i < K; ++i)
        if (i != r) species0.push_back(i);
    const int n0 = K - 1, n1 = K * N;
    const auto pos0 = [&](int i) { return i < r ? i : i - 1; };
    Matrix A00(n0, n0), A01(n0, n1), A10(n1, n0), A11(n1, n1);
    for (int a = 0; a < n0; ++a) {
        const int ra = L.index(species0[static_cast<std::size_t>(a)], 0);
        for (int b = 0; b < n0; ++b) A00(a, b) = at(system.A, ra, L.index(species0[static_cast<std::size_t>(b)], 0));
        for (int v = 0; v < n1; ++v) {
            const int col = L.index(v / N, v % N + 1);
            A01(a, v) = at(system.A, ra, col);
            A10(v, a) = at(system.A, col, ra);
        }
    }
    for (int u = 0; u < n1; ++u)
        for (int v = 0; v < n1; ++v) A11(u, v) = at(system.A, L.index(u / N, u % N + 1), L.index(v / N, v % N + 1));

    // The divided species' x_s, 1 for the others: the factor a row carries.
    const auto row_x = [&](int i) { return i == s ? f.x(i) : 1.0; };

    Matrix S = A00;  // the rows of a divided species come divided
    Vector a;        // the thermal solution at zero diffusion fluxes, block 1
    if (N >= 1) {
        Matrix rhs(n1, n0 + 1);
        rhs.leftCols(n0) = A10;
        rhs.col(n0).setZero();
        for (int i = 0; i < K; ++i)
            rhs(i * N, n0) = -2.5 * (i == s ? 1.0 : f.x(i)) * delta0 / std::sqrt(f.Mmix(i));
        const Matrix X = solve(A11, rhs, N);
        S -= A01 * X.leftCols(n0);
        a = X.col(n0);
    }

    // S of the undivided system, symmetrised; its divided row stays in S.
    Matrix St(n0, n0);
    for (int p = 0; p < n0; ++p)
        for (int q = 0; q < n0; ++q) St(p, q) = row_x(species0[static_cast<std::size_t>(p)]) * S(p, q);
    const Matrix Ssym = (St + St.transpose()) / 2;

    const double c = 3 * boltzmann * f.T / (2 * f.n * f.m0);
    MulticomponentCoefficients out;
    out.order = N;
    out.K = K;

    // Maxwell-Stefan: L_ij = S_ij, L_ir = -sum_j S_ij; pairs with the divided
    // species from its divided row, the x_s of both sides cancelled.
    out.maxwell_stefan.assign(Ks * Ks, std::numeric_limits<double>::quiet_NaN());
    for (int i = 0; i < K; ++i)
        for (int j = i + 1; j < K; ++j) {
            double value;
            if (i == s || j == s) {
                const int t = i == s ? j : i;
                double l = 0;
                if (t == r) {
                    for (int q = 0; q < n0; ++q) l -= S(pos0(s), q);
                } else {
                    l = S(pos0(s), pos0(t));
                }
                value = -c * f.x(t) / l;
            } else {
                double l = 0;
                if (j == r || i == r) {
                    const int t = i == r ? j : i;
                    for (int q = 0; q < n0; ++q) l -= Ssym(pos0(t), q);
                } else {
                    l = Ssym(pos0(i), pos0(j));
                }
                value = -c * f.x(i) * f.x(j) / l;
            }
            value = finite(value, "a Maxwell-Stefan diffusivity");
            out.maxwell_stefan[static_cast<std::size_t>(i) * Ks + static_cast<std::size_t>(j)] = value;
            out.maxwell_stefan[static_cast<std::size_t>(j) * Ks + static_cast<std::size_t>(i)] = value;
        }

    // Gamma = S^-1 padded at r. With a divided species, G = S_div^-1 and
    // Gamma = G diag(1 / x_s at s): its column s comes from row s of G, and
    // Gamma_ss = g / x_s is kept apart as g.
    Matrix G(n0, n0);
    {
        Matrix Sd = Ssym;
        if (s >= 0) Sd.row(pos0(s)) = S.row(pos0(s));
        const Eigen::PartialPivLU<Matrix> lu(Sd);
        G = lu.inverse();
        if (!G.allFinite()) singular(N);
    }
    Matrix Gamma = Matrix::Zero(K, K);
    double g = 0;
    for (int p = 0; p < n0; ++p)
        for (int q = 0; q < n0; ++q) {
            const int i = species0[static_cast<std::size_t>(p)], j = species0[static_cast<std::size_t>(q)];
            if (i == s && j == s) {
                g = G(p, q);
            } else if (i == s) {
                Gamma(i, j) = G(p, q);
            } else if (j == s) {
                Gamma(i, j) = G(q, p);
            } else {
                Gamma(i, j) = (G(p, q) + G(q, p)) / 2;
            }
        }
    Vector y(K);
    for (int i = 0; i < K; ++i) y(i) = f.x(i) * f.m(i) / f.mean_mass;
    Matrix P = Matrix::Identity(K, K);
    for (int i = 0; i < K; ++i)
        for (int k = 0; k < K; ++k) P(i, k) -= y(k);
    Matrix Dt = c * (P * Gamma * P.transpose());
    Dt = (Dt + Dt.transpose()).eval() / 2;  // symmetric to the bit
    double xDss = 0;  // x_s Dt_ss, finite
    if (s >= 0) {
        const double mu = f.m(s) / f.mean_mass, ys = y(s);
        xDss = f.x(s) * Dt(s, s) + c * g * (1 - ys) * (1 - ys);
        for (int i = 0; i < K; ++i)
            for (int j = 0; j < K; ++j) {
                if (i == s && j == s) continue;
                Dt(i, j) += c * g * (i != s && j != s ? ys * mu : -(1 - ys) * mu);
            }
        Dt(s, s) += c * g * (1 - ys) * (1 - ys) / f.x(s);  // +inf at x_s = 0
    }
    out.diffusion_matrix.assign(Ks * Ks, 0.0);
    out.multicomponent_diffusion.assign(Ks * Ks, 0.0);
    for (int i = 0; i < K; ++i)
        for (int j = 0; j < K; ++j) {
            const auto ij = static_cast<std::size_t>(i) * Ks + static_cast<std::size_t>(j);
            out.diffusion_matrix[ij] = i == s && j == s ? Dt(i, j) + 0.0 : finite(Dt(i, j), "the diffusion matrix");
            if (i == j) continue;
            const double ch = i == s ? (f.mean_mass / f.m(j)) * (xDss - f.x(s) * Dt(s, j))
                                     : (f.x(i) * f.mean_mass / f.m(j)) * (Dt(i, i) - Dt(i, j));
            out.multicomponent_diffusion[ij] = finite(ch, "a multicomponent diffusion coefficient");
        }

    if (N >= 1) {
        // k_Ti = -(A01 a)_i / delta0; for the divided species that is its
        // thermal diffusion factor f_s, and k_Ts = x_s f_s.
        const Vector t = A01 * a;
        Vector kT = Vector::Zero(K);
        double fs = 0;
        for (int p = 0; p < n0; ++p) {
            const int i = species0[static_cast<std::size_t>(p)];
            const double v = -t(p) / delta0;
            if (i == s) fs = v;
            kT(i) = i == s ? f.x(s) * v : v;
        }
        for (int i = 0; i < K; ++i)
            if (i != r) kT(r) -= kT(i);
        double sum = 0;
        for (int i = 0; i < K; ++i) sum += f.x(i) / std::sqrt(f.Mmix(i)) * a(i * N);
        const double v0 = std::sqrt(2 * boltzmann * f.T / f.m0);
        const double lambda = -1.25 * boltzmann * f.n * v0 * sum;
        // DtT = Dt k_T, its divided term Dt_ss k_Ts = (x_s Dt_ss) f_s.
        Vector DtT(K);
        for (int i = 0; i < K; ++i) {
            double v = 0;
            for (int j = 0; j < K; ++j) v += i == s && j == s ? xDss * fs : Dt(i, j) * kT(j);
            DtT(i) = v;
        }
        double extra = 0;
        out.thermal_diffusion_ratios.assign(Ks, 0.0);
        out.thermal_diffusion.assign(Ks, 0.0);
        for (int i = 0; i < K; ++i) {
            extra += kT(i) * DtT(i);
            out.thermal_diffusion_ratios[static_cast<std::size_t>(i)] = finite(kT(i), "a thermal diffusion ratio");
            out.thermal_diffusion[static_cast<std::size_t>(i)] =
                finite(f.n * f.x(i) * f.m(i) * DtT(i), "a thermal diffusion coefficient");
        }
        out.thermal_conductivity = finite(lambda, "the thermal conductivity");
        out.thermal_conductivity_zero_forces =
            finite(lambda + f.n * boltzmann * extra, "the thermal conductivity at zero forces");
    } else {
        out.thermal_conductivity = out.thermal_conductivity_zero_forces = std::numeric_limits<double>::quiet_NaN();
    }
    out.viscosity = viscous != nullptr ? multicomponent_viscosity(f, *viscous, boltzmann)
                                       : std::numeric_limits<double>::quiet_NaN();
    return out;
}

}  // namespace viscora
