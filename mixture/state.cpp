// The mixture state: input checks and derived fields, of two species or of K.
#include "mixture/state.hpp"

#include <cmath>      // std::isfinite, std::fabs, std::ldexp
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
    // These are lower bounds, not exact sizes: extra masses or mole fractions are accepted, unlike
    // in solver_state.
    require(masses.size() >= 2, "masses: need one entry per species (two), got " + std::to_string(masses.size()));
    require(mole_fractions.size() >= 2,
            "mole_fractions: need one entry per species (two), got " + std::to_string(mole_fractions.size()));
    require(diameters.size() >= 2,
            "diameters: need a row per species (two), got " + std::to_string(diameters.size()));
    // derived reads masses[i] for each diameter row i, so there must be at least as many masses as
    // rows.
    require(diameters.size() <= masses.size(), "diameters: " + std::to_string(diameters.size()) +
                                                   " rows but only " + std::to_string(masses.size()) + " masses");
    // sigma12 is read from entry (0, 1). The row count was tested above, so indexing row 0 is
    // valid.
    require(diameters[0].size() >= 2, "diameters: row 0 needs at least 2 entries, got " +
                                          std::to_string(diameters[0].size()));
    // Row i is read at its diagonal, so i + 1 entries suffice: row 1 needs two, row 2 three. A
    // lower triangle is therefore accepted below row 0.
    for (std::size_t i = 1; i < diameters.size(); ++i)
        require(diameters[i].size() >= i + 1, "diameters: row " + std::to_string(i) + " needs at least " +
                                                  std::to_string(i + 1) + " entries, got " +
                                                  std::to_string(diameters[i].size()));
}

// Every derived field, in this order and with these operations: the
// design's (sigma and m0 over the diameter rows, n, the binary doubles),
// then the K-species ones.
MixtureState derived(std::vector<double> masses, std::vector<std::vector<double>> diameters,
                     std::vector<double> mole_fractions, double temperature, double pressure, double boltzmann) {
    // Tests nothing itself. The callers guarantee two mole fractions, two rows, a diagonal entry
    // in each row and a mass for each row before they call.
    MixtureState s;
    s.masses = std::move(masses);
    s.sigmaij = std::move(diameters);
    s.mole_fracs = std::move(mole_fractions);
    s.T = temperature;
    // The total mass runs over the diameter rows, not the masses: with three masses and two rows
    // the third mass does not count.
    for (std::size_t i = 0; i < s.sigmaij.size(); ++i) {
        s.sigma.push_back(s.sigmaij[i][i]);
        s.m0 += s.masses[i];
    }
    s.boltzmann = boltzmann;
    // The ideal-gas number density p / (k_B T). At 300 K and 100000 Pa with the SI k_B it is about
    // 2.41e25 per cubic metre. Regrouping the operations could change the last digit.
    s.n = pressure / (s.T * boltzmann);
    s.x1 = s.mole_fracs[0];
    s.x2 = s.mole_fracs[1];
    s.sigma1 = s.sigma[0];
    s.sigma2 = s.sigma[1];
    s.sigma12 = s.sigmaij[0][1];
    // Mass fractions of the pair, valid only once the loop above has completed m0. Masses 5.5 and
    // 10.1 give m0 = 15.6 and fractions of about 0.353 and 0.647.
    s.M1 = s.masses[0] / s.m0;
    s.M2 = s.masses[1] / s.m0;
    // A second loop, because each M needs the finished m0. The mean mass weights the masses by
    // mole fraction: 0.3 * 5.5 + 0.7 * 10.1 = 8.72.
    for (std::size_t i = 0; i < s.sigmaij.size(); ++i) {
        s.M.push_back(s.masses[i] / s.m0);
        // The design's rules allow fewer mole fractions than rows.
        if (i < s.mole_fracs.size()) s.mean_mass += s.mole_fracs[i] * s.masses[i];
    }
    return s;
}

// A model of K species: every matrix it has K x K, and a potential model
// one potential for every pair.
void check_model(const CollisionModel& model, std::size_t K) {
    const std::string count = std::to_string(K);
    // An empty matrix counts as square, since a model leaves out what it does not use; the
    // conditions below add what a given kind of model cannot do without.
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
        // square would let an empty matrix through, so emptiness is tested separately; a null
        // pointer for a single pair is refused too.
        bool every = square(model.potentials) && !model.potentials.empty();
        for (const auto& row : model.potentials)
            for (const auto& v : row) every = every && v != nullptr;
        require(every, "diameters: a potential model needs the " + count + " x " + count + " potentials of its pairs");
    }
}

}  // namespace

// Two kinds of refusal: an order that cannot size a vector raises std::length_error, one merely
// above the supported range goes through require. The first limit is 1073741823, for which 2N + 1
// is exactly INT32_MAX.
void check_order(int order, int largest) {
    // 2N + 1 must be a valid size; a negative N cannot size a vector.
    if (order < 0 || order > (INT32_MAX - 1) / 2) throw std::length_error("cannot create std::vector larger than max_size()");
    require(order <= largest, "N = " + std::to_string(order) + " exceeds the largest supported order, " +
                                  std::to_string(largest));
}

