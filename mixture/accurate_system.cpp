// Assembly of the accurate diffusion system.
//
// Every entry is a sum of at most two products W * R: W a product of input
// doubles, constants and one square root, R a bracket sum of
// coefficients/accurate.hpp. Both are evaluated in MPFR with an error bound;
// an entry is accepted when the bound proves its rounding to double, and is
// otherwise evaluated again at twice the precision. The working precision
// starts from the cancellation the sums show, about two bits per order.
#include "mixture/accurate_system.hpp"

#include <mpfr.h>
#include <omp.h>

#include <algorithm>  // std::stable_sort, std::min
#include <array>
#include <cmath>      // std::isfinite
#include <cstdlib>    // std::abs
#include <initializer_list>
#include <memory>
#include <mutex>      // std::call_once
#include <stdexcept>
#include <string>
#include <utility>

#include "coefficients/accurate.hpp"
#include "mixture/parallel.hpp"

namespace viscora {

namespace {

using accurate::Approx;
using accurate::Bound;
using accurate::BracketSums;
using accurate::Real;

// pi k_B and 2 pi k_B as the mixture stores them (formed with pi = 3.14159265359), and 2 k_B.
constexpr double pi_boltzmann = 4.337435247621906e-23;
constexpr double two_pi_boltzmann = 8.674870495243812e-23;
constexpr double two_boltzmann = 2.76129704e-23;

// Precisions P0, 2 P0, 4 P0, ...; an entry that no level can round (an exact
// tie or an exact zero of a bracket sum) is reported rather than guessed.
constexpr int precision_levels = 8;

mpfr_prec_t base_precision(int N) { return 64 * ((96 + 2 * N + 63) / 64); }

struct Fields {
    double x1, x2, M1, M2, m0, T, n, sigma1, sigma2, sigma12, m1, m2;
};

void require(bool ok, const std::string& message) {
    if (!ok) throw std::invalid_argument(message);
}

bool positive(double x) { return std::isfinite(x) && x > 0; }

Fields fields_of(const Viscora& s) {
    const Fields f{s.x1, s.x2, s.M1,     s.M2,     s.m0,      s.T,
                   s.n,  s.sigma1, s.sigma2, s.sigma12, s.mole_weights[0], s.mole_weights[1]};
    require(positive(f.m1) && positive(f.m2) && positive(f.m0) && positive(f.M1) && positive(f.M2),
            "precision 'accurate' needs positive finite masses");
    require(positive(f.T), "precision 'accurate' needs a positive finite temperature");
    require(positive(f.n), "precision 'accurate' needs a positive finite number density, pressure / (temperature k_B)");
    require(std::isfinite(f.x1) && std::isfinite(f.x2), "precision 'accurate' needs finite mole fractions");
    require(std::isfinite(f.sigma1) && std::isfinite(f.sigma2) && std::isfinite(f.sigma12),
            "precision 'accurate' needs finite diameters");
    return f;
}

// The tables of every precision level, each built on first use.
class Levels {
public:
    Levels(const Fields& f, int N) : exact_(N), M1_(f.M1), M2_(f.M2), base_(base_precision(N)) {}

    const BracketSums& at(int level) {
        const auto k = static_cast<std::size_t>(level);
        std::call_once(once_[k], [&] { sums_[k] = std::make_unique<BracketSums>(exact_, M1_, M2_, precision(level)); });
        return *sums_[k];
    }
    mpfr_prec_t precision(int level) const { return base_ << level; }

private:
    accurate::ExactWeights exact_;
    double M1_, M2_;
    mpfr_prec_t base_;
    std::array<std::once_flag, precision_levels> once_;
    std::array<std::unique_ptr<BracketSums>, precision_levels> sums_;
};

// A product of doubles, powers and square roots of quotients of doubles, with
// the count of its roundings.
class Weight {
public:
    explicit Weight(mpfr_prec_t precision) : v_(precision), t_(precision) { mpfr_set_ui(v_, 1, MPFR_RNDN); }

    Weight& times(double x) {
        mpfr_mul_d(v_, v_, x, MPFR_RNDN);
        ++rho_;
        return *this;
    }
    Weight& times_power(double x, int k) {
        mpfr_set_d(t_, x, MPFR_RNDN);
        mpfr_pow_ui(t_, t_, static_cast<unsigned long>(k), MPFR_RNDN);
        mpfr_mul(v_, v_, t_, MPFR_RNDN);
        rho_ += 2;
        return *this;
    }
    Weight& times_two_power(long k) {  // exact
        if (k >= 0) mpfr_mul_2ui(v_, v_, static_cast<unsigned long>(k), MPFR_RNDN);
        else mpfr_div_2ui(v_, v_, static_cast<unsigned long>(-k), MPFR_RNDN);
        return *this;
    }
    // sqrt(c T / (d1 d2 ...)), the quotient formed exactly and rounded per step.
    Weight& times_sqrt(double c, double T, std::initializer_list<double> divisors) {
        mpfr_set_d(t_, c, MPFR_RNDN);
        mpfr_mul_d(t_, t_, T, MPFR_RNDN);
        for (double d : divisors) mpfr_div_d(t_, t_, d, MPFR_RNDN);
        mpfr_sqrt(t_, t_, MPFR_RNDN);
        mpfr_mul(v_, v_, t_, MPFR_RNDN);
        rho_ += static_cast<int>(divisors.size()) + 3;
        return *this;
    }

