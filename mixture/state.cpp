// The mixture state: input checks and derived fields.
#include "mixture/state.hpp"

#include <cmath>      // std::isfinite, std::fabs
#include <cstdint>    // INT32_MAX
#include <limits>
#include <stdexcept>  // std::invalid_argument, std::length_error
#include <string>
#include <utility>    // std::move

#include "mixture/constants.hpp"
#include "mixture/input_checks.hpp"

namespace viscora {

namespace {

using input_checks::number;
using input_checks::positive;
using input_checks::require;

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

void check_order(int order, int largest) {
    // 2N + 1 must be a valid size; a negative N cannot size a vector.
    if (order < 0 || order > (INT32_MAX - 1) / 2) throw std::length_error("cannot create std::vector larger than max_size()");
    require(order <= largest, "N = " + std::to_string(order) + " exceeds the largest supported order, " +
                                  std::to_string(largest));
}

MixtureState mixture_state(std::vector<double> masses, std::vector<std::vector<double>> diameters,
                           std::vector<double> mole_fractions, double temperature, double pressure,
                           double boltzmann) {
    check_shapes(masses, diameters, mole_fractions);
    MixtureState s;
    s.masses = std::move(masses);
    s.sigmaij = std::move(diameters);
    s.mole_fracs = std::move(mole_fractions);
    s.T = temperature;
    for (std::size_t i = 0; i < s.sigmaij.size(); ++i) {
        s.sigma.push_back(s.sigmaij[i][i]);
        s.m0 += s.masses[i];
    }
    s.boltzmann = boltzmann;
    s.n = pressure / (s.T * boltzmann);
    s.x1 = s.mole_fracs[0];
    s.x2 = s.mole_fracs[1];
    s.sigma1 = s.sigma[0];
    s.sigma2 = s.sigma[1];
    s.sigma12 = s.sigmaij[0][1];
    s.M1 = s.masses[0] / s.m0;
    s.M2 = s.masses[1] / s.m0;
    return s;
}

MixtureState solver_state(std::vector<double> masses, std::vector<std::vector<double>> diameters,
                          std::vector<double> mole_fractions, double temperature, double pressure,
                          double boltzmann) {
    const auto count = [](const char* name, std::size_t size, const char* what) {
        require(size == 2, std::string(name) + ": need " + what + " (two), got " + std::to_string(size));
    };
    count("masses", masses.size(), "one entry per species");
    count("mole_fractions", mole_fractions.size(), "one entry per species");
    count("diameters", diameters.size(), "a row per species");
    for (std::size_t i = 0; i < 2; ++i)
        require(diameters[i].size() == 2, "diameters: row " + std::to_string(i) + " needs 2 entries, got " +
                                              std::to_string(diameters[i].size()));
    for (double m : masses) require(positive(m), "masses: must be positive and finite, got " + number(m));
    for (const auto& row : diameters)
        for (double d : row) require(positive(d), "diameters: must be positive and finite, got " + number(d));
    require(diameters[0][1] == diameters[1][0], "diameters: the matrix must be symmetric, got " +
                                                    number(diameters[0][1]) + " and " + number(diameters[1][0]) +
                                                    " off the diagonal");
    require(positive(temperature), "temperature: must be positive and finite, got " + number(temperature));
    require(positive(pressure), "pressure: must be positive and finite, got " + number(pressure));
    // A subnormal k_B T keeps too few digits for every product built on it.
    require(boltzmann * temperature >= std::numeric_limits<double>::min(),
            "temperature: k_B T = " + number(boltzmann * temperature) + " J leaves the normal double range (below " +
                number(std::numeric_limits<double>::min() / boltzmann) + " K), got " + number(temperature));
    for (double x : mole_fractions)
        require(std::isfinite(x) && x >= 0, "mole_fractions: must be finite and not negative, got " + number(x));
    // Four units in the last place of 1 (2^-50): the rounding of a computed 1 - x1.
    const double sum = mole_fractions[0] + mole_fractions[1];
    require(std::fabs(sum - 1.0) <= 0x1p-50, "mole_fractions: must sum to 1, got a sum of " + number(sum));
    return mixture_state(std::move(masses), std::move(diameters), std::move(mole_fractions), temperature, pressure,
                         boltzmann);
}

void check_accurate_inputs(const MixtureState& s) {
    require(positive(s.m1()) && positive(s.m2()) && positive(s.m0) && positive(s.M1) && positive(s.M2),
            "precision 'accurate' needs positive finite masses");
    require(positive(s.T), "precision 'accurate' needs a positive finite temperature");
    require(positive(s.n), "precision 'accurate' needs a positive finite number density, pressure / (temperature k_B)");
    require(std::isfinite(s.x1) && std::isfinite(s.x2), "precision 'accurate' needs finite mole fractions");
    require(std::isfinite(s.sigma1) && std::isfinite(s.sigma2) && std::isfinite(s.sigma12),
            "precision 'accurate' needs finite diameters");
}

}  // namespace viscora
