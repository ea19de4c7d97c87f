// Rigid-sphere collision integrals and the three bracket integrals, in the
// design precision.
//
// The species-2 forms work on exchanged local copies of the mass fractions,
// so the state is never written and calls may run concurrently.
#include "mixture/integrals.hpp"

#include <algorithm>  // std::min
#include <cmath>      // std::pow, std::sqrt, std::fabs
#include <utility>    // std::swap

#include "coefficients/arguments.hpp"
#include "mixture/constants.hpp"

namespace viscora {

namespace {

// f_l = 1/2 for odd l and l / (2(l+1)) for even l, the factor of the
// rigid-sphere Omega(l, r). The even form is written as the system has always
// evaluated it: the shorter l / (2(l+1)) is the same real number but a
// different double at l = 2, 6, 18, 26, 62, 170, ...
double f_l(int l) { return l % 2 != 0 ? 0.5 : 0.25 * (2 - (1.0 / (l + 1) + 1.0 / (l + 1))); }

// Unlike-pair scale: (sigma12^2 / 2) sqrt(2 pi k_B T / reduced mass).
double z12(const MixtureState& s, double M1, double M2) {
    return (s.sigma12 * s.sigma12 * 0.5) * std::sqrt(TWO_PI_BOLTZMANN * s.T / ((s.m0 * M1) * M2));
}

// Like-pair scale of species k (1 or 2): sigma_k^2 sqrt(pi k_B T / m_k).
double z_species(const MixtureState& s, int k) {
    const auto i = static_cast<std::size_t>(k - 1);
    return (s.sigma[i] * s.sigma[i]) * std::sqrt(PI_BOLTZMANN * s.T / s.masses[i]);
}

}  // namespace

Orders orders(const IntegralCall& c) {
    const int smaller = std::min(c.p, c.q);
    // H_ij and H_i are 0 for a negative index, H_simple for one below 1.
    if (smaller < (c.kind == Integral::H_simple ? 1 : 0)) return {1, 1, 0};
    check_coefficient_arguments({c.p, c.q});
    if (c.kind == Integral::H_simple) return {2, 2, smaller + 1};
    return {1, 1, smaller + 1};
}

void integral_terms(const MixtureState& s, const DesignPowers& powers, const IntegralCall& c, int l,
                    IntegralWorkspace& workspace, std::vector<double>& out, std::vector<double>* errors) {
    const int p = c.p, q = c.q;
    double m1 = s.M1, m2 = s.M2;
    if (c.kind != Integral::H_simple && c.code == 21) std::swap(m1, m2);
    const bool like_pair = c.kind == Integral::H_simple && (c.code == 1 || c.code == 2);
    const double z = like_pair ? z_species(s, c.code) : z12(s, m1, m2);
    const double half_power = c.kind == Integral::H_simple ? std::pow(0.5, static_cast<double>(p + q + 1)) : 1.0;
    const kernel::MassPowers& mass = c.code == 21 ? powers.species2 : powers.species1;

    // Every coefficient of this l goes through one batch, so that the kernel
    // sees a long stream of independent terms; each is then summed alone.
    kernel::TermBatch& batch = workspace.batch;
    std::vector<std::size_t>& bounds = workspace.bounds;
    batch.clear();
    bounds.clear();
    for (int r = l; r <= p + q + 2 - l; ++r) {
        bounds.push_back(batch.count());
        switch (c.kind) {
            case Integral::H_ij: kernel::a_terms(p, q, r, l, batch); break;
            case Integral::H_i: kernel::a_prime_terms(p, q, r, l, mass, batch); break;
            case Integral::H_simple: kernel::a_trippleprime_terms(p, q, r, l, batch); break;
        }
    }
    bounds.push_back(batch.count());
    batch.finish();

    double fact = 1.0;  // (r + 1)!, the ascending double product 1 * 2 * ... * (r + 1)
    for (int k = 1; k <= l; ++k) fact *= k;
    const double f = f_l(l);
    std::size_t k = 0;
    for (int r = l; r <= p + q + 2 - l; ++r, ++k) {
        fact *= r + 1;
        // Multiplication commutes exactly, so the order of f and fact is
        // free; what the value depends on is that they meet before z does.
        const double omega = (f * fact) * z;
        const double coefficient = batch.sum(bounds[k], bounds[k + 1]);
        const double scale = omega * (c.kind == Integral::H_simple ? half_power : 1.0);
        out.push_back(omega * (c.kind == Integral::H_simple ? half_power * coefficient : coefficient));
        if (errors != nullptr) {
            // Each term is a product of at most 8 (p + q + 4) factors after
            // cancellation, each rounding once, and the sum adds one rounding
            // per term: the coefficient is off by at most
            // (8 (p + q + 4) + terms) u sum |term|. Summing the magnitudes
            // reads the values already there and changes no bit of them.
            double magnitude = 0.0;
            for (std::size_t t = bounds[k]; t < bounds[k + 1]; ++t) magnitude += std::fabs(batch.values[t]);
            const double roundings = 8.0 * (p + q + 4) + static_cast<double>(bounds[k + 1] - bounds[k]) + 4;
            errors->push_back(std::fabs(scale) * magnitude * roundings * 0x1p-53);
        }
    }
}

double integral_error(const MixtureState& s, const IntegralCall& c, const std::vector<double>& terms,
                      const std::vector<double>& errors) {
    const Orders o = orders(c);
    if (o.first > o.last) return 0.0;
    double sum = 0.0, magnitude = 0.0;
    for (std::size_t k = 0; k < terms.size(); ++k) {
        sum += errors[k];
        magnitude += std::fabs(terms[k]);
    }
    // The sum over (l, r) and the prefactor add their own roundings.
    const double bound = sum + magnitude * (static_cast<double>(terms.size()) + 8) * 0x1p-53;
    if (c.kind != Integral::H_ij) return bound * 8;
    double m1 = s.M1, m2 = s.M2;
    if (c.code == 21) std::swap(m1, m2);
    return bound * ((std::pow(m2, c.p + 0.5) * 8) * std::pow(m1, c.q + 0.5));
}

double integral_value(const MixtureState& s, const IntegralCall& c, const std::vector<double>& terms) {
    const Orders o = orders(c);
    if (o.first > o.last) return 0.0;  // an empty sum, whatever the prefactor
    double sum = 0.0;
    for (double t : terms) sum = t + sum;
    if (c.kind != Integral::H_ij) return sum * 8;
    double m1 = s.M1, m2 = s.M2;
    if (c.code == 21) std::swap(m1, m2);
    return sum * ((std::pow(m2, c.p + 0.5) * 8) * std::pow(m1, c.q + 0.5));
}

double integral(const MixtureState& s, const DesignPowers& powers, const IntegralCall& c,
                IntegralWorkspace& workspace) {
    std::vector<double> terms;
    const Orders o = orders(c);
    for (int l = o.first; l <= o.last; l += o.step) integral_terms(s, powers, c, l, workspace, terms);
    return integral_value(s, c, terms);
}

}  // namespace viscora
