// Rigid-sphere collision integrals and the three bracket integrals.
//
// The species-2 forms work on exchanged local copies of the mass fractions,
// so the mixture is never written and calls may run concurrently.
#include <algorithm>  // std::min
#include <cmath>      // std::pow, std::sqrt
#include <utility>    // std::swap
#include <vector>

#include "coefficients/arguments.hpp"
#include "coefficients/coefficients.hpp"
#include "mixture/viscora.hpp"

namespace viscora {

namespace {

// pi k_B and 2 pi k_B, formed with pi = 3.14159265359 and kept as stored.
constexpr double pi_boltzmann = 4.337435247621906e-23;
constexpr double two_pi_boltzmann = 8.674870495243812e-23;

double f_l(int l) { return l % 2 != 0 ? 0.5 : 0.25 * (2 - (1.0 / (l + 1) + 1.0 / (l + 1))); }

// Unlike-pair scale: (sigma12^2 / 2) sqrt(2 pi k_B T / reduced mass).
double z12(const Viscora& mix, double M1, double M2) {
    return (mix.sigma12 * mix.sigma12 * 0.5) * std::sqrt(two_pi_boltzmann * mix.T / ((mix.m0 * M1) * M2));
}

// Like-pair scale of species k (1 or 2): sigma_k^2 sqrt(pi k_B T / m_k).
double z_species(const Viscora& mix, int k) {
    const auto i = static_cast<std::size_t>(k - 1);
    return (mix.sigma[i] * mix.sigma[i]) * std::sqrt(pi_boltzmann * mix.T / mix.mole_weights[i]);
}

}  // namespace

Viscora::Orders Viscora::orders(const IntegralCall& c) const {
    const int smaller = std::min(c.p, c.q);
    // H_ij and H_i are 0 for a negative index, H_simple for one below 1.
    if (smaller < (c.kind == Integral::pure ? 1 : 0)) return {1, 1, 0};
    check_coefficient_arguments({c.p, c.q});
    if (c.kind == Integral::pure) return {2, 2, smaller + 1};
    return {1, 1, smaller + 1};
}

void Viscora::integral_terms(const IntegralCall& c, int l, std::vector<double>& out) const {
    const int p = c.p, q = c.q;
    double m1 = M1, m2 = M2;
    if (c.kind != Integral::pure && c.code == 21) std::swap(m1, m2);
    const bool like_pair = c.kind == Integral::pure && (c.code == 1 || c.code == 2);
    const double z = like_pair ? z_species(*this, c.code) : z12(*this, m1, m2);
    const double half_power = c.kind == Integral::pure ? std::pow(0.5, static_cast<double>(p + q + 1)) : 1.0;
    const kernel::MassPowers& powers = c.code == 21 ? powers_21 : powers_12;

    // Every coefficient of this l goes through one batch, so that the kernel
    // sees a long stream of independent terms; each is then summed alone.
    kernel::TermBatch& batch = kernel::thread_batch();
    thread_local std::vector<std::size_t> bounds;
    bounds.clear();
    for (int r = l; r <= p + q + 2 - l; ++r) {
        bounds.push_back(batch.count());
        switch (c.kind) {
            case Integral::cross: kernel::a_terms(p, q, r, l, batch); break;
            case Integral::like: kernel::a_prime_terms(p, q, r, l, powers, batch); break;
            case Integral::pure: kernel::a_trippleprime_terms(p, q, r, l, batch); break;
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
        const double omega = like_pair ? (f * fact) * z : (fact * f) * z;
        const double coefficient = batch.sum(bounds[k], bounds[k + 1]);
        out.push_back(omega * (c.kind == Integral::pure ? half_power * coefficient : coefficient));
    }
}

double Viscora::integral_value(const IntegralCall& c, const std::vector<double>& terms) const {
    const Orders o = orders(c);
    if (o.first > o.last) return 0.0;  // an empty sum, whatever the prefactor
    double sum = 0.0;
    for (double t : terms) sum = t + sum;
    if (c.kind != Integral::cross) return sum * 8;
    double m1 = M1, m2 = M2;
    if (c.code == 21) std::swap(m1, m2);
    return sum * ((std::pow(m2, c.p + 0.5) * 8) * std::pow(m1, c.q + 0.5));
}

double Viscora::integral(const IntegralCall& c) const {
    std::vector<double> terms;
    const Orders o = orders(c);
    for (int l = o.first; l <= o.last; l += o.step) integral_terms(c, l, terms);
    return integral_value(c, terms);
}

double Viscora::H_ij(int p, int q, int ij) const { return integral({Integral::cross, p, q, ij}); }
double Viscora::H_i(int p, int q, int ij) const { return integral({Integral::like, p, q, ij}); }
double Viscora::H_simple(int p, int q, int i) const { return integral({Integral::pure, p, q, i}); }

}  // namespace viscora
