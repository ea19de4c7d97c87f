// Central potentials: accuracy and cost of the route from V(r) to brackets.
//
//  1. Lennard-Jones reduced collision integrals Omega(1,1)*, Omega(2,2)*
//     against the Neufeld–Janzen–Aziz fit, with the change from refining the
//     energy rule (nodes doubled) and the cross sections (tolerances
//     tightened), and the cost per temperature.
//  2. The energy kernels in double and in MPFR against the rigid-sphere
//     closed forms, by order.
//  3. A Lennard-Jones gas: lambda by order (lambda_N / lambda_1 from the
//     energy brackets H_simple), with the change from refining, and the
//     first approximations of eta and lambda for an argon-like gas.
//  4. The cost of a pair's collision data at one temperature (cross
//     sections at every node of the rule, then every bracket of order N),
//     at the settings of a converged binary, with the accuracy reached: the
//     brackets' change on refining everything, against their stated errors;
//  5. A sweep of 20 temperatures against one, alone and with the sections
//     kept by energy across temperatures (cross_sections::SectionCache).
//
// Usage: potential_bench [threads [parts]]   (OpenMP threads for the cross
// sections; parts a string of the digits 1 to 5, default all)
#include <omp.h>

#include <Eigen/Dense>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "coefficients/diffusion_sums.hpp"
#include "mixture/cross_sections.hpp"
#include "mixture/energy_brackets.hpp"
#include "tests/cpp/potential_support.hpp"

using namespace viscora;
using testing::nja_omega11;
using testing::nja_omega22;
using testing::Setting;

