// The coefficients of one mixture at every order 1 .. N from one assembly of
// order N (its leading blocks), as text: the raw material of references and
// of audits of the converged estimates.
//
// usage: sequences m1 m2 d11 d12 d22 x1 [N [threads]]
//   masses in amu, diameters in m, T = 300 K, p = 1e5 Pa; N defaults to 400.
// Prints one line per order: N D12 D_T k_T alpha_T lambda eta (%.17g).
#include <omp.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "mixture/constants.hpp"
#include "mixture/state.hpp"
#include "mixture/system.hpp"
#include "mixture/transport.hpp"
#include "mixture/viscosity_system.hpp"

int main(int argc, char** argv) {
    if (argc < 7) {
        std::fprintf(stderr, "usage: sequences m1 m2 d11 d12 d22 x1 [N [threads]]\n");
        return 2;
    }
    constexpr double amu = 1.66053906660e-27;
    const double m1 = std::atof(argv[1]) * amu, m2 = std::atof(argv[2]) * amu;
    const double d11 = std::atof(argv[3]), d12 = std::atof(argv[4]), d22 = std::atof(argv[5]);
    const double x1 = std::atof(argv[6]);
    const int top = argc > 7 ? std::atoi(argv[7]) : 400;
    const int threads = argc > 8 ? std::atoi(argv[8]) : 0;
    const viscora::MixtureState s = viscora::solver_state({m1, m2}, {{d11, d12}, {d12, d22}}, {x1, 1 - x1}, 300.0,
                                                          1e5, viscora::BOLTZMANN_SI);
    const int vanishing = viscora::divided_species(s);
    const viscora::DiffusionSystem a = viscora::accurate_system(s, top, vanishing, {}, threads);
    const viscora::ViscositySystem b = viscora::viscosity_system(s, top, vanishing, {}, threads);
    std::vector<viscora::TransportCoefficients> at(static_cast<std::size_t>(top));
    std::vector<double> eta(static_cast<std::size_t>(top));
    if (threads > 0) omp_set_num_threads(threads);
#pragma omp parallel for schedule(dynamic, 1)
    for (int n = top; n >= 1; --n) {
        at[static_cast<std::size_t>(n - 1)] = viscora::transport_coefficients(s, viscora::leading_block(a, n));
        eta[static_cast<std::size_t>(n - 1)] = viscora::viscosity(s, viscora::leading_block(b, n));
    }
    for (std::size_t k = 0; k < at.size(); ++k) {
        const auto& t = at[k];
        std::printf("%d %.17g %.17g %.17g %.17g %.17g %.17g\n", t.order, t.D12, t.D_T, t.k_T, t.alpha_T,
                    t.thermal_conductivity, eta[k]);
    }
    return 0;
}
