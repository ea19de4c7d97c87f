// Rigid-sphere collision integrals and the three bracket integrals.
//
// The species-2 forms work on exchanged local copies of the mass fractions,
// so the mixture is never written and calls may run concurrently.
#include <algorithm>  // std::min, std::max
#include <cmath>      // std::pow, std::sqrt
#include <utility>    // std::swap
#include <vector>

#include "coefficients/coefficients.hpp"
#include "coefficients/term.hpp"
#include "mixture/viscora.hpp"

namespace viscora {

namespace {

// pi k_B and 2 pi k_B, formed with pi = 3.14159265359 and kept as stored.
constexpr double pi_boltzmann = 4.337435247621906e-23;
constexpr double two_pi_boltzmann = 8.674870495243812e-23;

double f_l(int l) { return l % 2 != 0 ? 0.5 : 0.25 * (2 - (1.0 / (l + 1) + 1.0 / (l + 1))); }

// (r + 1)! for r = 0 .. r_max, each the ascending double product 1 * 2 * ... * (r + 1).
std::vector<double> factorials_from_one(int r_max) {
    std::vector<double> table(static_cast<std::size_t>(r_max) + 1);
    double value = 1.0;
    for (int r = 0; r <= r_max; ++r) {
        value *= r + 1;
        table[static_cast<std::size_t>(r)] = value;
    }
    return table;
}

// Unlike-pair scale: (sigma12^2 / 2) sqrt(2 pi k_B T / reduced mass).
double z12(const Viscora& mix, double M1, double M2) {
    return (mix.sigma12 * mix.sigma12 * 0.5) * std::sqrt(two_pi_boltzmann * mix.T / ((mix.m0 * M1) * M2));
}

// Like-pair scale of species k (1 or 2): sigma_k^2 sqrt(pi k_B T / m_k).
double z_species(const Viscora& mix, int k) {
    const auto i = static_cast<std::size_t>(k - 1);
    return (mix.sigma[i] * mix.sigma[i]) * std::sqrt(pi_boltzmann * mix.T / mix.mole_weights[i]);
}

// Loops l = 1 .. min(p, q) + 1 (step `l_step`, from `l_first`), r = l .. p + q + 2 - l
// and sums term(l, r) as term + sum.
template <class TermFn>
double double_sum(int p, int q, int l_first, int l_step, TermFn term) {
    check_coefficient_arguments({p, q});
    const std::vector<double> fact = factorials_from_one(p + q + 1);
    double sum = 0.0;
    for (int l = l_first; l <= std::min(p, q) + 1; l += l_step)
        for (int r = l; r <= p + q + 2 - l; ++r) sum = term(l, r, fact[static_cast<std::size_t>(r)]) + sum;
    return sum;
}

}  // namespace

double Viscora::H_ij(int p, int q, int ij) const {
    double m1 = M1, m2 = M2;
    if (ij == 21) std::swap(m1, m2);
    double sum = 0.0;
    if (std::min(p, q) >= 0) {
        const double z = z12(*this, m1, m2);
        sum = double_sum(p, q, 1, 1, [&](int l, int r, double fact_r1) {
            return ((fact_r1 * f_l(l)) * z) * coefficients::A(p, q, r, l);
        });
    }
    return sum * ((std::pow(m2, p + 0.5) * 8) * std::pow(m1, q + 0.5));
}

double Viscora::H_i(int p, int q, int ij) const {
    double m1 = M1, m2 = M2;
    if (ij == 21) std::swap(m1, m2);
    if (std::min(p, q) < 0) return 0.0;
    const double z = z12(*this, m1, m2);
    const double sum = double_sum(p, q, 1, 1, [&](int l, int r, double fact_r1) {
        return ((fact_r1 * f_l(l)) * z) * coefficients::A_prime(p, q, r, l, m1, m2);
    });
    return sum * 8;
}

double Viscora::H_simple(int p, int q, int i) const {
    if (std::min(p, q) <= 0) return 0.0;
    const bool like = i == 1 || i == 2;
    const double z = like ? z_species(*this, i) : z12(*this, M1, M2);
    const double sum = double_sum(p, q, 2, 2, [&](int l, int r, double fact_r1) {
        const double omega = like ? (f_l(l) * fact_r1) * z : (fact_r1 * f_l(l)) * z;
        return omega * coefficients::A_trippleprime(p, q, r, l);
    });
    return sum * 8;
}

}  // namespace viscora
