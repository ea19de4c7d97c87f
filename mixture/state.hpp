#pragma once
// The state of one two-component mixture: its inputs and the doubles derived
// from them, which every system of the mixture starts from, and the
// molecular model of its pairs.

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

// SI units throughout. The derived fields are computed once, in this order
// and with these operations, by mixture_state(); a system reads them as the
// given doubles of its formulas.
struct MixtureState {
    std::vector<double> masses;                // molecular masses in kg, one per species
    std::vector<std::vector<double>> sigmaij;  // collision diameters in m: row i, column j
    std::vector<double> sigma;                 // the diagonal of sigmaij
    std::vector<double> mole_fracs;
    double T = 0.0;        // K
    double boltzmann = BOLTZMANN;  // the k_B it was built with, J/K: of n and of every coefficient solved from it
    double n = 0.0;        // number density p / (T k_B), 1/m^3
    double m0 = 0.0;       // the sum of the masses of the diameter rows, kg
    double M1 = 0.0;       // mass fractions m_i / m0
    double M2 = 0.0;
    double x1 = 0.0;       // mole fractions
    double x2 = 0.0;
    double sigma1 = 0.0;   // like-pair diameters, m
    double sigma2 = 0.0;
    double sigma12 = 0.0;  // the unlike pair, entry (0, 1) of sigmaij
    // Rigid spheres unless set; the diameters are then the model's reference
    // diameters. The design precision takes rigid spheres only.
    CollisionModel model;

    double m1() const { return masses[0]; }
    double m2() const { return masses[1]; }
};

// The state of the given inputs, its number density formed with `boltzmann`
// (the design's stored k_B by default). Raises std::invalid_argument naming
// the argument for fewer than two masses, mole fractions or diameter rows,
// more diameter rows than masses, or a diameter row shorter than its index
// + 1. Values are taken as given: a zero temperature gives an infinite
// density. These are the design's rules; solvers use solver_state.
MixtureState mixture_state(std::vector<double> masses, std::vector<std::vector<double>> diameters,
                           std::vector<double> mole_fractions, double temperature, double pressure,
                           double boltzmann = BOLTZMANN);

// The state of a binary mixture as the solvers take it, refusing with
// std::invalid_argument naming the argument: a count of masses, mole
// fractions or diameter rows (or entries of a row) other than two; masses,
// diameters, temperature or pressure not positive and finite; a mole
// fraction negative or not finite, or mole fractions whose sum is off 1 by
// more than a few units in the last place; a diameter matrix whose two
// off-diagonal entries differ. A zero mole fraction is accepted: the solvers
// give the limit of infinite dilution.
MixtureState solver_state(std::vector<double> masses, std::vector<std::vector<double>> diameters,
                          std::vector<double> mole_fractions, double temperature, double pressure,
                          double boltzmann);

// Raises std::invalid_argument unless the masses, the temperature and the
// number density are positive and finite and the mole fractions and
// diameters finite: the multiple-precision systems take square roots and
// quotients of them that must be exact real numbers.
void check_accurate_inputs(const MixtureState& state);

}  // namespace viscora
