#pragma once
// The collision integrals of one pair of molecules in separable form,
//
//   Omega(l, r) = Z f_l (a)_r,   (a)_r = a (a+1) ... (a+r-1),
//
// as exact rationals: Z is the pair's scale (taken out of every bracket sum),
// a its speed exponent, f_l = (1/2) <1 - x^l> and y_m = (1/2) <(1 - x)^m> its
// angular factors, averages over the distribution of x = cos chi. The two
// families are binomial transforms of each other,
// f_l = sum_{m=1}^{l} (-1)^(m+1) C(l, m) y_m. The bracket sums of both
// accurate systems are written in a, f_l and y_m alone, so that a model is
// this value and its scale.
//
// Rigid spheres: a = 2, isotropic scattering, f_l = 1/2 for odd l and
// l / (2(l+1)) for even l, y_m = 2^(m-1) / (m+1).
// Variable soft spheres (b = d cos^alpha(chi/2), total cross section
// proportional to g^(1 - 2 omega)): a = 5/2 - omega and, with
// J_0 = 1/alpha, J_l = (1 - l J_(l-1)) / (l + alpha),
// f_l = (1 - alpha J_l) / 2, y_m = 2^(m-1) m! / (alpha+1)_m. alpha = 1 is the
// variable hard sphere (isotropic, the rigid-sphere angles) and omega = 1/2
// rigid spheres.
// Inverse-power-law pairs (force K r^-nu): a = 2 - 2/(nu-1), and f_l, y_m
// the transcendental angular integrals of coefficients/inverse_power.hpp,
// held as the exact dyadic rationals of their multiple-precision values with
// a bound on their relative error (input_error), which every bracket sum adds
// to its own bound.

#include <gmpxx.h>

#include <vector>

#include "arith/real.hpp"

namespace viscora::accurate {

struct PairIntegrals {
    mpq_class a;               // the speed exponent
    std::vector<mpq_class> f;  // f_l, l = 0 .. top (f_0 = 0)
    std::vector<mpq_class> y;  // y_m, m = 0 .. top (y_0 = 1/2)
    // A bound on |f~ - f| / f and |y~ - y| / y of every factor above; zero
    // for the exact rationals of rigid, hard and soft spheres.
    Bound input_error;

    int top() const { return static_cast<int>(f.size()) - 1; }
    bool exact() const { return input_error.zero(); }
    bool operator==(const PairIntegrals& o) const {
        return a == o.a && f == o.f && y == o.y && input_error.zero() == o.input_error.zero() &&
               (input_error.zero() || input_error.ceil_log2() == o.input_error.ceil_log2());
    }
};

PairIntegrals rigid_sphere_integrals(int top);
// omega and alpha taken as the exact rationals their doubles are; the caller
// keeps a = 5/2 - omega > 0 and alpha > 0.
PairIntegrals soft_sphere_integrals(double omega, double alpha, int top);

// (x)_k = x (x+1) ... (x+k-1), (x)_0 = 1.
mpq_class rising(const mpq_class& x, int k);

// The three pairs of a binary mixture: species 1 with itself, species 2 with
// itself, and the unlike pair.
struct MixtureIntegrals {
    PairIntegrals like1, like2, unlike;
    bool operator==(const MixtureIntegrals& o) const {
        return like1 == o.like1 && like2 == o.like2 && unlike == o.unlike;
    }
};

MixtureIntegrals rigid_sphere_mixture(int top);

}  // namespace viscora::accurate