namespace {

double seconds_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// A reduced Lennard-Jones pair's sections at T* on the rule of a setting,
// and the seconds they took (with the rule's).
struct Gas {
    energy::Rule rule;
    std::vector<double> coarse;
    cross_sections::Table table;
    double seconds;
};

Gas lennard_jones_gas(double T, int L, const Setting& s, cross_sections::SectionCache* cache = nullptr) {
    const auto t0 = std::chrono::steady_clock::now();
    testing::LennardJonesRun run = testing::lennard_jones_run(T, L, s, cache);
    const double seconds = seconds_since(t0);
    return {std::move(run.rule), std::move(run.coarse), std::move(run.table), seconds};
}

// Omega(1,1)* and Omega(2,2)* from the sections (sigma = 1).
void reduced_omegas(const Gas& g, double& o11, double& o22) {
    const testing::ReducedOmegas omegas = testing::reduced_omegas(g.rule, g.table.sections);
    o11 = omegas.omega11, o22 = omegas.omega22;
}

// lambda_N / lambda_1 = H(1,1) [H^-1]_11 over the simple-gas brackets
// H_simple(p, q), p, q = 1..N.
double lambda_ratio(const energy::Matrix& H, int N) {
    Eigen::MatrixXd A(N, N);
    for (int p = 1; p <= N; ++p)
        for (int q = 1; q <= N; ++q) A(p - 1, q - 1) = H(p, q);
    Eigen::VectorXd e = Eigen::VectorXd::Zero(N);
    e(0) = 1;
    const Eigen::VectorXd x = A.lu().solve(e);
    return A(0, 0) * x(0);
}

void collision_integrals() {
    std::printf("1. Lennard-Jones Omega*: against the Neufeld-Janzen-Aziz fit (stated ~0.1 %%), change on refining\n");
    std::printf("   base: 20 Laguerre nodes + tanh-sinh level 2, tolerances 1e-6 (b), 1e-8 (angle)\n");
    std::printf("   refined: 40 nodes + level 3, tolerances 1e-8, 1e-10\n");
    std::printf("%7s %16s %9s %9s %16s %9s %9s %9s %6s %8s %8s\n", "T*", "Omega11*", "vs NJA", "refine", "Omega22*",
                "vs NJA", "refine", "est.err", "nodes", "defl/1e6", "seconds");
    const Setting base{20, 2, 1e-6, 1e-8}, fine{40, 3, 1e-8, 1e-10};
    for (double T : {0.3, 0.5, 1.0, 2.0, 5.0, 10.0, 50.0, 100.0}) {
        const Gas a = lennard_jones_gas(T, 2, base), b = lennard_jones_gas(T, 2, fine);
        double a11, a22, b11, b22;
        reduced_omegas(a, a11, a22);
        reduced_omegas(b, b11, b22);
        std::printf("%7.2f %16.12f %+8.3f%% %9.1e %16.12f %+8.3f%% %9.1e %9.1e %6zu %8.3f %8.2f\n", T, b11,
                    100 * (b11 / nja_omega11(T) - 1), std::fabs(a11 / b11 - 1), b22, 100 * (b22 / nja_omega22(T) - 1),
                    std::fabs(a22 / b22 - 1), a.table.error, a.rule.s.size(),
                    1e-6 * static_cast<double>(a.table.deflections), a.seconds);
    }
}

void kernel_precision() {
    std::printf("\n2. Energy kernels against the rigid-sphere closed forms (max |H - exact| / sqrt|H_pp H_qq|)\n");
    std::printf("%4s %10s %10s %12s %12s %10s %10s %12s %8s %8s\n", "N", "H_ij dbl", "H_ij mp", "H_i(1/3) dbl",
                "H_i(1/3) mp", "H_s dbl", "H_s mp", "H_i(1/66)mp", "s dbl", "s mp");
    for (int N : {10, 20, 30, 40}) {
        const int L = N + 1;
        const mpfr_prec_t bits = 96 + 9 * N / 4 + 64;
        const energy::Rule rule = energy::composite_rule(N + 4, 3);
        const energy::Sections sec = testing::separable(rule, L, 2.0, testing::rigid_f(L), testing::rigid_y(L));
        const accurate::ExactWeights exact(N);
        const accurate::BracketSums third(exact, 1.0 / 3, 2.0 / 3, bits), light(exact, 1.0 / 66, 65.0 / 66, bits);
        accurate::Approx want(bits);
        const auto miss = [&](const energy::Matrix& got, const accurate::BracketSums& sums, int kind) {
            const auto value = [&](int p, int q) {
                if (kind == 0) sums.H_ij(p, q, want);
                else if (kind == 1) sums.H_i(p, q, false, want);
                else sums.H_simple(p, q, want);
                return mpfr_get_d(want.value, MPFR_RNDN);
            };
            return testing::worst_miss(got, value, kind == 2 ? 1 : 0);
        };
        auto t0 = std::chrono::steady_clock::now();
        const energy::Matrix ij_d = energy::H_ij(rule, sec, N), hi_d = energy::H_i(rule, sec, N, 1.0 / 3, 2.0 / 3),
                             hs_d = energy::H_simple(rule, sec, N);
        const double t_double = seconds_since(t0);
        t0 = std::chrono::steady_clock::now();
        const energy::Matrix ij_m = energy::H_ij(rule, sec, N, bits),
                             hi_m = energy::H_i(rule, sec, N, 1.0 / 3, 2.0 / 3, bits),
                             hs_m = energy::H_simple(rule, sec, N, bits);
        const double t_mp = seconds_since(t0);
        const energy::Matrix hl_m = energy::H_i(rule, sec, N, 1.0 / 66, 65.0 / 66, bits);
        std::printf("%4d %10.1e %10.1e %12.1e %12.1e %10.1e %10.1e %12.1e %8.3f %8.3f\n", N, miss(ij_d, third, 0),
                    miss(ij_m, third, 0), miss(hi_d, third, 1), miss(hi_m, third, 1), miss(hs_d, third, 2),
                    miss(hs_m, third, 2), miss(hl_m, light, 1), t_double, t_mp);
    }
}

void gas_by_order() {
    std::printf("\n3. Lennard-Jones gas: lambda_N / lambda_1 from the energy brackets H_simple (double kernels),\n");
    std::printf("   change on refining (40 -> 60 Laguerre nodes, level 2 -> 3, tolerances 1e-6/1e-8 -> 1e-8/1e-10)\n");
    const int N = 12;
    const Setting base{40, 2, 1e-6, 1e-8}, fine{60, 3, 1e-8, 1e-10};
    for (double T : {0.5, 1.0, 2.5, 10.0}) {
        const Gas a = lennard_jones_gas(T, N + 1, base), b = lennard_jones_gas(T, N + 1, fine);
        const energy::Matrix Ha = energy::H_simple(a.rule, a.table.sections, N);
        const energy::Matrix Hb = energy::H_simple(b.rule, b.table.sections, N);
        std::printf("   T* = %g (sections: %.2f s base, %.2f s refined; %zu and %zu nodes; estimated section error %.1e base)\n",
                    T, a.seconds, b.seconds, a.rule.s.size(), b.rule.s.size(), a.table.error);
        for (int n : {1, 2, 3, 4, 6, 8, 10, 12}) {
            const double ra = lambda_ratio(Ha, n), rb = lambda_ratio(Hb, n);
            std::printf("      N = %2d  lambda_N/lambda_1 = %.12f  refine %.1e\n", n, rb, std::fabs(ra - rb) / rb);
        }
    }
    // Argon-like: eps/k = 119.8 K, sigma = 3.405e-10 m, m = 39.948 u, T = 300 K.
    const double k = 1.380649e-23, u = 1.66053906660e-27, pi = 3.141592653589793;
    const double epsk = 119.8, sigma = 3.405e-10, m = 39.948 * u, T = 300.0, Ts = T / epsk;
    const Gas g = lennard_jones_gas(Ts, N + 1, fine);
    double o11, o22;
    reduced_omegas(g, o11, o22);
    const double omega22 = o22 * 2 * sigma * sigma * std::sqrt(pi * k * T / m);  // [Omega(2,2)]_rs = 2 sigma^2 sqrt(pi k T/m)
    const double eta1 = 5 * k * T / (8 * omega22), lambda1 = 75 * k * k * T / (32 * m * omega22);
    const double ratio = lambda_ratio(energy::H_simple(g.rule, g.table.sections, N), N);
    std::printf("   argon-like (eps/k = 119.8 K, sigma = 3.405 A) at 300 K (T* = %.4f): Omega22* = %.8f\n", Ts, o22);
    std::printf("      eta_1 = %.6e Pa s, lambda_1 = %.6e W/(m K), lambda_12 = %.6e W/(m K)\n", eta1, lambda1,
                lambda1 * ratio);
}

// Normwise: max |a - b| / sqrt|b_pp b_qq| over the entries.
double normwise(const energy::Matrix& a, const energy::Matrix& b, int first) {
    double worst = 0;
    for (int p = first; p <= a.N; ++p)
        for (int q = first; q <= a.N; ++q) {
            const double norm = std::sqrt(std::fabs(b(p, p) * b(q, q)));
            if (norm > 0) worst = std::fmax(worst, std::fabs(a(p, q) - b(p, q)) / norm);
        }
    return worst;
}

void collision_data_cost() {
    std::printf("\n4. One pair's collision data at one T (Lennard-Jones, L = N + 2): cross sections, then the six\n");
    std::printf("   brackets in double with their estimates; base: Gauss-Laguerre N + 16, tanh-sinh level l,\n");
    std::printf("   tolerances 1e-5 (b), 1e-7 (angle); refined: N + 24, level l + 1, 1e-8, 1e-10. 'change' is the largest normwise\n");
    std::printf("   change of any bracket on refining, 'stated' the largest stated normwise error at base, 'covered'\n");
    std::printf("   whether every entry's change lies within the two stated errors.\n");
    std::printf("%6s %4s %2s %6s %10s %10s %10s %10s %9s %9s %8s\n", "T*", "N", "l", "nodes", "sections s", "brackets s",
                "defl/1e3", "change", "stated", "covered", "refine s");
    const double M1 = 0.3, M2 = 0.7;
    for (const auto& [N, level] : {std::pair{8, 3}, std::pair{12, 3}, std::pair{12, 4}}) {
        for (double T : {0.5, 1.5, 5.0, 30.0}) {
            const Gas a = lennard_jones_gas(T, N + 2, {N + 16, level, 1e-5, 1e-7});
            const Gas b = lennard_jones_gas(T, N + 2, {N + 24, level + 1, 1e-8, 1e-10});
            double change = 0, stated = 0;
            bool covered = true;
            const auto t0 = std::chrono::steady_clock::now();
            for (int k = 0; k < 6; ++k) {
                const auto sum = static_cast<energy::Sum>(k);
                const int first = sum == energy::Sum::H_ij || sum == energy::Sum::H_i ? 0 : 1;
                const energy::Estimate ea =
                    energy::estimate(sum, a.rule, a.table.sections, N, M1, M2, 0, a.coarse, a.table.node_error);
                const energy::Estimate eb =
                    energy::estimate(sum, b.rule, b.table.sections, N, M1, M2, 0, b.coarse, b.table.node_error);
                change = std::fmax(change, normwise(ea.value, eb.value, first));
                for (int p = first; p <= N; ++p)
                    for (int q = first; q <= N; ++q) {
                        const double norm = std::sqrt(std::fabs(eb.value(p, p) * eb.value(q, q)));
                        stated = std::fmax(stated, ea.error(p, q) / norm);
                        covered = covered && std::fabs(ea.value(p, q) - eb.value(p, q)) <= ea.error(p, q) + eb.error(p, q);
                    }
            }
            const double brackets = seconds_since(t0) / 2;  // per setting
            std::printf("%6.2f %4d %2d %6zu %10.3f %10.3f %10.1f %10.1e %9.1e %9s %8.2f\n", T, N, level, a.rule.s.size(),
                        a.seconds, brackets, 1e-3 * static_cast<double>(a.table.deflections), change, stated,
                        covered ? "yes" : "NO", b.seconds);
        }
    }
}

// A sweep: 20 temperatures, T* = 0.5 .. 50 geometrically, at N = 12, each
// alone and with the sections kept by energy across temperatures.
void temperature_sweep() {
    std::printf("\n5. A temperature sweep of one Lennard-Jones pair, settings of 4 at level 3\n");
    const int N = 12;
    const double M1 = 0.3, M2 = 0.7;
    double alone = 0, kept = 0, worst = 0, one = 0;
    cross_sections::SectionCache cache;
    for (int k = 0; k < 20; ++k) {
        const double T = 0.5 * std::pow(100.0, k / 19.0);
        const Gas a = lennard_jones_gas(T, N + 2, {N + 16, 3, 1e-5, 1e-7});
        const Gas b = lennard_jones_gas(T, N + 2, {N + 16, 3, 1e-5, 1e-7}, &cache);
        alone += a.seconds, kept += b.seconds;
        if (k == 0) one = a.seconds;
        worst = std::fmax(worst, normwise(energy::pure(a.rule, a.table.sections, N), energy::pure(b.rule, b.table.sections, N), 1));
        worst = std::fmax(worst, normwise(energy::prime(a.rule, a.table.sections, N, M1, M2),
                                          energy::prime(b.rule, b.table.sections, N, M1, M2), 1));
    }
    std::printf("   sweep of 20 temperatures T* = 0.5 .. 50 at N = %d (level 3): %.2f s alone, %.1f times the first\n", N,
                alone, alone / one);
    std::printf("   point (T* = 0.5, %.3f s); with sections kept by energy %.2f s (%ld nodes served, %.1f times the\n", one,
                kept, cache.hits, kept / one);
    std::printf("   first point), brackets moved by at most %.1e normwise\n", worst);
}

}  // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);  // figures as they come
    if (argc > 1) omp_set_num_threads(std::atoi(argv[1]));
    const std::string parts = argc > 2 ? argv[2] : "12345";
    std::printf("threads: %d\n\n", omp_get_max_threads());
    if (parts.find('1') != std::string::npos) collision_integrals();
    if (parts.find('2') != std::string::npos) kernel_precision();
    if (parts.find('3') != std::string::npos) gas_by_order();
    if (parts.find('4') != std::string::npos) collision_data_cost();
    if (parts.find('5') != std::string::npos) temperature_sweep();
}
