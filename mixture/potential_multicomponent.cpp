// The K-species systems of potential pairs from the pairs' energy brackets,
// their propagated errors and their solve.
#define EIGEN_DONT_VECTORIZE
#define EIGEN_DONT_PARALLELIZE
#include "mixture/scaled_solve.hpp"
// (Eigen configured first)
#include "mixture/potential_multicomponent.hpp"

#include <algorithm>  // std::max, std::min
#include <cmath>
#include <cstddef>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "mixture/constants.hpp"
#include "mixture/multicomponent_convergence.hpp"
#include "mixture/transport.hpp"  // needs

namespace viscora {

namespace {

using LD = long double;
constexpr double unit_roundoff = std::numeric_limits<double>::epsilon() / 2;
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr LD pi_l = 3.14159265358979323846264338327950288L;

std::size_t at(int k) { return static_cast<std::size_t>(k); }

void check_potential_model(const MixtureState& f) {
    if (!f.model.potential())
        throw std::invalid_argument("diameters: the potential route takes a potential model");
}

// The pair (lo, hi) as a binary mixture: its potential, reduced temperature
// and mass fractions M_lo, M_hi of the pair (m / (m_lo + m_hi)).
struct Pair {
    SharedPotential potential;
    double kT;
    double M_lo, M_hi;
};

Pair pair_of(const MixtureState& f, int lo, int hi) {
    const double m0 = f.m(lo) + f.m(hi);
    const SharedPotential& v = f.model.potential_of(lo, hi);
    return {v, f.boltzmann * f.T / v->energy, f.m(lo) / m0, f.m(hi) / m0};
}

// The mole-fraction weight x_i x_k of a term in a row of species `row`,
// one factor x_row less when that row is divided.
LD mole_weight(const MixtureState& f, int i, int k, int row, int divided) {
    LD w = static_cast<LD>(f.x(i)) * f.x(k);
    if (row == divided) w = i == row ? static_cast<LD>(f.x(k)) : static_cast<LD>(f.x(i));
    return w;
}

// A term's value and its bound: weight times the bracket (p, q).
void add(LD weight, const BoundedBracket& b, int p, int q, LD& value, LD& bound) {
    value += weight * static_cast<LD>(b.value(p, q));
    bound += std::fabs(weight) * static_cast<LD>(b.bound(p, q));
}

void fill(std::vector<std::vector<double>>& m, std::vector<std::vector<double>>& e, int size) {
    m.assign(at(size), std::vector<double>(at(size), 0.0));
    e.assign(at(size), std::vector<double>(at(size), 0.0));
}

}  // namespace

BoundedMulticomponent<MulticomponentDiffusionSystem> potential_multicomponent_diffusion(
    const MixtureState& f, int N, int r, int divided, PotentialData& data, const InterruptPoll& interrupt,
    int threads) {
    check_potential_model(f);
    const int K = f.species();
    if (N < 0 || N > multicomponent_max_order(K))
        throw std::invalid_argument("order: must lie between 0 and " + std::to_string(multicomponent_max_order(K)) +
                                    " for " + std::to_string(K) + " species, got " + std::to_string(N));
    if (interrupt && interrupt()) throw Interrupted{};
    const int top = std::max(N, 1);
    using Kind = PotentialData::Kind;
    std::vector<PotentialData::Wanted> wanted;
    for (int lo = 0; lo < K; ++lo) {
        const SharedPotential& like = f.model.potential_of(lo, lo);
        wanted.push_back({Kind::simple, like, f.boltzmann * f.T / like->energy, top});
        for (int hi = lo + 1; hi < K; ++hi) {
            const Pair p = pair_of(f, lo, hi);
            wanted.push_back({Kind::ij, p.potential, p.kT, top});
            wanted.push_back({Kind::mixed, p.potential, p.kT, top, p.M_lo, p.M_hi});
            wanted.push_back({Kind::mixed, p.potential, p.kT, top, p.M_hi, p.M_lo});
        }
    }
    data.prepare(wanted, threads, interrupt);
    if (interrupt && interrupt()) throw Interrupted{};

    // The brackets and factors of every pair, as potential_diffusion_system
    // weighs them: H_simple of species s takes 8 sigma_s^2 sqrt(pi k_B T /
    // m_s), H_ij 4 sigma^2 sqrt(2 pi k_B T / m0) M_hi^a M_lo^b (m0 and the
    // M of the pair), H_i that over sqrt(M_lo M_hi) times its mass factor.
    const LD kT = static_cast<LD>(f.boltzmann) * f.T;
    struct PairData {
        Pair p;
        const BoundedBracket *ij = nullptr, *lo = nullptr, *hi = nullptr;
        LD z = 0, root = 0;
    };
    std::vector<PairData> pairs(at(K * K));
    std::vector<const BoundedBracket*> simple(at(K));
    std::vector<LD> z_simple(at(K));
    for (int lo = 0; lo < K; ++lo) {
        const SharedPotential& like = f.model.potential_of(lo, lo);
        simple[at(lo)] = &data.simple(like, f.boltzmann * f.T / like->energy, top, threads);
        const LD sigma = f.diameter(lo, lo);
        z_simple[at(lo)] = 8 * sigma * sigma * std::sqrt(pi_l * kT / static_cast<LD>(f.m(lo)));
        for (int hi = lo + 1; hi < K; ++hi) {
            PairData d;
            d.p = pair_of(f, lo, hi);
            d.ij = &data.ij(d.p.potential, d.p.kT, top, threads);
            d.lo = &data.mixed(d.p.potential, d.p.kT, top, d.p.M_lo, d.p.M_hi, threads);
            d.hi = &data.mixed(d.p.potential, d.p.kT, top, d.p.M_hi, d.p.M_lo, threads);
            const LD sigma_ik = f.diameter(lo, hi), m0 = static_cast<LD>(f.m(lo)) + f.m(hi);
            d.z = 4 * sigma_ik * sigma_ik * std::sqrt(2 * pi_l * kT / m0);
            d.root = d.z / std::sqrt(static_cast<LD>(d.p.M_lo) * d.p.M_hi);
            pairs[at(lo * K + hi)] = d;
        }
    }
    const auto pair = [&](int i, int k) -> const PairData& {
        return pairs[at(std::min(i, k) * K + std::max(i, k))];
    };

    // Entry (row (i, p), column (k, q)) by the formulas of
    // mixture/multicomponent_system.hpp, each H^(ik) of the pair's own
    // species-1 (lo) or species-2 (hi) form.
    const auto entry = [&](int i, int p, int k, int q, LD& v, LD& e) {
        v = 0;
        e = 0;
        if (i == k) {
            for (int j = 0; j < K; ++j) {
                if (j == i) continue;
                const PairData& d = pair(i, j);
                const bool lo = i < j;
                const LD w = mole_weight(f, i, j, i, divided);
                const LD Mi = f.Mmix(i), Mi_pair = lo ? d.p.M_lo : d.p.M_hi;
                if (p == 0 && q == 0) {
                    // M_i H_i(0, 0) = (M_i / M_i^(ij)) M_lo^(ij) H_lo(0, 0): momentum is conserved.
                    add(w * d.root * Mi * static_cast<LD>(d.p.M_lo) / Mi_pair, *d.lo, 0, 0, v, e);
                } else if (p == 0 || q == 0) {
                    const int b = std::max(p, q);
                    if (lo) add(w * d.root * std::sqrt(Mi), *d.lo, b, 0, v, e);
                    else add(w * d.root * std::sqrt(Mi), *d.hi, 0, b, v, e);
                } else {
                    add(w * d.root, lo ? *d.lo : *d.hi, p, q, v, e);
                }
            }
            if (p > 0 && q > 0)
                add(mole_weight(f, i, i, i, divided) * z_simple[at(i)], *simple[at(i)], p, q, v, e);
            return;
        }
        const PairData& d = pair(i, k);
        const int lo = std::min(i, k);
        const LD w = mole_weight(f, i, k, i, divided);
        if (p == 0 && q == 0) {
            add(-w * d.root * static_cast<LD>(f.Mmix(lo)), *d.lo, 0, 0, v, e);
        } else if (p == 0 || q == 0) {
            const int t = p == 0 ? k : i, b = p == 0 ? q : p;
            const LD factor = -w * d.root * std::sqrt(static_cast<LD>(f.Mmix(t)));
            if (t == lo) add(factor, *d.lo, b, 0, v, e);
            else add(factor, *d.hi, 0, b, v, e);
        } else {
            const int a_lo = i == lo ? p : q, b_hi = i == lo ? q : p;
            const LD factor = w * d.z * std::pow(static_cast<LD>(d.p.M_hi), static_cast<LD>(a_lo)) *
                              std::pow(static_cast<LD>(d.p.M_lo), static_cast<LD>(b_hi));
            add(factor, *d.ij, a_lo, b_hi, v, e);
        }
    };

    BoundedMulticomponent<MulticomponentDiffusionSystem> out;
    const MulticomponentLayout layout{K, N, r};
    const int size = layout.size();
    for (MulticomponentDiffusionSystem* s : {&out.system, &out.error}) {
        s->layout = layout;
        s->divided = divided;
    }
    fill(out.system.A, out.error.A, size);
    for (int u = 0; u < size; ++u)
        for (int c = 0; c < size; ++c) {
            LD v, e;
            entry(layout.species_of(u), layout.order_of(u), layout.species_of(c), layout.order_of(c), v, e);
            out.system.A[at(u)][at(c)] = static_cast<double>(v);
            out.error.A[at(u)][at(c)] = static_cast<double>(e + 4 * unit_roundoff * std::fabs(v));
        }
    const LD n = f.n;
    out.system.delta0 = static_cast<double>(LD(1.5) * std::sqrt(2 * kT / (static_cast<LD>(f.m0) * n * n)));
    return out;
}

BoundedMulticomponent<MulticomponentViscositySystem> potential_multicomponent_viscosity(
    const MixtureState& f, int N, int divided, PotentialData& data, const InterruptPoll& interrupt,
    int threads) {
    check_potential_model(f);
    const int K = f.species();
    if (N < 1 || N > multicomponent_max_order(K))
        throw std::invalid_argument("order: must lie between 1 and " + std::to_string(multicomponent_max_order(K)) +
                                    " for " + std::to_string(K) + " species, got " + std::to_string(N));
    if (interrupt && interrupt()) throw Interrupted{};
    using Kind = PotentialData::Kind;
    std::vector<PotentialData::Wanted> wanted;
    for (int lo = 0; lo < K; ++lo) {
        const SharedPotential& like = f.model.potential_of(lo, lo);
        wanted.push_back({Kind::pure, like, f.boltzmann * f.T / like->energy, N});
        for (int hi = lo + 1; hi < K; ++hi) {
            const Pair p = pair_of(f, lo, hi);
            wanted.push_back({Kind::cross, p.potential, p.kT, N, p.M_lo, p.M_hi});
            wanted.push_back({Kind::prime, p.potential, p.kT, N, p.M_lo, p.M_hi});
            wanted.push_back({Kind::prime, p.potential, p.kT, N, p.M_hi, p.M_lo});
        }
    }
    data.prepare(wanted, threads, interrupt);
    if (interrupt && interrupt()) throw Interrupted{};

    // The factors of potential_viscosity_system: pure of species s takes
    // sigma_s^2 sqrt(pi k_B T / m_s), prime sigma^2 sqrt(pi k_B T / (2 m0
    // M_lo M_hi)) of the pair, cross the same times M_lo^b M_hi^a.
    const LD kT = static_cast<LD>(f.boltzmann) * f.T;
    struct PairData {
        Pair p;
        const BoundedBracket *cross = nullptr, *lo = nullptr, *hi = nullptr;
        LD z = 0;
    };
    std::vector<PairData> pairs(at(K * K));
    std::vector<const BoundedBracket*> pure(at(K));
    std::vector<LD> z_pure(at(K));
    for (int lo = 0; lo < K; ++lo) {
        const SharedPotential& like = f.model.potential_of(lo, lo);
        pure[at(lo)] = &data.pure(like, f.boltzmann * f.T / like->energy, N, threads);
        const LD sigma = f.diameter(lo, lo);
        z_pure[at(lo)] = sigma * sigma * std::sqrt(pi_l * kT / static_cast<LD>(f.m(lo)));
        for (int hi = lo + 1; hi < K; ++hi) {
            PairData d;
            d.p = pair_of(f, lo, hi);
            d.cross = &data.cross(d.p.potential, d.p.kT, N, d.p.M_lo, d.p.M_hi, threads);
            d.lo = &data.prime(d.p.potential, d.p.kT, N, d.p.M_lo, d.p.M_hi, threads);
            d.hi = &data.prime(d.p.potential, d.p.kT, N, d.p.M_hi, d.p.M_lo, threads);
            const LD sigma_ik = f.diameter(lo, hi), m0 = static_cast<LD>(f.m(lo)) + f.m(hi);
            d.z = sigma_ik * sigma_ik *
                  std::sqrt(pi_l * kT / (2 * m0 * static_cast<LD>(d.p.M_lo) * static_cast<LD>(d.p.M_hi)));
            pairs[at(lo * K + hi)] = d;
        }
    }
    const auto pair = [&](int i, int k) -> const PairData& {
        return pairs[at(std::min(i, k) * K + std::max(i, k))];
    };

    BoundedMulticomponent<MulticomponentViscositySystem> out;
    for (MulticomponentViscositySystem* s : {&out.system, &out.error}) {
        s->K = K;
        s->N = N;
        s->divided = divided;
        s->beta.assign(at(K * N), 0.0);
    }
    fill(out.system.B, out.error.B, K * N);
    for (int i = 0; i < K; ++i)
        for (int p = 1; p <= N; ++p)
            for (int k = 0; k < K; ++k)
                for (int q = 1; q <= N; ++q) {
                    LD v = 0, e = 0;
                    if (i == k) {
                        add(mole_weight(f, i, i, i, divided) * z_pure[at(i)], *pure[at(i)], p, q, v, e);
                        for (int j = 0; j < K; ++j) {
                            if (j == i) continue;
                            const PairData& d = pair(i, j);
                            add(mole_weight(f, i, j, i, divided) * d.z, i < j ? *d.lo : *d.hi, p, q, v, e);
                        }
                    } else {
                        const PairData& d = pair(i, k);
                        const int a_lo = i < k ? p : q, b_hi = i < k ? q : p;
                        const LD factor = mole_weight(f, i, k, i, divided) * d.z *
                                          std::pow(static_cast<LD>(d.p.M_lo), static_cast<LD>(b_hi)) *
                                          std::pow(static_cast<LD>(d.p.M_hi), static_cast<LD>(a_lo));
                        add(factor, *d.cross, a_lo, b_hi, v, e);
                    }
                    const auto u = at(i * N + p - 1), c = at(k * N + q - 1);
                    out.system.B[u][c] = static_cast<double>(v);
                    out.error.B[u][c] = static_cast<double>(e + 4 * unit_roundoff * std::fabs(v));
                }
    for (int i = 0; i < K; ++i)
        out.system.beta[at(i * N)] = static_cast<double>(LD(5) * (i == divided ? 1.0 : f.x(i)) / static_cast<LD>(f.n));
    return out;
}

// ------------------------------------------------------------ propagated errors

namespace {

using Matrix = Eigen::MatrixXd;
using Vector = Eigen::VectorXd;

Matrix solved(const Matrix& a, const Matrix& b) {
    const ScaledSolution s = scaled_solve(a, b, "the potential system");
    Matrix x(b.rows(), b.cols());
    for (Eigen::Index k = 0; k < b.rows(); ++k)
        for (Eigen::Index c = 0; c < b.cols(); ++c) x(k, c) = s.x(k, c);
    return x;
}

double relative(double absolute, double value) {
    if (!std::isfinite(value) || !std::isfinite(absolute)) return nan;
    if (absolute == 0) return 0;
    return absolute / std::fabs(value);
}

// The viscosity's relative bound: c^T b with B b = beta, c_(i,1) = x_i.
double viscosity_error(const MixtureState& f, const BoundedMulticomponent<MulticomponentViscositySystem>& bv) {
    const MulticomponentViscositySystem& v = bv.system;
    const int size = v.K * v.N;
    Matrix B(size, size), Eb(size, size);
    Vector beta(size), x = Vector::Zero(size);
    for (int u = 0; u < size; ++u) {
        beta(u) = v.beta[at(u)];
        for (int w = 0; w < size; ++w) {
            B(u, w) = v.B[at(u)][at(w)];
            Eb(u, w) = bv.error.B[at(u)][at(w)];
        }
    }
    for (int i = 0; i < v.K; ++i) x(i * v.N) = f.x(i);
    const Vector b = solved(B, beta).col(0);
    const Vector z = solved(B.transpose(), x).col(0);
    return (z.cwiseAbs().transpose() * Eb * b.cwiseAbs())(0, 0) / std::fabs(x.dot(b));
}

}  // namespace

MulticomponentCoefficients potential_multicomponent_errors(
    const MixtureState& f, const MulticomponentCoefficients& values,
    const BoundedMulticomponent<MulticomponentDiffusionSystem>& diffusion,
    const BoundedMulticomponent<MulticomponentViscositySystem>* viscosity) {
    const MulticomponentDiffusionSystem& d = diffusion.system;
    const MulticomponentLayout& L = d.layout;
    const int K = L.K, N = L.N, r = L.r;
    const int n0 = K - 1, n1 = K * N, n = n0 + n1;
    // Rows reordered: block 0 (the order-0 unknowns but r's), then block 1.
    std::vector<int> row(at(n));
    std::vector<int> species0;
    for (int i = 0; i < K; ++i)
        if (i != r) species0.push_back(i);
    for (int a = 0; a < n0; ++a) row[at(a)] = L.index(species0[at(a)], 0);
    for (int v = 0; v < n1; ++v) row[at(n0 + v)] = L.index(v / N, v % N + 1);
    Matrix A(n, n), E(n, n);
    for (int u = 0; u < n; ++u)
        for (int c = 0; c < n; ++c) {
            A(u, c) = d.A[at(row[at(u)])][at(row[at(c)])];
            E(u, c) = diffusion.error.A[at(row[at(u)])][at(row[at(c)])];
        }
    const auto pos0 = [&](int i) { return i < r ? i : i - 1; };

    // W_r = [I; -A11^-1 A10], W_l = [I; -A11^-T A01^T], a the thermal solution.
    Matrix Wr = Matrix::Zero(n, n0), Wl = Matrix::Zero(n, n0);
    Wr.topRows(n0).setIdentity();
    Wl.topRows(n0).setIdentity();
    Vector a0 = Vector::Zero(n);  // [0; a]
    Vector g = Vector::Zero(n1);  // lambda's functional on block 1
    Vector a;
    if (N >= 1) {
        const Matrix A11 = A.bottomRightCorner(n1, n1);
        Matrix rhs(n1, n0 + 1);
        rhs.leftCols(n0) = A.bottomLeftCorner(n1, n0);
        rhs.col(n0).setZero();
        for (int i = 0; i < K; ++i) {
            rhs(i * N, n0) = -2.5 * (i == d.divided ? 1.0 : f.x(i)) * d.delta0 / std::sqrt(f.Mmix(i));
            g(i * N) = f.x(i) / std::sqrt(f.Mmix(i));
        }
        const Matrix X = solved(A11, rhs);
        Wr.bottomRows(n1) = -X.leftCols(n0);
        a = X.col(n0);
        a0.tail(n1) = a;
        Wl.bottomRows(n1) = -solved(A11.transpose(), A.topRightCorner(n0, n1).transpose());
    }
    const Matrix S = A.topLeftCorner(n0, n0) + A.topRightCorner(n0, n1) * Wr.bottomRows(n1);
    const Matrix S_err = Wl.cwiseAbs().transpose() * E * Wr.cwiseAbs();
    const Matrix G = S.inverse();
    const Matrix G_err = G.cwiseAbs() * S_err * G.cwiseAbs();

    const auto Ks = at(K);
    const auto ij = [&](int i, int j) { return at(i) * Ks + at(j); };
    MulticomponentCoefficients out;
    out.order = N;
    out.K = K;
    // Maxwell-Stefan: L_ij = S_ij, L_ir = -sum_j S_ij.
    out.maxwell_stefan.assign(Ks * Ks, nan);
    // Pairs with a divided species from its row, as the solver reads them.
    const auto L_of = [&](int i, int j, double& value, double& error) {
        if (i == r || j == d.divided) std::swap(i, j);
        value = 0;
        error = 0;
        if (j == r) {
            for (int q = 0; q < n0; ++q) {
                value -= S(pos0(i), q);
                error += S_err(pos0(i), q);
            }
        } else {
            value = S(pos0(i), pos0(j));
            error = S_err(pos0(i), pos0(j));
        }
    };
    for (int i = 0; i < K; ++i)
        for (int j = 0; j < K; ++j) {
            if (i == j) continue;
            double l, e;
            L_of(i, j, l, e);
            out.maxwell_stefan[ij(i, j)] = std::isfinite(values.maxwell_stefan[ij(i, j)]) ? relative(e, l) : nan;
        }

    // Dt = c P Gamma P^T, Gamma = G padded with 0 at r.
    Matrix Gamma_err = Matrix::Zero(K, K);
    for (int p = 0; p < n0; ++p)
        for (int q = 0; q < n0; ++q) Gamma_err(species0[at(p)], species0[at(q)]) = G_err(p, q);
    const double c = 3 * f.boltzmann * f.T / (2 * f.n * f.m0);
    Matrix P = Matrix::Identity(K, K);
    for (int i = 0; i < K; ++i)
        for (int k = 0; k < K; ++k) P(i, k) -= f.x(k) * f.m(k) / f.mean_mass;
    const Matrix Dt_err = c * (P.cwiseAbs() * Gamma_err * P.cwiseAbs().transpose());
    out.diffusion_matrix.assign(Ks * Ks, nan);
    out.multicomponent_diffusion.assign(Ks * Ks, nan);
    for (int i = 0; i < K; ++i)
        for (int j = 0; j < K; ++j) {
            out.diffusion_matrix[ij(i, j)] = relative(Dt_err(i, j), values.diffusion_matrix[ij(i, j)]);
            const double ch = (f.x(i) * f.mean_mass / f.m(j)) * (Dt_err(i, i) + Dt_err(i, j));
            out.multicomponent_diffusion[ij(i, j)] =
                i == j ? 0.0 : relative(ch, values.multicomponent_diffusion[ij(i, j)]);
        }

    if (N >= 1) {
        // k_T = -(A01 a) / delta0, k_Tr = -sum of the others.
        const Vector kT_err0 = (Wl.cwiseAbs().transpose() * E * a0.cwiseAbs()) / d.delta0;
        std::vector<double> kT_err(Ks, 0.0);
        for (int p = 0; p < n0; ++p) {
            kT_err[at(species0[at(p)])] = kT_err0(p);
            kT_err[at(r)] += kT_err0(p);
        }
        const std::vector<double>& kT = values.thermal_diffusion_ratios;
        out.thermal_diffusion_ratios.assign(Ks, nan);
        for (int i = 0; i < K; ++i) {
            const double floor = 1e-12 * f.x(i) * (1 - f.x(i));
            // A species at x_i = 0 has k_Ti = 0 exactly, with no error.
            out.thermal_diffusion_ratios[at(i)] =
                f.x(i) == 0 ? 0.0 : relative(kT_err[at(i)], std::max(std::fabs(kT[at(i)]), floor));
        }
        // D^T_i = n x_i m_i (Dt k_T)_i.
        const auto Dt = [&](int i, int j) { return std::fabs(values.diffusion_matrix[ij(i, j)]); };
        out.thermal_diffusion.assign(Ks, nan);
        double quadratic = 0;
        for (int i = 0; i < K; ++i) {
            double e = 0;
            for (int j = 0; j < K; ++j) {
                if (i == d.divided && j == d.divided) continue;  // x_s Dt_ss k_Ts -> 0 with x_s
                e += Dt_err(i, j) * std::fabs(kT[at(j)]) + Dt(i, j) * kT_err[at(j)];
                quadratic +=
                    std::fabs(kT[at(i)]) * (Dt_err(i, j) * std::fabs(kT[at(j)]) + 2 * Dt(i, j) * kT_err[at(j)]);
            }
            // Against 1e-12 of the natural scale, as the converged loop's floors
            // (thermal diffusion vanishes for identical species).
            const double scale = std::fabs(values.maxwell_stefan[ij(i, i == 0 ? 1 : 0)]);
            const double floor = 1e-12 * f.x(i) * (1 - f.x(i)) * f.n * f.m(i) * scale;
            out.thermal_diffusion[at(i)] = f.x(i) == 0 ? 0.0 : relative(f.n * f.x(i) * f.m(i) * e,
                                                    std::max(std::fabs(values.thermal_diffusion[at(i)]), floor));
        }
        // lambda of g^T a: |dlambda| / |lambda| <= |A11^-T g|^T E11 |a| / |g^T a|.
        const Matrix A11 = A.bottomRightCorner(n1, n1);
        const Vector z = solved(A11.transpose(), g).col(0);
        const double rel_lambda =
            (z.cwiseAbs().transpose() * E.bottomRightCorner(n1, n1) * a.cwiseAbs())(0, 0) / std::fabs(g.dot(a));
        out.thermal_conductivity = std::isfinite(rel_lambda) ? rel_lambda : nan;
        const double lambda_abs = rel_lambda * std::fabs(values.thermal_conductivity);
        out.thermal_conductivity_zero_forces =
            relative(lambda_abs + f.n * f.boltzmann * quadratic, values.thermal_conductivity_zero_forces);
    } else {
        out.thermal_conductivity = out.thermal_conductivity_zero_forces = nan;
    }

    out.viscosity = viscosity != nullptr ? viscosity_error(f, *viscosity) : nan;
    return out;
}

// ------------------------------------------------------------ the solve

namespace {

// The highest order a converged run of potential pairs climbs to.
constexpr int potential_max_converged_order = 96;

double largest(const MulticomponentCoefficients& e) {
    double m = 0;
    for (const std::vector<double>* v : {&e.maxwell_stefan, &e.diffusion_matrix, &e.multicomponent_diffusion,
                                         &e.thermal_diffusion_ratios, &e.thermal_diffusion})
        for (double x : *v)
            if (std::isfinite(x)) m = std::max(m, x);
    for (double x : {e.thermal_conductivity, e.thermal_conductivity_zero_forces, e.viscosity})
        if (std::isfinite(x)) m = std::max(m, x);
    return m;
}

// Relative errors made absolute against the values.
MulticomponentCoefficients absolute(const MulticomponentCoefficients& rel, const MulticomponentCoefficients& v) {
    MulticomponentCoefficients out = rel;
    const auto times = [](std::vector<double>& e, const std::vector<double>& x) {
        for (std::size_t k = 0; k < e.size() && k < x.size(); ++k) e[k] *= std::fabs(x[k]);
    };
    times(out.maxwell_stefan, v.maxwell_stefan);
    times(out.diffusion_matrix, v.diffusion_matrix);
    times(out.multicomponent_diffusion, v.multicomponent_diffusion);
    times(out.thermal_diffusion_ratios, v.thermal_diffusion_ratios);
    times(out.thermal_diffusion, v.thermal_diffusion);
    out.thermal_conductivity *= std::fabs(v.thermal_conductivity);
    out.thermal_conductivity_zero_forces *= std::fabs(v.thermal_conductivity_zero_forces);
    out.viscosity *= std::fabs(v.viscosity);
    return out;
}

}  // namespace

void prepare_multicomponent_tables(const std::vector<MixtureState>& states, int order, PotentialData& data,
                                   int threads, const InterruptPoll& interrupt) {
    std::vector<PotentialData::Table> wanted;
    for (const MixtureState& f : states) {
        if (!f.model.potential()) continue;
        for (int i = 0; i < f.species(); ++i)
            for (int k = i; k < f.species(); ++k) {
                const SharedPotential& v = f.model.potential_of(i, k);
                wanted.push_back({v, f.boltzmann * f.T / v->energy, std::max(order, 1)});
            }
    }
    data.tables(wanted, threads, interrupt);
}

MulticomponentSolution potential_multicomponent_solve(const MixtureState& s, const Request& request,
                                                      PotentialData& data, const InterruptPoll& interrupt,
                                                      int threads) {
    check_potential_model(s);
    const std::vector<int> vanishing = vanishing_species(s);
    const int divided = vanishing.empty() ? -1 : vanishing.front();
    const int r = reference_species(s);
    const bool viscous = needs(request.fields, SystemKind::viscosity);
    MulticomponentSolution out;
    if (request.convergence) {
        BoundedMulticomponent<MulticomponentDiffusionSystem> d;
        BoundedMulticomponent<MulticomponentViscositySystem> v;
        MulticomponentSource source;
        source.extend = [&](int highest, bool diffusive, bool viscosity, MulticomponentDiffusionSystem& dd,
                            MulticomponentViscositySystem& vv) {
            if (diffusive) {
                d = potential_multicomponent_diffusion(s, highest, r, divided, data, interrupt, threads);
                dd = d.system;
            }
            if (viscosity) {
                v = potential_multicomponent_viscosity(s, highest, divided, data, interrupt, threads);
                vv = v.system;
            }
        };
        source.entry_errors = [&](int n, bool diffusive, bool viscosity) {
            MulticomponentCoefficients e;
            e.viscosity = nan;
            if (diffusive) {
                const BoundedMulticomponent<MulticomponentDiffusionSystem> dn{leading_block(d.system, n),
                                                                              leading_block(d.error, n)};
                const MulticomponentCoefficients values =
                    multicomponent_coefficients(s, dn.system, nullptr, BOLTZMANN_SI);
                e = absolute(potential_multicomponent_errors(s, values, dn, nullptr), values);
            }
            if (viscosity) {
                const BoundedMulticomponent<MulticomponentViscositySystem> vn{leading_block(v.system, n),
                                                                              leading_block(v.error, n)};
                e.viscosity = viscosity_error(s, vn) * std::fabs(multicomponent_viscosity(s, vn.system, BOLTZMANN_SI));
            }
            return e;
        };
        // As the binary potential route: a ladder from 8, the brackets' cost
        // growing as N^3 per energy node.
        const int max_order = std::min(request.convergence->max_order, potential_max_converged_order);
        for (int k : {8, 12, 16, 24, 32, 48, 64})
            if (k < max_order) source.ladder.push_back(k);
        source.ladder.push_back(max_order);
        SharedTables unused;
        ConvergedMulticomponent c = converged_multicomponent(s, divided, request.convergence->rtol, max_order, unused,
                                                             interrupt, threads, viscous, &source);
        out.order = c.value.order;
        out.values = std::move(c.value);
        out.accuracy = AccuracyOf<MulticomponentCoefficients>{std::move(c.errors), c.met, c.reached};
        return out;
    }
    const auto d = potential_multicomponent_diffusion(s, request.order, r, divided, data, interrupt, threads);
    out.order = request.order;
    if (viscous && request.order >= 1) {
        const auto v = potential_multicomponent_viscosity(s, request.order, divided, data, interrupt, threads);
        out.values = multicomponent_coefficients(s, d.system, &v.system, BOLTZMANN_SI);
        MulticomponentCoefficients e = potential_multicomponent_errors(s, out.values, d, &v);
        const double reached = largest(e);
        out.accuracy = AccuracyOf<MulticomponentCoefficients>{std::move(e), true, reached};
    } else {
        out.values = multicomponent_coefficients(s, d.system, nullptr, BOLTZMANN_SI);
        MulticomponentCoefficients e = potential_multicomponent_errors(s, out.values, d, nullptr);
        const double reached = largest(e);
        out.accuracy = AccuracyOf<MulticomponentCoefficients>{std::move(e), true, reached};
    }
    return out;
}

}  // namespace viscora
