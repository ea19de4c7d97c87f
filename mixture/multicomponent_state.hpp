#pragma once
// The state of a mixture of K >= 2 species, as the accurate
// multicomponent systems take it: the inputs and the doubles derived from
// them, which every entry's formula takes as given.
//
// Two kinds of mass fraction appear. The mixture's M_i = m_i / m0 with
// m0 = sum_k m_k weight the order-0 (momentum) functions of the diffusion
// basis; a pair (i, k) has its own M_i^(ik) = m_i / (m_i + m_k), which is
// what the pair's bracket sums read. For K = 2 the two coincide bit for bit
// with the binary state's M1, M2 and m0.

#include <cstddef>
#include <memory>
#include <vector>

#include "mixture/constants.hpp"
#include "mixture/models.hpp"

namespace viscora {

// The most species a state takes: the systems grow as K^2 and their tables
// as K (K - 1) / 2 pairs.
inline constexpr int multicomponent_max_species = 64;

struct MulticomponentState {
    std::vector<double> masses;                 // kg, one per species
    std::vector<std::vector<double>> sigma;     // collision diameters, m: K x K, symmetric
    std::vector<double> mole_fracs;             // K, non-negative, summing to 1
    double T = 0.0;   // K
    double boltzmann = BOLTZMANN_SI;  // the k_B it was built with, J/K: of n and of every coefficient solved from it
    double n = 0.0;   // number density p / (k_B T), 1/m^3
    double m0 = 0.0;  // sum of the masses, in index order, kg
    std::vector<double> M;     // m_i / m0
    double mean_mass = 0.0;    // sum_k x_k m_k, kg
    CollisionModel model;  // K x K, rigid spheres unless given

    int species() const { return static_cast<int>(masses.size()); }
    std::size_t size() const { return masses.size(); }
    double x(int i) const { return mole_fracs[static_cast<std::size_t>(i)]; }
    double m(int i) const { return masses[static_cast<std::size_t>(i)]; }
    double Mmix(int i) const { return M[static_cast<std::size_t>(i)]; }
    double diameter(int i, int k) const { return sigma[static_cast<std::size_t>(i)][static_cast<std::size_t>(k)]; }
};

// The state of the given inputs, with the number density formed with
// `boltzmann`. Raises std::invalid_argument naming the argument for: fewer
// than two masses or more than multicomponent_max_species; mole fractions or diameter rows (or the entries of a row)
// whose count is not the number of masses; masses, diameters, temperature or
// pressure not positive and finite; a diameter matrix that is not symmetric;
// mole fractions negative, not finite, or summing to 1 with an error above
// 2K units in the last place of 1; a number density that is not finite; a
// model whose matrices are not K x K (named `diameters`). The model's
// parameters are taken as checked by its maker.
MulticomponentState multicomponent_state(std::vector<double> masses, std::vector<std::vector<double>> diameters,
                                         std::vector<double> mole_fractions, double temperature, double pressure,
                                         double boltzmann, CollisionModel model = {});

// The most abundant species (the last of equals): the reference species whose
// order-0 unknown the diffusion system drops. A trace reference would make the
// Schur complement nearly singular along the common shift of the order-0
// unknowns and cost about log10(1 / x_r) digits.
int reference_species(const MulticomponentState& state);

// The species whose mole fraction is below 2^-64 (0 included): their rows
// are divided by it, which at 0 is the limit of infinite dilution.
std::vector<int> vanishing_species(const MulticomponentState& state);

}  // namespace viscora
