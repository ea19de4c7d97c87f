// Stated against true errors of Lennard-Jones binaries (Lorentz-Berthelot),
// D12, k_T, lambda and eta:
//  - fixed orders N: the stated error (the rule's, the cross sections' and
//    the kernels', read from the variants) against the change to the same
//    order from a much finer rule (tanh-sinh level 4, 48 tail nodes more,
//    cross sections to 1e-7 and angles to 1e-9);
//  - order="converged" at rtol 1e-8 and 1e-10: the stated error against the
//    finer rule at a higher order (the reference's own order change shown
//    beside it).
// Cases: argon-krypton at x = 0.5 and 300 K; a 1:10 mass ratio; a trace
// x1 = 0.01; T* about 0.5, where the collisions orbit; T* about 50.
//
// Usage: potential_audit [threads [reference order [cases]]]   (cases: digits 1 to 5, default all)
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "mixture/constants.hpp"
#include "mixture/potential_system.hpp"
#include "mixture/solve.hpp"

using namespace viscora;

namespace {

constexpr double k_B = BOLTZMANN_SI, amu = 1.66053906660e-27;

struct Species {
    double epsilon_k, sigma, mass_u;
};
struct Case {
    const char* name;
    Species a, b;
    double x1, T;
};

MixtureState state(const Case& c) {
    CollisionModel m;
    m.kind = CollisionKind::potential;
    const double e12 = std::sqrt(c.a.epsilon_k * c.b.epsilon_k), s12 = 0.5 * (c.a.sigma + c.b.sigma);
    const auto unlike = lennard_jones_pair(e12 * k_B, s12);
    m.potentials = {{lennard_jones_pair(c.a.epsilon_k * k_B, c.a.sigma), unlike},
                    {unlike, lennard_jones_pair(c.b.epsilon_k * k_B, c.b.sigma)}};
    return state_of({c.a.mass_u * amu, c.b.mass_u * amu}, {{c.a.sigma, s12}, {s12, c.b.sigma}}, {c.x1, 1 - c.x1},
                    c.T, 101325.0, Precision::accurate, m);
}

const Field fields[] = {Field::D12, Field::k_T, Field::thermal_conductivity, Field::viscosity};
const char* names[] = {"D12", "k_T", "lambda", "eta"};

Solution run(const MixtureState& s, PotentialData& data, int order, double rtol, int threads, double& seconds) {
    Request r;
    r.threads = threads;
    if (rtol > 0) r.convergence = Convergence{rtol, 96};
    else r.order = order;
    const auto t0 = std::chrono::steady_clock::now();
    Solution out = potential_solve(s, r, data, {}, threads);
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    const int threads = argc > 1 ? std::atoi(argv[1]) : 0;
    const int reference_order = argc > 2 ? std::atoi(argv[2]) : 32;
    const std::string chosen = argc > 3 ? argv[3] : "12345";
    const Species Ar{119.8, 3.405e-10, 39.948}, Kr{164.0, 3.65e-10, 83.798}, Ne{35.7, 2.789e-10, 20.18},
        Xe{229.0, 4.055e-10, 131.29}, He{10.22, 2.576e-10, 4.0026};
    const Case cases[] = {
        {"Ar-Kr x=0.5 300K", Ar, Kr, 0.5, 300.0},
        {"He-Xe 1:33 x=0.5 300K", He, Xe, 0.5, 300.0},
        {"Ne-Ar 1:2 trace x1=0.01 300K", Ne, Ar, 0.01, 300.0},
        {"Ar-Kr T*~0.5 (70K)", Ar, Kr, 0.5, 70.0},
        {"Ar-Kr T*~50 (7000K)", Ar, Kr, 0.5, 7000.0},
    };
    CollisionRule fine;
    fine.level = 4;
    fine.extra_laguerre = 64;
    fine.section_tolerance = 1e-7;
    fine.angle_tolerance = 1e-9;
    std::printf("stated/true: the stated relative error over the change to the finer rule (fixed orders) or\n"
                "to the finer rule at order %d (converged); true/stated > 1 would understate\n\n", reference_order);
    for (int index = 0; index < 5; ++index) {
        if (chosen.find(static_cast<char>('1' + index)) == std::string::npos) continue;
        const Case& c = cases[index];
        const MixtureState s = state(c);
        PotentialData production, reference(fine);
        double t = 0;
        const Solution limit = run(s, reference, reference_order, 0, threads, t);
        const Solution below = run(s, reference, reference_order - 8, 0, threads, t);
        std::printf("%s (T* = %.2f; reference order %d, its change from %d:", c.name,
                    c.T / std::sqrt(c.a.epsilon_k * c.b.epsilon_k), reference_order, reference_order - 8);
        for (int k = 0; k < 4; ++k)
            std::printf(" %s %.1e", names[k], std::fabs(below.values[fields[k]] / limit.values[fields[k]] - 1));
        std::printf(")\n");
        for (int N : {4, 8, 16, 24}) {
            const Solution p = run(s, production, N, 0, threads, t);
            const Solution r = run(s, reference, N, 0, threads, t);
            std::printf("  N = %2d  ", N);
            for (int k = 0; k < 4; ++k) {
                const double truth = std::fabs(p.values[fields[k]] / r.values[fields[k]] - 1);
                std::printf(" %s %.1e/%.1e", names[k], p.accuracy->errors[fields[k]], truth);
            }
            std::printf("\n");
        }
        for (double rtol : {1e-8, 1e-10}) {
            PotentialData fresh;
            const Solution p = run(s, fresh, 0, rtol, threads, t);
            std::printf("  converged rtol %.0e: order %d, %.1f s, %s\n    ", rtol, p.order, t,
                        p.accuracy->met ? "met" : "NOT met");
            for (int k = 0; k < 4; ++k) {
                const double truth = std::fabs(p.values[fields[k]] / limit.values[fields[k]] - 1);
                std::printf(" %s %.1e/%.1e", names[k], p.accuracy->errors[fields[k]], truth);
            }
            std::printf("\n");
        }
        std::fflush(stdout);
    }
    return 0;
}
