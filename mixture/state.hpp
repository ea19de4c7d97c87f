#pragma once
// The state of one mixture, of two species or of K: its inputs and the
// doubles derived from them, which every system of the mixture starts from,
// and the molecular model of its pairs.

#include <cstddef>
#include <vector>

#include "mixture/constants.hpp"
#include "mixture/models.hpp"

namespace viscora {

// The largest order whose factor lists fit the products' capacity: the
// limit of the design precision.
inline constexpr int max_order = 82;
// The largest order of the accurate precision, which has no factor lists:
// its tables grow as N^2 and its assembly as N^3 (about 1 s at N = 200 on a
// few cores).
inline constexpr int accurate_max_order = 400;

// Refuses an order N that the system cannot be built for: std::length_error
// for a negative N (or one whose 2N + 1 leaves the int range),
// std::invalid_argument above `largest`.
void check_order(int order, int largest = max_order);

// The most species a state takes: the K-species systems grow as K^2 and
// their tables as K (K - 1) / 2 pairs.
inline constexpr int multicomponent_max_species = 64;

// The state of a mixture, which every system of it starts from: binary
// (the design's and the binary solvers') or of K species (the K-species
// systems). SI units throughout. The derived fields are computed once, in
// this order and with these operations, by the constructors below; a system
// reads them as the given doubles of its formulas. The solvers' states are
// square: one mass, one mole fraction and one row of K diameters per
// species.
//
// Two kinds of mass fraction appear. The mixture's M_i = m_i / m0 with
// m0 = sum_k m_k weight the order-0 (momentum) functions of the K-species
// diffusion basis; a pair (i, k) has its own M_i^(ik) = m_i / (m_i + m_k),
// which is what the pair's bracket sums read. For two species they are the
// same doubles, M1 and M2.
struct MixtureState {
    std::vector<double> masses;                // molecular masses in kg, one per species
    std::vector<std::vector<double>> sigmaij;  // collision diameters in m: row i, column j
    std::vector<double> sigma;                 // the diagonal of sigmaij
    std::vector<double> mole_fracs;
    double T = 0.0;        // K
    double boltzmann = BOLTZMANN;  // the k_B it was built with, J/K: of n and of every coefficient solved from it
    double n = 0.0;        // number density p / (T k_B), 1/m^3
    double m0 = 0.0;       // the sum of the masses of the diameter rows, in index order, kg
    std::vector<double> M;   // m_i / m0, one per diameter row
    double mean_mass = 0.0;  // sum_k x_k m_k over the diameter rows that have a mole fraction, kg
    // The binary doubles of the design's formulas, of species 1 and 2
    // (index 0 and 1).
    double M1 = 0.0;       // mass fractions m_i / m0
    double M2 = 0.0;
    double x1 = 0.0;       // mole fractions
    double x2 = 0.0;
    double sigma1 = 0.0;   // like-pair diameters, m
    double sigma2 = 0.0;
    double sigma12 = 0.0;  // the unlike pair, entry (0, 1) of sigmaij
    // Rigid spheres unless set, by pair (mixture/models.hpp); the diameters
    // are then the model's reference diameters. The design precision takes
    // rigid spheres only.
    CollisionModel model;

    // One species per diameter row: the mixture's species.
    int species() const { return static_cast<int>(sigmaij.size()); }
    double m1() const { return masses[0]; }
    double m2() const { return masses[1]; }
    double m(int i) const { return masses[static_cast<std::size_t>(i)]; }
    double x(int i) const { return mole_fracs[static_cast<std::size_t>(i)]; }
    double Mmix(int i) const { return M[static_cast<std::size_t>(i)]; }
    double diameter(int i, int k) const { return sigmaij[static_cast<std::size_t>(i)][static_cast<std::size_t>(k)]; }
};

// The state of the given inputs, its number density formed with `boltzmann`
// (the design's stored k_B by default). Raises std::invalid_argument naming
// the argument for fewer than two masses, mole fractions or diameter rows,
// more diameter rows than masses, or a diameter row shorter than its index
// + 1. Values are taken as given: a zero temperature gives an infinite
// density. These are the design's rules; solvers use solver_state or
// multicomponent_state.
MixtureState mixture_state(std::vector<double> masses, std::vector<std::vector<double>> diameters,
                           std::vector<double> mole_fractions, double temperature, double pressure,
                           double boltzmann = BOLTZMANN);

// The state of a binary mixture as the binary solvers take it, refusing
// with std::invalid_argument naming the argument: a count of masses, mole
// fractions or diameter rows (or entries of a row) other than two; masses,
// diameters, temperature or pressure not positive and finite; a mole
// fraction negative or not finite, or mole fractions whose sum is off 1 by
// more than a few units in the last place; a diameter matrix whose two
// off-diagonal entries differ; a model whose matrices are not 2 x 2 (named
// `diameters`). A zero mole fraction is accepted: the solvers give the
// limit of infinite dilution.
MixtureState solver_state(std::vector<double> masses, std::vector<std::vector<double>> diameters,
                          std::vector<double> mole_fractions, double temperature, double pressure,
                          double boltzmann, CollisionModel model = {});

// The state of a mixture of K >= 2 species as the K-species systems take
// it, the number density formed with `boltzmann`. Raises
// std::invalid_argument naming the argument for: fewer than two masses or
// more than multicomponent_max_species; mole fractions or diameter rows (or
// the entries of a row) whose count is not the number of masses; masses,
// diameters, temperature or pressure not positive and finite; a diameter
// matrix that is not symmetric; mole fractions negative, not finite, or
// summing to 1 with an error above 2K units in the last place of 1; a
// number density that is not finite; a model whose matrices are not K x K
// (named `diameters`). The model's parameters are taken as checked by its
// maker. For K = 2 every field is the double solver_state forms.
MixtureState multicomponent_state(std::vector<double> masses, std::vector<std::vector<double>> diameters,
                                  std::vector<double> mole_fractions, double temperature, double pressure,
                                  double boltzmann, CollisionModel model = {});

// The most abundant species (the last of equals): the reference species whose
// order-0 unknown the K-species diffusion system drops. A trace reference
// would make the Schur complement nearly singular along the common shift of
// the order-0 unknowns and cost about log10(1 / x_r) digits.
int reference_species(const MixtureState& state);

// The species whose mole fraction is below 2^-64 (0 included): their rows
// are divided by it, which at 0 is the limit of infinite dilution.
std::vector<int> vanishing_species(const MixtureState& state);

// Raises std::invalid_argument unless the masses, the temperature and the
// number density are positive and finite and the mole fractions and
// diameters finite: the multiple-precision systems take square roots and
// quotients of them that must be exact real numbers.
void check_accurate_inputs(const MixtureState& state);

}  // namespace viscora
