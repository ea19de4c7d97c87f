#pragma once
// Viscora: one two-component mixture of rigid spheres at a given temperature
// and pressure, with the diffusion system of Sonine order N assembled on
// construction.

#include <functional>
#include <vector>

#include "coefficients/kernel.hpp"

namespace viscora {

inline constexpr double BOLTZMANN = 1.38064852e-23;  // J/K

// The largest order whose factor lists fit the products' capacity.
inline constexpr int max_order = 82;

// Refuses an order N that the system cannot be built for: std::length_error
// for a negative N (or one whose 2N + 1 leaves the int range),
// std::invalid_argument above max_order.
void check_order(int order);

// Thrown out of a construction whose interrupt poll asked it to stop.
struct Interrupted {};

// Asked now and then during assembly, on the constructing thread; returning
// true abandons the construction with Interrupted.
using InterruptPoll = std::function<bool()>;

class Viscora {
public:
    // SI units: masses in kg, diameters in m, temperature in K, pressure in Pa.
    // Raises std::length_error for a negative N (or one whose 2N + 1 leaves
    // the int range) and std::invalid_argument for short or ragged input or
    // an N above max_order.
    Viscora(std::vector<double> masses, std::vector<std::vector<double>> diameters,
            std::vector<double> mole_fractions, double temperature, double pressure, int order,
            const InterruptPoll& interrupt = {}, int threads = 0);

    std::vector<double> mole_weights;
    std::vector<std::vector<double>> sigmaij;
    std::vector<double> sigma;
    std::vector<double> mole_fracs;
    int N = 0;
    double n = 0.0;
    double T = 0.0;
    double m0 = 0.0;
    double M1 = 0.0;
    double M2 = 0.0;
    double x1 = 0.0;
    double x2 = 0.0;
    double sigma1 = 0.0;
    double sigma2 = 0.0;
    double sigma12 = 0.0;
    std::vector<std::vector<double>> A_matrix;
    std::vector<double> delta_vector;

    std::vector<std::vector<double>> get_A_matrix() const { return A_matrix; }
    std::vector<double> get_delta_vector() const { return delta_vector; }

    // Bracket coefficients (coefficients/).
    double A(int p, int q, int r, int l) const;
    double A_prime(int p, int q, int r, int l) const;
    double A_trippleprime(int p, int q, int r, int l) const;

    // Bracket integrals (mixture/integrals.cpp). Code 21 selects the
    // species-2 form of H_ij and H_i, any other code the species-1 form;
    // H_simple takes species 1 or 2, any other code the unlike pair.
    // They never modify the mixture, so concurrent calls are safe.
    double H_ij(int p, int q, int ij) const;
    double H_i(int p, int q, int ij) const;
    double H_simple(int p, int q, int i) const;

    // A bracket integral as the assembly sees it: the sum over l and r of
    // its terms omega(l, r) * coefficient(p, q, r, l), taken in ascending
    // (l, r) order, times a prefactor. The terms of one l do not depend on
    // the others, so large integrals can be shared out among threads by l;
    // only the final sum runs in order.
    enum class Integral { cross, like, pure };  // H_ij, H_i, H_simple
    struct IntegralCall {
        Integral kind;
        int p, q, code;
    };
    // The orders l the sum visits: first, first + step, ... <= last
    // (none when the integral is 0 without a term).
    struct Orders {
        int first, step, last;
    };
    Orders orders(const IntegralCall& call) const;
    // Appends the terms of order l, for r = l .. p + q + 2 - l.
    void integral_terms(const IntegralCall& call, int l, std::vector<double>& out) const;
    // The integral from all its terms, in (l, r) order.
    double integral_value(const IntegralCall& call, const std::vector<double>& terms) const;
    double integral(const IntegralCall& call) const;

private:
    // Powers of the mass fractions for A', in the species-1 and the
    // exchanged species-2 order.
    kernel::MassPowers powers_12, powers_21;
    void assemble(const InterruptPoll& interrupt, int threads);
};

}  // namespace viscora
