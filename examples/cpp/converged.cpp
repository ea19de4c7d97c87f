// Converged transport coefficients of a helium-argon mixture of rigid
// spheres, from the installed C++ library: every coefficient with the
// relative error its extrapolation in the Sonine order states.
//
//   converged [x1 [rtol [max_order]]]
//
// x1 is helium's mole fraction (default 0.5), rtol the relative error to
// reach (default 1e-10), max_order the highest order to try (default 400).
// It exits with 1 when rtol was not met by max_order (the best estimates are
// printed all the same) and for arguments or a mixture it cannot take.
#include <cstdio>     // std::printf, std::fprintf
#include <cstdlib>    // std::strtod, std::strtol, EXIT_SUCCESS, EXIT_FAILURE
#include <stdexcept>  // std::exception

#include <viscora/core.hpp>

namespace {

// The whole argument as a number, or false.
bool parse(const char* text, double& value) {
    char* end = nullptr;
    value = std::strtod(text, &end);
    return end != text && *end == '\0';
}

}  // namespace

int main(int argc, char** argv) {
    double x1 = 0.5, rtol = 1e-10, largest = viscora::accurate_max_order;
    if (argc > 4 || (argc > 1 && !parse(argv[1], x1)) || (argc > 2 && !parse(argv[2], rtol)) ||
        (argc > 3 && !parse(argv[3], largest))) {
        std::fprintf(stderr, "usage: %s [x1 [rtol [max_order]]]\n", argv[0]);
        return EXIT_FAILURE;
    }
    // The core takes these as the caller's to check.
    if (!(rtol > 0) || !(largest >= 1 && largest <= viscora::accurate_max_order) ||
        static_cast<double>(static_cast<int>(largest)) != largest) {
        std::fprintf(stderr, "rtol must be positive and max_order an integer from 1 to %d\n",
                     viscora::accurate_max_order);
        return EXIT_FAILURE;
    }
    const double amu = 1.66053906660e-27;  // kg
    try {
        // The state checks the mixture (two species, positive masses and
        // diameters, mole fractions summing to 1) and refuses what it cannot use.
        const viscora::MixtureState state = viscora::solver_state(
            {4.002602 * amu, 39.948 * amu}, {{2.18e-10, 2.91e-10}, {2.91e-10, 3.64e-10}}, {x1, 1 - x1}, 300.0,
            1e5, viscora::BOLTZMANN_SI);
        viscora::SweepTables tables;
        const viscora::ConvergedTransport c =
            viscora::converged_transport(state, rtol, static_cast<int>(largest), tables);
        const viscora::TransportCoefficients& v = c.value;
        std::printf("He-Ar, x1 = %g, 300 K, 1 bar: orders up to %d, %s (largest error %.2g)\n", x1, v.order,
                    c.met ? "converged" : "rtol not met", c.reached);
        std::printf("%-22s %-22s %s\n", "coefficient", "value", "relative error");
        std::printf("%-22s %-22.15g %.2g\n", "D12 m^2/s", v.D12, c.errors.D12);
        std::printf("%-22s %-22.15g %.2g\n", "D_T m^2/s", v.D_T, c.errors.D_T);
        std::printf("%-22s %-22.15g %.2g\n", "k_T", v.k_T, c.errors.k_T);
        std::printf("%-22s %-22.15g %.2g\n", "alpha_T", v.alpha_T, c.errors.alpha_T);
        std::printf("%-22s %-22.15g %.2g\n", "lambda W/(m K)", v.thermal_conductivity, c.errors.thermal_conductivity);
        std::printf("%-22s %-22.15g %.2g\n", "eta Pa s", v.viscosity.value_or(0.0), c.errors.viscosity);
        return c.met ? EXIT_SUCCESS : EXIT_FAILURE;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return EXIT_FAILURE;
    }
}