// Only the shapes are tested; the values pass into the derived fields as they are.
// check_accurate_inputs holds the tests of values that the accurate precision needs.
MixtureState mixture_state(std::vector<double> masses, std::vector<std::vector<double>> diameters,
                           std::vector<double> mole_fractions, double temperature, double pressure,
                           double boltzmann) {
    check_shapes(masses, diameters, mole_fractions);
    return derived(std::move(masses), std::move(diameters), std::move(mole_fractions), temperature, pressure,
                   boltzmann);
}

MixtureState solver_state(std::vector<double> masses, std::vector<std::vector<double>> diameters,
                          std::vector<double> mole_fractions, double temperature, double pressure,
                          double boltzmann, CollisionModel model) {
    // Exactly two here, so derived cannot meet surplus entries, and every later loop may index 0
    // and 1 freely.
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
    // Exact equality, as both entries describe the same pair and only (0, 1) is stored as sigma12;
    // a silent difference would drop one of the two values.
    require(diameters[0][1] == diameters[1][0], "diameters: the matrix must be symmetric, got " +
                                                    number(diameters[0][1]) + " and " + number(diameters[1][0]) +
                                                    " off the diagonal");
    require(positive(temperature), "temperature: must be positive and finite, got " + number(temperature));
    require(positive(pressure), "pressure: must be positive and finite, got " + number(pressure));
    // A subnormal k_B T keeps too few digits for every product built on it.
    require(boltzmann * temperature >= std::numeric_limits<double>::min(),
            "temperature: k_B T = " + number(boltzmann * temperature) + " J leaves the normal double range (below " +
                number(std::numeric_limits<double>::min() / boltzmann) + " K), got " + number(temperature));
    // Zero is accepted: it is the limit of infinite dilution, which the solvers reach by dividing
    // the vanishing row.
    for (double x : mole_fractions)
        require(std::isfinite(x) && x >= 0, "mole_fractions: must be finite and not negative, got " + number(x));
    // Four units in the last place of 1 (2^-50): the rounding of a computed 1 - x1.
    const double sum = mole_fractions[0] + mole_fractions[1];
    // The bound is about 8.9e-16, so rounded input such as 0.3333 and 0.6666 is refused and not
    // normalised.
    require(std::fabs(sum - 1.0) <= 0x1p-50, "mole_fractions: must sum to 1, got a sum of " + number(sum));
    check_model(model, 2);
    MixtureState s = derived(std::move(masses), std::move(diameters), std::move(mole_fractions), temperature,
                             pressure, boltzmann);
    // Attached last, since no derived field depends on the model.
    s.model = std::move(model);
    return s;
}

MixtureState multicomponent_state(std::vector<double> masses, std::vector<std::vector<double>> diameters,
                                  std::vector<double> mole_fractions, double temperature, double pressure,
                                  double boltzmann, CollisionModel model) {
    // The masses fix K, and every other argument is measured against them, which is why their
    // count is tested first.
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
    // Visits each pair once, with k < i. The row lengths were tested above, so both entries exist.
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
        require(std::isfinite(x) && x >= 0, "mole_fractions: must be finite and not negative, got " + number(x));
        sum += x;
    }
    // 2K units in the last place of 1: the rounding of a computed last
    // fraction 1 - sum of the others, and of this sum (2^-50 for K = 2, as
    // the binary solvers take it).
    require(std::fabs(sum - 1.0) <= std::ldexp(2.0 * static_cast<double>(K), -52),
            "mole_fractions: must sum to 1, got a sum of " + number(sum));
    check_model(model, K);

    MixtureState s = derived(std::move(masses), std::move(diameters), std::move(mole_fractions), temperature,
                             pressure, boltzmann);
    s.model = std::move(model);
    // These tests follow derived because they concern its results: valid inputs can still overflow
    // or vanish together. A pressure of 1e300 over a k_B T near 1e-23 gives infinity.
    require(positive(s.n), "pressure: the number density pressure / (temperature k_B) leaves the double range, got " +
                               number(s.n));
    // Each mass may be finite while the sum is not: two of 1e308 add up past the largest double,
    // about 1.8e308.
    require(std::isfinite(s.m0), "masses: their sum leaves the double range");
    // Masses of 1e-200 and 1e200 pass the tests above, yet their ratio of 1e-400 rounds to 0. Both
    // orders of a pair are tried, because only the lighter species' share underflows.
    for (std::size_t i = 0; i < K; ++i)
        for (std::size_t k = 0; k < K; ++k)
            require(k == i || positive(s.masses[i] / (s.masses[i] + s.masses[k])),
                    "masses: their ratios leave the double range");
    return s;
}

// The species with the largest mole fraction; the >= gives a tie to the later index, so 0.5 and
// 0.5 select species 1. With fractions that sum to 1 the largest is at least about 1/K, so the
// reference is not a vanishing species.
int reference_species(const MixtureState& s) {
    int r = 0;
    for (int i = 1; i < s.species(); ++i)
        if (s.x(i) >= s.x(r)) r = i;
    return r;
}

// Indices in ascending order. The comparison is strict: a fraction of exactly 2^-64, about
// 5.4e-20, is not vanishing, while 0 is.
std::vector<int> vanishing_species(const MixtureState& s) {
    constexpr double small = 0x1p-64;
    std::vector<int> out;
    for (int i = 0; i < s.species(); ++i)
        if (s.x(i) < small) out.push_back(i);
    return out;
}

// Covers the binary fields alone. The derived values are tested as well as the inputs, because a
// ratio or the number density can leave the double range by itself; mole fractions and diameters
// need only be finite here.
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
