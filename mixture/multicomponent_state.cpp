// The multicomponent state: input checks and derived fields.
#include "mixture/multicomponent_state.hpp"

#include <cmath>      // std::isfinite, std::fabs, std::ldexp
#include <stdexcept>  // std::invalid_argument
#include <string>
#include <utility>    // std::move

#include "mixture/input_checks.hpp"

namespace viscora {

using input_checks::number;
using input_checks::positive;
using input_checks::require;

// Turns raw mixture inputs into a checked state with its derived masses and number density, and
// picks out two kinds of species from such a state: the most abundant one and those too dilute to
// divide by. The checks run from counts to values to relations between values, so later ones can
// index the matrices freely, and the first that fails decides which argument the error names. Only
// then are the inputs moved into the state and the derived fields computed from it. The two
// selection functions read nothing but its mole fractions.
MulticomponentState multicomponent_state(std::vector<double> masses, std::vector<std::vector<double>> diameters,
                                         std::vector<double> mole_fractions, double temperature, double pressure,
                                         double boltzmann, CollisionModel model) {
    const std::size_t K = masses.size();
    require(K >= 2, "masses: need one entry per species, at least two, got " + std::to_string(K));
    require(K <= static_cast<std::size_t>(multicomponent_max_species),
            "masses: at most " + std::to_string(multicomponent_max_species) + " species, got " + std::to_string(K));
    const std::string count = std::to_string(K);
    require(mole_fractions.size() == K, "mole_fractions: need one entry per species (" + count +
                                            ", as the masses), got " + std::to_string(mole_fractions.size()));
    require(diameters.size() == K, "diameters: need a row per species (" + count + ", as the masses), got " +
                                       std::to_string(diameters.size()));
    for (std::size_t i = 0; i < K; ++i)
        require(diameters[i].size() == K, "diameters: row " + std::to_string(i) + " needs " + count +
                                              " entries, got " + std::to_string(diameters[i].size()));
    for (double m : masses) require(positive(m), "masses: must be positive and finite, got " + number(m));
    for (const auto& row : diameters)
        for (double d : row) require(positive(d), "diameters: must be positive and finite, got " + number(d));
    // Comparing the lower triangle with the upper covers each pair once. Equality is exact, so two
    // entries that differ only in their last bit are rejected.
    for (std::size_t i = 0; i < K; ++i)
        for (std::size_t k = 0; k < i; ++k)
            require(diameters[i][k] == diameters[k][i],
                    "diameters: the matrix must be symmetric, got " + number(diameters[k][i]) + " at (" +
                        std::to_string(k) + ", " + std::to_string(i) + ") and " + number(diameters[i][k]) + " at (" +
                        std::to_string(i) + ", " + std::to_string(k) + ")");
    require(positive(temperature), "temperature: must be positive and finite, got " + number(temperature));
    require(positive(pressure), "pressure: must be positive and finite, got " + number(pressure));
    double sum = 0;
    for (double x : mole_fractions) {
        // Zero is accepted: such a species stays in the state, and vanishing_species reports it.
        require(std::isfinite(x) && x >= 0, "mole_fractions: must be finite and not negative, got " + number(x));
        sum += x;
    }
    // 2K units in the last place of 1: the rounding of a computed last
    // fraction 1 - sum of the others, and of this sum (2^-50 for K = 2, as
    // the binary solvers take it).
    require(std::fabs(sum - 1.0) <= std::ldexp(2.0 * static_cast<double>(K), -52),
            "mole_fractions: must sum to 1, got a sum of " + number(sum));

    // An empty matrix passes, because a model need not carry every matrix. The cases that do need
    // one test for emptiness separately.
    const auto square = [K](const auto& m) {
        if (m.empty()) return true;
        if (m.size() != K) return false;
        for (const auto& row : m)
            if (row.size() != K) return false;
        return true;
    };
    require(square(model.pairs) && square(model.force) && (!model.inverse_power() || !model.force.empty()),
            "diameters: the model's pair matrices must be " + count + " x " + count);
    if (model.potential()) {
        // The emptiness test is needed because square accepts an empty matrix, and the loop below
        // would then find no null potential to reject.
        bool every = square(model.potentials) && !model.potentials.empty();
        for (const auto& row : model.potentials)
            for (const auto& v : row) every = every && v != nullptr;
        require(every, "diameters: a potential model needs the " + count + " x " + count + " potentials of its pairs");
    }

    MulticomponentState s;
    // From here on the parameters are moved from, so the code below reads only s and the scalars.
    // K was taken before the moves and stays valid.
    s.model = std::move(model);
    s.masses = std::move(masses);
    s.sigma = std::move(diameters);
    s.mole_fracs = std::move(mole_fractions);
    s.T = temperature;
    s.boltzmann = boltzmann;
    s.n = pressure / (temperature * boltzmann);
    // The inputs can each be valid and their quotient still overflow or underflow to zero. This is
    // also the only check that catches a zero, negative or NaN boltzmann.
    require(positive(s.n), "pressure: the number density pressure / (temperature k_B) leaves the double range, got " +
                               number(s.n));
    for (double m : s.masses) s.m0 += m;
    require(std::isfinite(s.m0), "masses: their sum leaves the double range");
    for (std::size_t i = 0; i < K; ++i) {
        s.M.push_back(s.masses[i] / s.m0);
        s.mean_mass += s.mole_fracs[i] * s.masses[i];
    }
    // Both orders of a pair are visited, since only the lighter species' ratio can underflow:
    // masses 1e-200 and 1e200 give 1e-400, which rounds to 0. A species with itself is skipped.
    for (std::size_t i = 0; i < K; ++i)
        for (std::size_t k = 0; k < K; ++k)
            require(k == i || positive(s.masses[i] / (s.masses[i] + s.masses[k])),
                    "masses: their ratios leave the double range");
    return s;
}

int reference_species(const MulticomponentState& s) {
    int r = 0;
    // With fractions 0.4, 0.4, 0.2 the tie at i = 1 moves r to 1 and i = 2 leaves it there.
    for (int i = 1; i < s.species(); ++i)
        if (s.x(i) >= s.x(r)) r = i;
    return r;
}

std::vector<int> vanishing_species(const MulticomponentState& s) {
    // A power of two is exact as a double, and the comparison is strict, so a fraction of exactly
    // 2^-64 (about 5.4e-20) is not listed.
    constexpr double small = 0x1p-64;
    // Indices come out in ascending order, and there may be several, whereas the solvers take a
    // single divided species, so callers must check the count.
    std::vector<int> out;
    for (int i = 0; i < s.species(); ++i)
        if (s.x(i) < small) out.push_back(i);
    return out;
}

}  // namespace viscora
