// Construction of a mixture: input checks, derived fields, the system.
#include "mixture/viscora.hpp"

#include <cmath>      // std::sqrt
#include <stdexcept>  // std::invalid_argument, std::length_error
#include <string>
#include <utility>    // std::move

namespace viscora {

namespace {

void require(bool ok, const std::string& message) {
    if (!ok) throw std::invalid_argument(message);
}

// The mixture reads the first two entries of the masses and mole fractions,
// every diagonal entry of the diameter matrix and its entry (0, 1).
void check_shapes(const std::vector<double>& masses, const std::vector<std::vector<double>>& diameters,
                  const std::vector<double>& mole_fractions) {
    require(masses.size() >= 2, "masses: need one entry per species (two), got " + std::to_string(masses.size()));
    require(mole_fractions.size() >= 2,
            "mole_fractions: need one entry per species (two), got " + std::to_string(mole_fractions.size()));
    require(diameters.size() >= 2,
            "diameters: need a row per species (two), got " + std::to_string(diameters.size()));
    require(diameters.size() <= masses.size(), "diameters: " + std::to_string(diameters.size()) +
                                                   " rows but only " + std::to_string(masses.size()) + " masses");
    require(diameters[0].size() >= 2, "diameters: row 0 needs at least 2 entries, got " +
                                          std::to_string(diameters[0].size()));
    for (std::size_t i = 1; i < diameters.size(); ++i)
        require(diameters[i].size() >= i + 1, "diameters: row " + std::to_string(i) + " needs at least " +
                                                  std::to_string(i + 1) + " entries, got " +
                                                  std::to_string(diameters[i].size()));
}

}  // namespace

void check_order(int order) {
    // 2N + 1 must be a valid size; a negative N cannot size a vector.
    if (order < 0 || order > (INT32_MAX - 1) / 2) throw std::length_error("cannot create std::vector larger than max_size()");
    require(order <= max_order, "N = " + std::to_string(order) + " exceeds the largest supported order, " +
                                    std::to_string(max_order));
}

Viscora::Viscora(std::vector<double> masses, std::vector<std::vector<double>> diameters,
                 std::vector<double> mole_fractions, double temperature, double pressure, int order,
                 const InterruptPoll& interrupt, int threads)
    : mole_weights(std::move(masses)),
      sigmaij(std::move(diameters)),
      mole_fracs(std::move(mole_fractions)),
      N(order),
      T(temperature) {
    check_order(order);
    check_shapes(mole_weights, sigmaij, mole_fracs);
    const auto size = static_cast<std::size_t>(2 * N + 1);
    A_matrix.assign(size, std::vector<double>(size, 0.0));
    delta_vector.assign(size, 0.0);

    for (std::size_t i = 0; i < sigmaij.size(); ++i) {
        sigma.push_back(sigmaij[i][i]);
        m0 += mole_weights[i];
    }
    n = pressure / (T * BOLTZMANN);
    x1 = mole_fracs[0];
    x2 = mole_fracs[1];
    sigma1 = sigma[0];
    sigma2 = sigma[1];
    sigma12 = sigmaij[0][1];
    M1 = mole_weights[0] / m0;
    M2 = mole_weights[1] / m0;
    powers_12 = kernel::MassPowers(M1, M2, 2 * N + 2);
    powers_21 = kernel::MassPowers(M2, M1, 2 * N + 2);

    assemble(interrupt, threads);
    // 2.76129704e-23 is 2 k_B.
    delta_vector[static_cast<std::size_t>(N)] = (3 / (n + n)) * std::sqrt((2.76129704e-23 * T) / m0);
}

}  // namespace viscora
