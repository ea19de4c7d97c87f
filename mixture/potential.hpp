#pragma once
// Central pair potentials V(r) for the classical collision of two molecules:
// the Lennard-Jones 12-6 potential, an inverse power and a tabulated curve.
//
// The deflection needs, besides V and dV/dr, the drop V(r) - V(r + h) with
// full relative precision when h << r: near the turning point the radial
// integrand is a difference of nearly equal potential values, and forming it
// as value(r) - value(r + h) would leave only |V| eps / |drop| of it. Each
// potential therefore forms the drop from its own closed form.
//
// Units are the caller's (one length, one energy); V(infinity) = 0.

#include <variant>
#include <vector>

namespace viscora::potential {

// V(r) = 4 epsilon ((sigma/r)^12 - (sigma/r)^6); epsilon, sigma > 0.
struct LennardJones {
    double epsilon;
    double sigma;
};

// The Lorentz–Berthelot rule for an unlike pair: sigma_ij = (sigma_i +
// sigma_j)/2, epsilon_ij = sqrt(epsilon_i epsilon_j).
LennardJones lorentz_berthelot(const LennardJones& i, const LennardJones& j);

// V(r) = kappa r^-n; kappa > 0, n > 1 (the force is n kappa r^-(n+1)).
struct InversePower {
    double kappa;
    double n;
};

// A tabulated curve V(r_k), interpolated by a cubic spline in ln r (C2 inside
// the table) of ln V where every V_k > 0 (then a sampled power law is
// reproduced exactly), else of V; continued beyond the table by powers that
// match the curve's value and logarithmic slope at the ends (C1 there):
//  - inside r_0, the repulsive power V = A r^-n, n = -d ln V / d ln r > 0 at r_0;
//  - outside r_last, the tail's leading power V = C r^-m, m = -d ln|V| / d ln r
//    > 0 at r_last (C < 0 for an attractive tail).
// The end slopes are those of the cubic through the four end knots (of ln|V|
// where those four share a sign), and the spline is clamped to them. Inside,
// a spline of V misses a smooth curve by about (5/384) h^4 |d^4V/dx^4| for
// the knot spacing h in ln r, i.e. (n h)^4 / 77 relative on a wall r^-n.
struct Tabulated {
    std::vector<double> x;               // ln r_k
    std::vector<double> c0, c1, c2, c3;  // segment k: sum_i c_i (ln r - x_k)^i
    bool logarithmic;                    // the spline is of ln V
    double inner_coefficient, inner_power;
    double outer_coefficient, outer_power;
};

// Validates the table: at least 4 knots, 0 < r strictly increasing, V finite,
// repulsive at r_0 (V > 0, decreasing) and decaying at r_last (V != 0 and
// |V| decreasing). Throws std::invalid_argument naming what is wrong.
Tabulated tabulate(const std::vector<double>& r, const std::vector<double>& V);

using Potential = std::variant<LennardJones, InversePower, Tabulated>;

double value(const Potential& potential, double r);
double slope(const Potential& potential, double r);  // dV/dr
// V(r) - V(r + h) for r > 0, h >= 0; h = +infinity gives V(r).
double drop(const Potential& potential, double r, double h);

// A length over which the potential acts (sigma, or the unit length of an
// inverse power and the first knot of a table): the scale that starts root
// searches.
double length_scale(const Potential& potential);

}  // namespace viscora::potential
