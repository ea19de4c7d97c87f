#pragma once
// The classical deflection angle chi(b, E) of a collision in a central
// potential, at impact parameter b and relative kinetic energy E (the
// potential's units), with full relative precision near grazing (chi -> 0)
// and head-on (chi -> pi) incidence, and orbiting handled explicitly.
//
// With r_m the distance of closest approach, u = r_m / r = cos t and
// beta = b / r_m, the radial integral is, over t in [0, pi/2],
//
//   theta_0 = pi/2 - chi/2 = integral of beta sin t / S dt,
//   chi/2               = integral of W / (S (S + beta sin t)) dt,
//
// with W(t) = (V(r_m) - V(r_m / cos t)) / E and S^2 = beta^2 sin^2 t + W.
// The substitution removes the turning point's inverse square root (S ~ t
// as t -> 0), W is the potential's drop (no cancellation near t = 0), and the
// second form is the first subtracted from pi/2 = integral of 1 dt in
// closed form: each part is found from its own integral where it is small,
// so sin(chi/2) and cos(chi/2) both keep their relative precision.
//
// Orbiting. Where g(r) = r^3 V'(r) / 2 is positive, the effective potential
// V + E b^2 / r^2 has a barrier at the outer root r_2 of g(r) = E b^2. Below
// the critical energy E_c = V + r V'/2 at the peak of g, an impact parameter
// b_o exists at which the barrier top equals E: the particle circles r_o and
// chi -> -infinity logarithmically as b -> b_o. For b < b_o the turning
// point lies inside the barrier, where the integrand has an interior
// near-singularity: the t range is split there, so that it sits at the ends
// of two tanh-sinh rules.

#include "mixture/potential.hpp"

namespace viscora::deflection {

using potential::Potential;

// Where g(r) = r^3 V'(r) / 2 peaks: the critical energy of orbiting. A purely
// repulsive potential has none (g <= 0): energy = 0, peak_g = 0.
struct Orbiting {
    double peak_r;
    double peak_g;
    double energy;  // E_c = V(peak_r) + peak_r V'(peak_r) / 2
};
Orbiting orbiting(const Potential& potential);

// For 0 < E < E_c: the orbiting impact parameter and the orbit's radius.
struct Orbit {
    double b;
    double r;
};
Orbit orbit(const Potential& potential, const Orbiting& critical, double E);

struct Angle {
    double half;        // chi / 2
    double complement;  // theta_0 = pi/2 - chi/2
};

struct AngleOptions {
    double tolerance = 1e-9;  // between tanh-sinh levels; the error is about its square
    int max_level = 9;
};

// b >= 0, E > 0.
Angle deflection(const Potential& potential, const Orbiting& critical, double b, double E,
                 const AngleOptions& options = {});

// The distance of closest approach (the largest root of 1 - b^2/r^2 - V/E, or
// the inner one where b is below the orbiting impact parameter).
double closest_approach(const Potential& potential, const Orbiting& critical, double b, double E);

}  // namespace viscora::deflection
