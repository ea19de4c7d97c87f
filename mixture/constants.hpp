#pragma once
// The physical constants of the diffusion system, as its formulas store them.
//
// Every value is the double these expressions give; the literals beside them
// are the ones the system has always been written with, and the checks below
// hold the two together, so that no entry can move by a bit.

namespace viscora {

// Boltzmann's constant in J/K, the CODATA 2014 value.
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
