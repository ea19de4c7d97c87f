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

// sum over l = l_first, l_first + l_step, ... <= min(p, q) + 1 and
// r = l .. p + q + 2 - l of omega(l, (r+1)!) * coefficient(l, r), as term + sum.
// All terms of all coefficients go through one batch first, so that the
// kernel sees long streams of independent terms; the sums are then formed
// in their own order.
template <class Omega, class Generate, class Finish>
double double_sum(int p, int q, int l_first, int l_step, Omega omega, Generate generate, Finish coefficient) {
    check_coefficient_arguments({p, q});
    kernel::TermBatch& batch = kernel::thread_batch();
    thread_local std::vector<std::size_t> bounds;
    bounds.clear();
    const int l_last = std::min(p, q) + 1;
    for (int l = l_first; l <= l_last; l += l_step)
        for (int r = l; r <= p + q + 2 - l; ++r) {
            bounds.push_back(batch.count());
            generate(l, r, batch);
        }
    bounds.push_back(batch.count());
    batch.finish();

    double sum = 0.0, fact = 1.0;  // (r + 1)!, the ascending double product 1 * 2 * ... * (r + 1)
    int fact_of = 0;
    std::size_t k = 0;
    for (int l = l_first; l <= l_last; l += l_step)
        for (int r = l; r <= p + q + 2 - l; ++r, ++k) {
            if (fact_of > r + 1) fact = 1.0, fact_of = 0;
            for (; fact_of < r + 1; ++fact_of) fact *= fact_of + 1;
            sum = omega(l, fact) * coefficient(batch.sum(bounds[k], bounds[k + 1])) + sum;
        }
    return sum;
}

double identity(double s) { return s; }

}  // namespace

double Viscora::H_ij(int p, int q, int ij) const {
    double m1 = M1, m2 = M2;
    if (ij == 21) std::swap(m1, m2);
    // An empty sum is 0 whatever the prefactor; for a very negative index
    // the prefactor overflows, and 0 times infinity would be NaN.
    if (std::min(p, q) < 0) return 0.0;
    const double z = z12(*this, m1, m2);
    const double sum = double_sum(
        p, q, 1, 1, [z](int l, double fact) { return (fact * f_l(l)) * z; },
        [p, q](int l, int r, kernel::TermBatch& b) { kernel::a_terms(p, q, r, l, b); }, identity);
    return sum * ((std::pow(m2, p + 0.5) * 8) * std::pow(m1, q + 0.5));
}

double Viscora::H_i(int p, int q, int ij) const {
    double m1 = M1, m2 = M2;
    if (ij == 21) std::swap(m1, m2);
    if (std::min(p, q) < 0) return 0.0;
    const kernel::MassPowers& powers = ij == 21 ? powers_21 : powers_12;
    const double z = z12(*this, m1, m2);
    const double sum = double_sum(
        p, q, 1, 1, [z](int l, double fact) { return (fact * f_l(l)) * z; },
        [p, q, &powers](int l, int r, kernel::TermBatch& b) { kernel::a_prime_terms(p, q, r, l, powers, b); },
        identity);
    return sum * 8;
}

double Viscora::H_simple(int p, int q, int i) const {
    if (std::min(p, q) <= 0) return 0.0;
    check_coefficient_arguments({p, q});
    const bool like = i == 1 || i == 2;
    const double z = like ? z_species(*this, i) : z12(*this, M1, M2);
    const double half_power = std::pow(0.5, static_cast<double>(p + q + 1));
    const double sum = double_sum(
        p, q, 2, 2,
        [z, like](int l, double fact) { return like ? (f_l(l) * fact) * z : (fact * f_l(l)) * z; },
        [p, q](int l, int r, kernel::TermBatch& b) { kernel::a_trippleprime_terms(p, q, r, l, b); },
        [half_power](double s) { return half_power * s; });
    return sum * 8;
}

}  // namespace viscora
