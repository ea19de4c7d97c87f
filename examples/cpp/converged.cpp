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
    // An integer order; solve refuses the rest (rtol, the range) by name.
    if (!(largest >= 1 && largest <= viscora::accurate_max_order) ||
        static_cast<double>(static_cast<int>(largest)) != largest) {
        std::fprintf(stderr, "max_order must be an integer from 1 to %d\n", viscora::accurate_max_order);
        return EXIT_FAILURE;
    }
    const double amu = 1.66053906660e-27;  // kg
    try {
        // The state checks the mixture (two species, positive masses and
        // diameters, mole fractions summing to 1) and refuses what it cannot use.
        const viscora::MixtureState state =
            viscora::state_of({4.002602 * amu, 39.948 * amu}, {{2.18e-10, 2.91e-10}, {2.91e-10, 3.64e-10}},
                              {x1, 1 - x1}, 300.0, 1e5, viscora::Precision::accurate);
        viscora::Request request;
        request.convergence = viscora::Convergence{rtol, static_cast<int>(largest)};
        const viscora::Solution c = viscora::solve(state, request);
        const viscora::Accuracy& accuracy = *c.accuracy;
        std::printf("He-Ar, x1 = %g, 300 K, 1 bar: orders up to %d, %s (largest error %.2g)\n", x1, c.order,
                    accuracy.met ? "converged" : "rtol not met", accuracy.reached);
        std::printf("%-22s %-10s %-22s %s\n", "coefficient", "unit", "value", "relative error");
        for (const viscora::FieldRow& row : viscora::field_table)
            std::printf("%-22s %-10s %-22.15g %.2g\n", row.name, row.unit, c.values[row.field],
                        accuracy.errors[row.field]);
        return accuracy.met ? EXIT_SUCCESS : EXIT_FAILURE;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return EXIT_FAILURE;
    }
}
