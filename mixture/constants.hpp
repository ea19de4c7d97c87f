#pragma once
// The physical constants.
//
// The design precision keeps the constants its formulas were written with:
// every value below but BOLTZMANN_SI is the double these expressions give,
// the literals beside them are the ones the system has always been written
// with, and the checks hold the two together, so that no entry can move by a
// bit. The accurate precision uses the exact SI value of k_B and pi itself,
// in multiple precision.

namespace viscora {

// Boltzmann's constant in J/K, exact in the SI since 2019; the double
// nearest to it is what the accurate precision's double formulas (the number
// density, the coefficients from the solution) take.
inline constexpr double BOLTZMANN_SI = 1.380649e-23;

// Boltzmann's constant in J/K as the design stores it, the CODATA 2014 value.
inline constexpr double BOLTZMANN = 1.38064852e-23;
// pi to eleven decimals: the system's products with k_B are formed with it,
// not with the full-precision pi (which would give 4.3374352476216204e-23
// for pi k_B).
inline constexpr double STORED_PI = 3.14159265359;

inline constexpr double TWO_BOLTZMANN = 2 * BOLTZMANN;
inline constexpr double PI_BOLTZMANN = STORED_PI * BOLTZMANN;
inline constexpr double TWO_PI_BOLTZMANN = 2 * PI_BOLTZMANN;

static_assert(TWO_BOLTZMANN == 2.76129704e-23);
static_assert(PI_BOLTZMANN == 4.337435247621906e-23);
static_assert(TWO_PI_BOLTZMANN == 8.674870495243812e-23);

}  // namespace viscora
