#pragma once
// Viscora: one two-component mixture of rigid spheres at a given temperature
// and pressure, with the diffusion system of Sonine order N assembled on
// construction in the design precision.

#include <vector>

#include "mixture/design_powers.hpp"
#include "mixture/interrupt.hpp"
#include "mixture/state.hpp"

namespace viscora {

class Viscora {
public:
    // SI units: masses in kg, diameters in m, temperature in K, pressure in Pa.
    // Raises std::length_error for a negative N (or one whose 2N + 1 leaves
    // the int range) and std::invalid_argument for short or ragged input or
    // an N above max_order. `threads` = 0 uses every thread the process may.
    Viscora(std::vector<double> masses, std::vector<std::vector<double>> diameters,
            std::vector<double> mole_fractions, double temperature, double pressure, int order,
            const InterruptPoll& interrupt = {}, int threads = 0);
    // The design's fields below refer into the state, so a mixture stays
    // where it was built.
    Viscora(const Viscora&) = delete;
    Viscora& operator=(const Viscora&) = delete;

    const MixtureState state;
    const int N;

    // The design's fields, read-only views of the state.
    const std::vector<double>& mole_weights = state.masses;  // molecular masses, kg
    const std::vector<std::vector<double>>& sigmaij = state.sigmaij;
    const std::vector<double>& sigma = state.sigma;
    const std::vector<double>& mole_fracs = state.mole_fracs;
    const double& n = state.n;
    const double& T = state.T;
    const double& m0 = state.m0;
    const double& M1 = state.M1;
    const double& M2 = state.M2;
    const double& x1 = state.x1;
    const double& x2 = state.x2;
    const double& sigma1 = state.sigma1;
    const double& sigma2 = state.sigma2;
    const double& sigma12 = state.sigma12;

private:
    const DesignPowers powers_;  // built before the matrix that reads it

public:
    const std::vector<std::vector<double>> A_matrix;
    const std::vector<double> delta_vector;

    std::vector<std::vector<double>> get_A_matrix() const { return A_matrix; }
    std::vector<double> get_delta_vector() const { return delta_vector; }

    // Bracket coefficients; A' with the mixture's mass fractions.
    double A(int p, int q, int r, int l) const;
    double A_prime(int p, int q, int r, int l) const;
    double A_trippleprime(int p, int q, int r, int l) const;

    // Bracket integrals. Code 21 selects the species-2 form of H_ij and H_i,
    // any other code the species-1 form; H_simple takes species 1 or 2, any
    // other code the unlike pair. They never modify the mixture, so
    // concurrent calls are safe.
    double H_ij(int p, int q, int ij) const;
    double H_i(int p, int q, int ij) const;
    double H_simple(int p, int q, int i) const;

private:
    Viscora(MixtureState state, int order, const InterruptPoll& interrupt, int threads);
};

}  // namespace viscora