    mpfr_srcptr value() const { return v_; }
    int rho() const { return rho_; }

private:
    Real v_, t_;
    int rho_ = 0;
};

// The sum of the products W * R of one entry, and its rounding to double.
class Entry {
public:
    explicit Entry(mpfr_prec_t precision) : precision_(precision), value_(precision), t_(precision) {
        mpfr_set_zero(value_, 1);
    }

    void add(const Weight& w) {
        if (mpfr_zero_p(w.value())) return;
        mpfr_add(value_, value_, w.value(), MPFR_RNDN);
        error_ += Bound::above(w.value()) * Bound::pow2(-precision_).scaled(2.0 * (w.rho() + 1));
        ++terms_;
    }
    void add(const Weight& w, const Approx& r) {
        if (mpfr_zero_p(w.value())) return;  // an exact zero weight: the term is 0
        mpfr_mul(t_, w.value(), r.value, MPFR_RNDN);
        mpfr_add(value_, value_, t_, MPFR_RNDN);
        const Bound wb = Bound::above(w.value());
        error_ += wb * r.error.scaled(2.0);
        error_ += (wb * Bound::above(r.value)) * Bound::pow2(-precision_).scaled(2.0 * (w.rho() + 2));
        ++terms_;
    }

    // True, with `out` set, when the bound proves the rounding to nearest.
    bool round(double& out) {
        if (terms_ == 0) {
            out = 0.0;
            return true;
        }
        if (terms_ > 1) error_ += Bound::above(value_) * Bound::pow2(-precision_).scaled(2.0);
        if (mpfr_zero_p(value_)) return false;
        const mpfr_exp_t err = mpfr_get_exp(value_) - error_.ceil_log2();
        // Rounding to 53 bits is decided, so is rounding to the fewer bits of
        // a subnormal: its rounding boundaries are among those of 53 bits.
        if (!mpfr_can_round(value_, err, MPFR_RNDN, MPFR_RNDN, 53)) return false;
        out = mpfr_get_d(value_, MPFR_RNDN);
        return true;
    }

private:
    mpfr_prec_t precision_;
    Real value_, t_;
    Bound error_;
    int terms_ = 0;
};

// The entry v(p, q), q <= p, at the precision of `sums`. With
// Z12 = (sigma12^2 / 2) sqrt(2 pi k_B T / (m0 M1 M2)) and Zk = sigma_k^2 sqrt(pi k_B T / m_k):
//   (0, 0)   M1 x1 x2 8 Z12 mixed(0, 0)
//   (0, -b)  -sqrt(M2) x1 x2 8 Z12 mixed_2(0, b)
//   (a, 0)   sqrt(M1) x1 x2 8 Z12 mixed(a, 0)
//   (a, a')  x1 x2 8 Z12 mixed(a, a') + x1^2 8 Z1 like(a, a')
//   (a, -b)  x1 x2 8 M2^(a+1/2) M1^(b+1/2) Z12 cross(a, b)
//   (-a, -b) x1 x2 8 Z12 mixed_2(a, b) + x2^2 8 Z2 like(a, b)
// where the half powers of M1 and M2 are taken into the square root of Z12.
bool system_entry(const Fields& f, const BracketSums& sums, int p, int q, double& out) {
    const mpfr_prec_t P = sums.precision();
    Entry entry(P);
    Approx r(P);
    // x1 x2 8 sigma12^2 / 2
    auto pair_weight = [&](Weight& w) -> Weight& {
        return w.times(f.x1).times(f.x2).times(f.sigma12).times(f.sigma12).times_two_power(2);
    };
    if (p == 0 && q == 0) {
        Weight w(P);
        pair_weight(w).times(f.M1).times_sqrt(two_pi_boltzmann, f.T, {f.m0, f.M1, f.M2});
        sums.mixed(0, 0, false, r);
        entry.add(w, r);
    } else if (p == 0) {
        Weight w(P);
        pair_weight(w).times(-1.0).times_sqrt(two_pi_boltzmann, f.T, {f.m0, f.M1});
        sums.mixed(0, -q, true, r);
        entry.add(w, r);
    } else if (q == 0) {
        Weight w(P);
        pair_weight(w).times_sqrt(two_pi_boltzmann, f.T, {f.m0, f.M2});
        sums.mixed(p, 0, false, r);
        entry.add(w, r);
    } else if (p > 0 && q < 0) {
        Weight w(P);
        pair_weight(w).times_power(f.M2, p).times_power(f.M1, -q).times_sqrt(two_pi_boltzmann, f.T, {f.m0});
        sums.cross(p, -q, r);
        entry.add(w, r);
    } else {
        const bool species2 = p < 0;
        const int a = species2 ? -p : p, b = species2 ? -q : q;
        Weight w(P);
        pair_weight(w).times_sqrt(two_pi_boltzmann, f.T, {f.m0, f.M1, f.M2});
        sums.mixed(a, b, species2, r);
        entry.add(w, r);
        const double x = species2 ? f.x2 : f.x1, sigma = species2 ? f.sigma2 : f.sigma1;
        Weight v(P);
        v.times(x).times(x).times(sigma).times(sigma).times_two_power(3).times_sqrt(pi_boltzmann, f.T, {species2 ? f.m2 : f.m1});
        sums.like(a, b, r);
        entry.add(v, r);
    }
    return entry.round(out);
}

// delta_vector[N] = (3 / (n + n)) sqrt(2 k_B T / m0) = (3/2) sqrt(2 k_B T / (m0 n n)).
bool rhs_entry(const Fields& f, mpfr_prec_t P, double& out) {
    Entry entry(P);
    Weight w(P);
    w.times(3.0).times_two_power(-1).times_sqrt(two_boltzmann, f.T, {f.m0, f.n, f.n});
    entry.add(w);
    return entry.round(out);
}

std::string position(int p, int q) { return "(" + std::to_string(p) + ", " + std::to_string(q) + ")"; }

}  // namespace

Viscora mixture_state(std::vector<double> masses, std::vector<std::vector<double>> diameters,
                      std::vector<double> mole_fractions, double temperature, double pressure, int order) {
    check_order(order);
    return Viscora(std::move(masses), std::move(diameters), std::move(mole_fractions), temperature, pressure, 0, {},
                   1);
}

DiffusionSystem accurate_system(const Viscora& state, int N, const InterruptPoll& interrupt, int threads) {
    if (N < 0 || N > max_order)
        throw std::invalid_argument("order " + std::to_string(N) + " outside 0.." + std::to_string(max_order));
    const Fields f = fields_of(state);
    const auto size = static_cast<std::size_t>(2 * N + 1);
    DiffusionSystem out;
    out.A_matrix.assign(size, std::vector<double>(size, 0.0));
    out.delta_vector.assign(size, 0.0);

    Levels levels(f, N);
    levels.at(0);

    std::vector<std::pair<int, int>> entries;
    for (int p = -N; p <= N; ++p)
        for (int q = -N; q <= p; ++q) entries.emplace_back(p, q);
    // Same-sign entries cost about min(|p|, |q|)^2, the others min(|p|, |q|):
    // the heavy ones go first so that no thread is left with one at the end.
    auto cost = [](const std::pair<int, int>& e) {
        const int m = std::min(std::abs(e.first), std::abs(e.second));
        return (e.first > 0) == (e.second > 0) ? (m + 1) * (m + 1) : m + 1;
    };
    std::stable_sort(entries.begin(), entries.end(),
                     [&](const auto& a, const auto& b) { return cost(a) > cost(b); });

    const auto count = static_cast<long>(entries.size());
    // MPFR keeps per-thread state only when built thread-safe.
    const int team = !mpfr_buildopt_tls_p() ? 1 : threads > 0 ? threads : omp_get_max_threads();
    parallel_for_interruptible(count, team, interrupt, [&](long e) {
        const auto [p, q] = entries[static_cast<std::size_t>(e)];
        double v = 0.0;
        int level = 0;
        while (!system_entry(f, levels.at(level), p, q, v))
            if (++level == precision_levels)
                throw std::runtime_error("entry " + position(p, q) + " could not be rounded at " +
                                         std::to_string(levels.precision(level - 1)) + " bits");
        out.A_matrix[static_cast<std::size_t>(p + N)][static_cast<std::size_t>(q + N)] = v;
    });
    mirror_lower_half(out.A_matrix, N);

    double delta = 0.0;
    int level = 0;
    while (!rhs_entry(f, levels.precision(level), delta))
        if (++level == precision_levels) throw std::runtime_error("the right-hand side could not be rounded");
    out.delta_vector[static_cast<std::size_t>(N)] = delta;
    return out;
}

}  // namespace viscora
