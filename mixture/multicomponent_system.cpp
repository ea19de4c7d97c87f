// Assembly of the multicomponent diffusion and viscosity systems.
//
// An entry is a sum of up to K terms S M R: R a binary bracket sum of one
// pair's tables, M the factors of the masses alone (kept across the states
// of a sweep) and S those of the state (mole fractions, the pair's diameter,
// sqrt(T)). Each is evaluated in MPFR with an error bound and the entry is
// rounded once when its bound proves the rounding, or evaluated again at the
// next precision level (mixture/rounded_entry.hpp).
#include "mixture/multicomponent_system.hpp"

#include <mpfr.h>
#include <omp.h>

#include <algorithm>  // std::stable_sort, std::min, std::max
#include <array>
#include <cmath>      // std::sqrt
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>      // std::call_once
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "coefficients/collision.hpp"
#include "coefficients/diffusion_sums.hpp"
#include "coefficients/viscosity_sums.hpp"
#include "mixture/inverse_power_scale.hpp"
#include "mixture/models.hpp"
#include "mixture/parallel.hpp"
#include "mixture/round_by_levels.hpp"
#include "mixture/rounded_entry.hpp"
#include "mixture/term_cache.hpp"
#include "mixture/state.hpp"             // accurate_max_order, check_order
#include "mixture/viscosity_system.hpp"  // check_viscosity_order

namespace viscora {

using accurate::Approx;
using accurate::BracketSums;
using accurate::Constants;
using accurate::Entry;
using accurate::Factors;
using accurate::TermCache;
using accurate::ViscositySums;

namespace {

constexpr int precision_levels = 8;

// As the binary assemblies: the diffusion sums' cancellation grows by about
// two bits per order for each pair, the viscosity sums' by at most one.
mpfr_prec_t diffusion_precision(int N) { return 64 * ((96 + 9 * N / 4 + 63) / 64); }
mpfr_prec_t viscosity_precision(int N) { return 64 * ((128 + N + 63) / 64); }

// The doubles of the masses that the terms' mass factors read, formed as
// the state forms them.
struct Masses {
    explicit Masses(const std::vector<double>& m) : m(m) {
        for (double v : m) m0 += v;
        for (double v : m) M.push_back(v / m0);
    }
    std::vector<double> m;
    double m0 = 0;
    std::vector<double> M;
    int K() const { return static_cast<int>(m.size()); }
    double pair_mass(int lo, int hi) const { return m[static_cast<std::size_t>(lo)] + m[static_cast<std::size_t>(hi)]; }
    double fraction(int i, int lo, int hi) const { return m[static_cast<std::size_t>(i)] / pair_mass(lo, hi); }
};

std::size_t pair_index(int lo, int hi, int K) {
    return static_cast<std::size_t>(lo * K - lo * (lo + 1) / 2 + (hi - lo - 1));
}

// One term of an entry. For H_i (prime): the form of species i in the pair
// (i, k). For H_ij (cross): i < k, a the order of i and b that of k. For
// H_simple (pure): i = k. The state factor is x_i x_k sigma_ik^2 sqrt(T).
enum class Integral { H_ij, H_i, H_simple };
enum class Mass { one, fraction, minus_fraction, root, minus_root };
struct Term {
    Integral integral;
    int i, k, a, b;
    Mass mass;
    int of;  // the species of the mixture mass fraction M_of
};

// The terms of the diffusion entry between (i, p) and (k, q), the pair
// taken as the canonical (i, p) >= (k, q) in species-major order.
void diffusion_terms(int i, int p, int k, int q, int K, std::vector<Term>& out) {
    out.clear();
    if (i == k) {
        if (p == 0 && q == 0) {
            for (int j = 0; j < K; ++j)
                if (j != i) out.push_back({Integral::H_i, i, j, 0, 0, Mass::fraction, i});
        } else if (q == 0) {
            for (int j = 0; j < K; ++j)
                if (j != i) out.push_back({Integral::H_i, i, j, p, 0, Mass::root, i});
        } else {
            for (int j = 0; j < K; ++j)
                if (j != i) out.push_back({Integral::H_i, i, j, p, q, Mass::one, i});
            out.push_back({Integral::H_simple, i, i, p, q, Mass::one, i});
        }
        return;
    }
    if (p == 0 && q == 0) {
        const int lo = std::min(i, k), hi = std::max(i, k);
        out.push_back({Integral::H_i, lo, hi, 0, 0, Mass::minus_fraction, lo});
    } else if (p == 0 || q == 0) {
        // Row (s, 0) against (t, b): the form of t, weighted by -M_t^(1/2).
        const int s = p == 0 ? i : k, t = p == 0 ? k : i, b = p == 0 ? q : p;
        out.push_back({Integral::H_i, t, s, 0, b, Mass::minus_root, t});
    } else {
        const bool first = i < k;
        out.push_back({Integral::H_ij, first ? i : k, first ? k : i, first ? p : q, first ? q : p, Mass::one, i});
    }
}

// The terms of the viscosity entry between (i, p) and (k, q), p, q >= 1.
void viscosity_terms(int i, int p, int k, int q, int K, std::vector<Term>& out) {
    out.clear();
    if (i == k) {
        out.push_back({Integral::H_simple, i, i, p, q, Mass::one, i});
        for (int j = 0; j < K; ++j)
            if (j != i) out.push_back({Integral::H_i, i, j, p, q, Mass::one, i});
        return;
    }
    const bool first = i < k;
    out.push_back({Integral::H_ij, first ? i : k, first ? k : i, first ? p : q, first ? q : p, Mass::one, i});
}

// The pair holding species i's like pair: (0, 1) as its species 1 for i = 0,
// (0, i) as its species 2 otherwise.
std::size_t like_pair(int i, int K, bool& species2) {
    species2 = i != 0;
    return pair_index(0, i == 0 ? 1 : i, K);
}

// The state factors S of every pair and species, plain and divided by the
// vanishing mole fraction, at one precision: x_i x_k and the pair's scale,
// sigma_ik^2 sqrt(T) (T_ref / T)^(omega_ik - 1/2), or that of an inverse
// power law (mixture/inverse_power_scale.hpp), as the binary's.
class PairFactors {
public:
    PairFactors(const MulticomponentState& f, int divided, mpfr_prec_t precision) : K_(f.species()) {
        for (int i = 0; i < K_; ++i)
            for (int k = i; k < K_; ++k)
                for (int d = 0; d < 2; ++d) {
                    const bool divide = d == 1 && divided >= 0 && (i == divided || k == divided);
                    Factors w(precision);
                    if (!(divide && i == divided)) w.times(f.x(i));
                    if (!(divide && i != divided && k == divided)) w.times(f.x(k));
                    const PairModel pair = f.model.pair(i, k);
                    if (f.model.inverse_power()) {
                        accurate::Real scale(precision);
                        const double force =
                            f.model.force[static_cast<std::size_t>(i)][static_cast<std::size_t>(k)];
                        const int rho = accurate::inverse_power_scale(force, f.T, pair.nu, precision, scale);
                        w.times(scale, rho).times_root(f.T);
                    } else {
                        const double sigma = f.diameter(i, k);
                        w.times(sigma).times(sigma).times_root(f.T);
                        if (pair.omega != 0.5) w.times_power(f.model.T_ref, f.T, pair.omega - 0.5);
                    }
                    factors_.emplace_back(std::move(w));
                }
    }
    const Factors& of(int i, int k, bool divided) const {
        if (i > k) std::swap(i, k);
        const std::size_t pair = static_cast<std::size_t>(i * K_ - i * (i - 1) / 2 + (k - i));
        return factors_[2 * pair + (divided ? 1 : 0)];
    }

private:
    int K_;
    std::vector<Factors> factors_;
};

// The tasks of a system: entry (u, v), v <= u, in rows of the layout, once
// plain and, where one of its two rows is divided, once divided.
struct Task {
    int u, v;
    bool divided;
    int cost;
};

template <class Row>
std::vector<Task> tasks_of(int size, int old_order, int divided, Row row) {
    std::vector<Task> tasks;
    for (int u = 0; u < size; ++u)
        for (int v = 0; v <= u; ++v) {
            const auto a = row(u), b = row(v);
            if (std::max(a.second, b.second) <= old_order) continue;
            const bool du = a.first == divided, dv = b.first == divided;
            const int cost = std::min(a.second, b.second) + 1;
            if (!du || !dv) tasks.push_back({u, v, false, cost});
            if (du || dv) tasks.push_back({u, v, true, cost});
        }
    std::stable_sort(tasks.begin(), tasks.end(), [](const Task& x, const Task& y) { return x.cost > y.cost; });
    return tasks;
}

template <class Row>
void place(const std::vector<Task>& tasks, const std::vector<double>& values, int divided, Row row,
           std::vector<std::vector<double>>& m) {
    for (std::size_t t = 0; t < tasks.size(); ++t) {
        const Task& k = tasks[t];
        const auto u = static_cast<std::size_t>(k.u), v = static_cast<std::size_t>(k.v);
        if (k.divided == (row(k.u).first == divided)) m[u][v] = values[t];
        if (k.divided == (row(k.v).first == divided)) m[v][u] = values[t];
    }
}

// A slot of the term cache. Entries of one species' own block have up to K
// terms, at K slots each, first; entries between two species have one, at
// the triangular index of their unknowns (species i, order p) in a layout of
// `per` orders per species.
std::size_t block_slots(int per, int K) {
    const auto P = static_cast<std::size_t>(per), Ks = static_cast<std::size_t>(K);
    return Ks * (P * (P + 1) / 2) * Ks;
}
std::size_t term_slot(int i, int p, int k, int q, int t, int per, int K) {
    if (i == k) {
        if (p < q) std::swap(p, q);
        const auto P = static_cast<std::size_t>(per), Ks = static_cast<std::size_t>(K);
        const auto e = static_cast<std::size_t>(i) * (P * (P + 1) / 2) + static_cast<std::size_t>(p * (p + 1) / 2 + q);
        return e * Ks + static_cast<std::size_t>(t);
    }
    auto u = static_cast<std::size_t>(i * per + p), v = static_cast<std::size_t>(k * per + q);
    if (u < v) std::swap(u, v);
    return block_slots(per, K) + u * (u + 1) / 2 + v;
}
std::size_t term_slots(int per, int K) {
    const auto n = static_cast<std::size_t>(per * K);
    return block_slots(per, K) + n * (n + 1) / 2;
}

// The index u >= v with e = u (u + 1) / 2 + v.
void triangular(std::size_t e, std::size_t& u, std::size_t& v) {
    u = static_cast<std::size_t>((std::sqrt(8.0 * static_cast<double>(e) + 1.0) - 1.0) / 2.0);
    while (u * (u + 1) / 2 > e) --u;
    while ((u + 1) * (u + 2) / 2 <= e) ++u;
    v = e - u * (u + 1) / 2;
}

std::string describe(const char* what, int i, int p, int k, int q) {
    return std::string(what) + " entry between (" + std::to_string(i) + ", " + std::to_string(p) + ") and (" +
           std::to_string(k) + ", " + std::to_string(q) + ")";
}

}  // namespace

// ---------------------------------------------------------------- tables

namespace {

// The exact weights of every pair (lo, hi) in pair_index order, from the
// integrals of the binary mixture of lo and hi: pairs of the same three
// models share one set. Exact integrals serve every level (precision 0);
// those of inverse power laws are computed at the level's precision, and
// levels above the third are refused as the binary assembly refuses them.
template <class Weights>
std::vector<std::shared_ptr<const Weights>> pair_weights(const MulticomponentModel& model, int K, int N,
                                                         int level, mpfr_prec_t precision) {
    if (model.inverse_power() && level > 2)
        throw std::runtime_error("an inverse-power-law entry could not be rounded at " +
                                 std::to_string(precision >> (level - 2)) + " bits");
    struct Known {
        CollisionModel model;
        std::shared_ptr<const Weights> weights;
    };
    std::vector<Known> known;
    std::vector<std::shared_ptr<const Weights>> out;
    for (int lo = 0; lo < K; ++lo)
        for (int hi = lo + 1; hi < K; ++hi) {
            const CollisionModel pair = model.binary(lo, hi);
            std::shared_ptr<const Weights> found;
            for (const Known& k : known)
                if (same_integrals(k.model, pair)) found = k.weights;
            if (!found) {
                found = std::make_shared<const Weights>(N, mixture_integrals(pair, N + 2, precision));
                known.push_back({pair, found});
            }
            out.push_back(found);
        }
    return out;
}

}  // namespace

struct DiffusionLevel {
    Constants constants;
    std::vector<std::unique_ptr<BracketSums>> pairs;
    explicit DiffusionLevel(mpfr_prec_t precision) : constants(precision) {}
};

struct ViscosityLevel {
    Constants constants;
    std::vector<std::unique_ptr<ViscositySums>> pairs;
    explicit ViscosityLevel(mpfr_prec_t precision) : constants(precision) {}
};

// Levels built once each, by the first thread to ask.
template <class Level, class Build>
class Levels {
public:
    Levels(mpfr_prec_t base, Build build) : base_(base), build_(std::move(build)) {}
    const Level& at(int level) {
        const auto k = static_cast<std::size_t>(level);
        std::call_once(once_[k], [&] { levels_[k] = build_(base_ << level); });
        return *levels_[k];
    }
    mpfr_prec_t precision(int level) const { return base_ << level; }

private:
    mpfr_prec_t base_;
    Build build_;
    std::array<std::once_flag, precision_levels> once_;
    std::array<std::unique_ptr<Level>, precision_levels> levels_;
};

class MulticomponentTables::Diffusion {
public:
    Diffusion(const Masses& masses, int N, const MulticomponentModel& model)
        : masses_(masses), model_(model), N_(N),
          levels_(diffusion_precision(N), [this](mpfr_prec_t P) {
              auto level = std::make_unique<DiffusionLevel>(P);
              const int K = masses_.K();
              const auto own = model_.inverse_power() ? pair_weights<accurate::ExactWeights>(
                                                            model_, K, N_, level_of(P), P)
                                                      : exact_;
              std::size_t n = 0;
              for (int lo = 0; lo < K; ++lo)
                  for (int hi = lo + 1; hi < K; ++hi)
                      level->pairs.push_back(std::make_unique<BracketSums>(
                          *own[n++], masses_.fraction(lo, lo, hi), masses_.fraction(hi, lo, hi), P));
              return level;
          }),
          cache_(term_slots(N + 1, masses.K())) {}

    // M R of a term at a level, with its error bound.
    void mass_term(const DiffusionLevel& level, const Term& t, Approx& out) const {
        const int K = masses_.K();
        const mpfr_prec_t P = level.pairs[0]->precision();
        const Constants& c = level.constants;
        Factors w(P);
        Approx r(P);
        if (t.integral == Integral::H_simple) {
            bool species2 = false;
            const std::size_t like = like_pair(t.i, K, species2);
            w.times_two_power(3).times_sqrt(c.pi_k, 1.0, {masses_.m[static_cast<std::size_t>(t.i)]});
            level.pairs[like]->H_simple(t.a, t.b, species2, r);
        } else {
            const int lo = std::min(t.i, t.k), hi = std::max(t.i, t.k);
            const BracketSums& sums = *level.pairs[pair_index(lo, hi, K)];
            const double m0 = masses_.pair_mass(lo, hi), Mlo = masses_.fraction(lo, lo, hi),
                         Mhi = masses_.fraction(hi, lo, hi);
            w.times_two_power(2);
            if (t.integral == Integral::H_ij) {
                w.times_power(Mhi, t.a).times_power(Mlo, t.b).times_sqrt(c.two_pi_k, 1.0, {m0});
                sums.H_ij(t.a, t.b, r);
            } else {
                const double M = masses_.M[static_cast<std::size_t>(t.of)];
                switch (t.mass) {
                    case Mass::one: w.times_sqrt(c.two_pi_k, 1.0, {m0, Mlo, Mhi}); break;
                    case Mass::fraction: w.times(M).times_sqrt(c.two_pi_k, 1.0, {m0, Mlo, Mhi}); break;
                    case Mass::minus_fraction: w.times(-M).times_sqrt(c.two_pi_k, 1.0, {m0, Mlo, Mhi}); break;
                    case Mass::root: w.times_sqrt(c.two_pi_k, M, {m0, Mlo, Mhi}); break;
                    case Mass::minus_root: w.times(-1.0).times_sqrt(c.two_pi_k, M, {m0, Mlo, Mhi}); break;
                }
                sums.H_i(t.a, t.b, t.i == hi, r);
            }
        }
        accurate::product(w, r, out);
    }

    int level_of(mpfr_prec_t P) const {
        int level = 0;
        while (levels_.precision(level) < P) ++level;
        return level;
    }

    Masses masses_;
    MulticomponentModel model_;
    int N_;
    // Exact pair integrals: one set of weights by pair for every level.
    std::vector<std::shared_ptr<const accurate::ExactWeights>> exact_ =
        model_.inverse_power() ? decltype(exact_){} : pair_weights<accurate::ExactWeights>(model_, masses_.K(), N_, 0, 0);
    Levels<DiffusionLevel, std::function<std::unique_ptr<DiffusionLevel>(mpfr_prec_t)>> levels_;
    TermCache cache_;
};

class MulticomponentTables::Viscosity {
public:
    Viscosity(const Masses& masses, int N, const MulticomponentModel& model)
        : masses_(masses), model_(model), N_(N),
          levels_(viscosity_precision(N), [this](mpfr_prec_t P) {
              auto level = std::make_unique<ViscosityLevel>(P);
              const int K = masses_.K();
              const auto own = model_.inverse_power() ? pair_weights<accurate::ViscosityWeights>(
                                                            model_, K, N_, level_of(P), P)
                                                      : exact_;
              std::size_t n = 0;
              for (int lo = 0; lo < K; ++lo)
                  for (int hi = lo + 1; hi < K; ++hi)
                      level->pairs.push_back(std::make_unique<ViscositySums>(
                          *own[n++], masses_.fraction(lo, lo, hi), masses_.fraction(hi, lo, hi), P));
              return level;
          }),
          cache_(term_slots(N, masses.K())) {}

    void mass_term(const ViscosityLevel& level, const Term& t, Approx& out) const {
        const int K = masses_.K();
        const mpfr_prec_t P = level.pairs[0]->precision();
        const Constants& c = level.constants;
        Factors w(P);
        Approx r(P);
        if (t.integral == Integral::H_simple) {
            bool species2 = false;
            const std::size_t like = like_pair(t.i, K, species2);
            w.times_sqrt(c.pi_k, 1.0, {masses_.m[static_cast<std::size_t>(t.i)]});
            level.pairs[like]->pure(t.a, t.b, species2, r);
        } else {
            const int lo = std::min(t.i, t.k), hi = std::max(t.i, t.k);
            const ViscositySums& sums = *level.pairs[pair_index(lo, hi, K)];
            const double Mlo = masses_.fraction(lo, lo, hi), Mhi = masses_.fraction(hi, lo, hi);
            w.times_sqrt(c.half_pi_k, 1.0, {masses_.pair_mass(lo, hi), Mlo, Mhi});
            if (t.integral == Integral::H_ij) {
                w.times_power(Mlo, t.b).times_power(Mhi, t.a);
                sums.cross(t.a, t.b, r);
            } else {
                sums.prime(t.a, t.b, t.i == hi, r);
            }
        }
        accurate::product(w, r, out);
    }

    int level_of(mpfr_prec_t P) const {
        int level = 0;
        while (levels_.precision(level) < P) ++level;
        return level;
    }

    Masses masses_;
    MulticomponentModel model_;
    int N_;
    std::vector<std::shared_ptr<const accurate::ViscosityWeights>> exact_ =
        model_.inverse_power() ? decltype(exact_){}
                               : pair_weights<accurate::ViscosityWeights>(model_, masses_.K(), N_, 0, 0);
    Levels<ViscosityLevel, std::function<std::unique_ptr<ViscosityLevel>(mpfr_prec_t)>> levels_;
    TermCache cache_;
};


int multicomponent_max_order(int species) {
    return std::min(accurate_max_order, (multicomponent_max_unknowns + 1) / std::max(species, 1) - 1);
}

namespace {
void check_multicomponent_order(int order, int species) {
    check_order(order, accurate_max_order);
    if (species < 2 || species > multicomponent_max_species)
        throw std::invalid_argument("masses: need 2 to " + std::to_string(multicomponent_max_species) +
                                    " species, got " + std::to_string(species));
    if (order > multicomponent_max_order(species))
        throw std::invalid_argument("order: the largest for " + std::to_string(species) + " species is " +
                                    std::to_string(multicomponent_max_order(species)) + " (at most " +
                                    std::to_string(multicomponent_max_unknowns) + " unknowns), got " +
                                    std::to_string(order));
}
}  // namespace

MulticomponentTables::MulticomponentTables(const std::vector<double>& masses, int order,
                                           const MulticomponentModel& model)
    : masses_(masses), order_(order), model_(model) {
    check_multicomponent_order(order, static_cast<int>(masses.size()));
}
MulticomponentTables::~MulticomponentTables() = default;

MulticomponentTables::Diffusion& MulticomponentTables::diffusion() {
    if (!diffusion_) diffusion_ = std::make_unique<Diffusion>(Masses(masses_), order_, model_);
    return *diffusion_;
}
MulticomponentTables::Viscosity& MulticomponentTables::viscosity() {
    if (!viscosity_) viscosity_ = std::make_unique<Viscosity>(Masses(masses_), order_, model_);
    return *viscosity_;
}

int MulticomponentLayout::species_of(int row) const {
    const int full = row + (row >= r * (N + 1) ? 1 : 0);
    return full / (N + 1);
}
int MulticomponentLayout::order_of(int row) const {
    const int full = row + (row >= r * (N + 1) ? 1 : 0);
    return full % (N + 1);
}

namespace {

// The slot's pair of unknowns and term: the inverse of term_slot.
struct SlotTerm {
    int i, p, k, q, t;
};
SlotTerm slot_term(std::size_t slot, int per, int K) {
    const auto P = static_cast<std::size_t>(per), Ks = static_cast<std::size_t>(K);
    std::size_t u = 0, v = 0;
    if (slot < block_slots(per, K)) {
        const std::size_t e = slot / Ks, block = P * (P + 1) / 2;
        const auto i = static_cast<int>(e / block);
        triangular(e % block, u, v);
        return {i, static_cast<int>(u), i, static_cast<int>(v), static_cast<int>(slot % Ks)};
    }
    triangular(slot - block_slots(per, K), u, v);
    return {static_cast<int>(u / P), static_cast<int>(u % P), static_cast<int>(v / P), static_cast<int>(v % P), 0};
}

// The pair of unknowns in canonical order: the larger species-major key first.
void canonical(int& i, int& p, int& k, int& q, int per) {
    if (i * per + p < k * per + q) {
        std::swap(i, k);
        std::swap(p, q);
    }
}

// The level of `levels`, built (if it is not yet) with parallel loops of at
// most `team` threads: the bracket tables fill their rows in parallel.
template <class Levels>
const auto& built(Levels& levels, int level, int team) {
    const int before = omp_get_max_threads();
    omp_set_num_threads(team);
    try {
        const auto& out = levels.at(level);
        omp_set_num_threads(before);
        return out;
    } catch (...) {
        omp_set_num_threads(before);
        throw;
    }
}

// The work of a K-species assembly in estimated microseconds: the binary's
// times the ratio of term products, K (2K - 1) / 6.
double multicomponent_work(int N, int K) { return accurate_work(N) * K * (2.0 * K - 1.0) / 6.0; }

// Rounds every task's entry: `terms(i, p, k, q, out)` lists the entry's
// terms, `tables` has the levels, the cache and mass_term. The terms' M R at the first level are kept in the tables' cache for every
// entry (i, p), (k, q) with orders first .. last (first <= p, q <= last) and
// max(p, q) > old, whether or not this state's layout has it: the states of a
// sweep, whose reference species differ, then only read the cache.
template <class Tables, class Terms, class Row>
std::vector<double> round_entries(const MulticomponentState& f, Tables& tables, int per, int first_order,
                                  int last_order, int old, int divided, const std::vector<Task>& tasks, Row row,
                                  Terms terms, const char* what, int team, const InterruptPoll& interrupt) {
    const int K = f.species();
    std::vector<std::size_t> slots;
    std::vector<Term> list;
    for (int i = 0; i < K; ++i)
        for (int p = first_order; p <= last_order; ++p)
            for (int k = 0; k <= i; ++k)
                for (int q = first_order; q <= (k == i ? p : last_order); ++q) {
                    if (std::max(p, q) <= old) continue;
                    int a = i, b = p, c = k, d = q;
                    canonical(a, b, c, d, per);
                    terms(a, b, c, d, list);
                    for (std::size_t t = 0; t < list.size(); ++t)
                        slots.push_back(term_slot(a, b, c, d, static_cast<int>(t), per, K));
                }
    const auto& first = built(tables.levels_, 0, team);
    const mpfr_prec_t P0 = tables.levels_.precision(0);
    tables.cache_.prepare(slots, P0, team, interrupt, [&](std::size_t slot, Approx& out) {
        const SlotTerm e = slot_term(slot, per, K);
        std::vector<Term> own;
        terms(e.i, e.p, e.k, e.q, own);
        tables.mass_term(first, own[static_cast<std::size_t>(e.t)], out);
    });
    std::vector<std::optional<PairFactors>> factors(precision_levels);
    return accurate::round_by_levels(
        tasks.size(), precision_levels, team, interrupt,
        [&](int level) {
            built(tables.levels_, level, team);
            factors[static_cast<std::size_t>(level)].emplace(f, divided, tables.levels_.precision(level));
        },
        [&](int level, std::size_t n, double& out) {
            const Task& task = tasks[n];
            auto [i, p] = row(task.u);
            auto [k, q] = row(task.v);
            canonical(i, p, k, q, per);
            std::vector<Term> own;
            terms(i, p, k, q, own);
            const auto& lv = tables.levels_.at(level);
            const PairFactors& S = *factors[static_cast<std::size_t>(level)];
            const mpfr_prec_t P = tables.levels_.precision(level);
            Entry entry(P);
            std::optional<Approx> mine;
            for (std::size_t t = 0; t < own.size(); ++t) {
                const Approx* mr = level == 0 ? tables.cache_.at(term_slot(i, p, k, q, static_cast<int>(t), per, K))
                                              : nullptr;
                if (mr == nullptr) {
                    mine.emplace(P);
                    tables.mass_term(lv, own[t], *mine);
                    mr = &*mine;
                }
                entry.add(S.of(own[t].i, own[t].k, task.divided), *mr);
            }
            return entry.round(out);
        },
        [&](std::size_t n) {
            const auto [i, p] = row(tasks[n].u);
            const auto [k, q] = row(tasks[n].v);
            return describe(what, i, p, k, q);
        });
}

}  // namespace

MulticomponentDiffusionSystem multicomponent_diffusion_system(const MulticomponentState& f, int N, int r, int divided,
                                                              MulticomponentTables& tables,
                                                              const MulticomponentDiffusionSystem* previous,
                                                              const InterruptPoll& interrupt, int threads) {
    const int K = f.species();
    check_multicomponent_order(N, K);
    if (N > tables.order() || f.masses != tables.masses() || !same_integrals(f.model, tables.model(), K))
        throw std::invalid_argument(
            "multicomponent_diffusion_system: tables of other masses, another model or a lower order");
    if (r < 0 || r >= K || divided < -1 || divided >= K || divided == r)
        throw std::invalid_argument("multicomponent_diffusion_system: no such reference or divided species");
    const int old = previous == nullptr ? -1 : previous->order();
    if (previous != nullptr &&
        (old > N || previous->layout.K != K || previous->layout.r != r || previous->divided != divided))
        throw std::invalid_argument("multicomponent_diffusion_system: the previous system is no leading block of "
                                    "this one");
    MulticomponentDiffusionSystem out;
    out.layout = {K, N, r};
    out.divided = divided;
    const int size = out.layout.size();
    out.A.assign(static_cast<std::size_t>(size), std::vector<double>(static_cast<std::size_t>(size), 0.0));
    const auto row = [&](int u) { return std::pair<int, int>(out.layout.species_of(u), out.layout.order_of(u)); };
    if (previous != nullptr) {
        const MulticomponentLayout& small = previous->layout;
        for (int u = 0; u < small.size(); ++u)
            for (int v = 0; v < small.size(); ++v)
                out.A[static_cast<std::size_t>(out.layout.index(small.species_of(u), small.order_of(u)))]
                     [static_cast<std::size_t>(out.layout.index(small.species_of(v), small.order_of(v)))] =
                    previous->A[static_cast<std::size_t>(u)][static_cast<std::size_t>(v)];
    }
    const std::vector<Task> tasks = tasks_of(size, old, divided, row);
    auto& D = tables.diffusion();
    const int team = team_size(threads, multicomponent_work(N, K));
    const std::vector<double> values = round_entries(
        f, D, tables.order() + 1, 0, N, old, divided, tasks, row,
        [K](int i, int p, int k, int q, std::vector<Term>& list) { diffusion_terms(i, p, k, q, K, list); },
        "the diffusion system's", team, interrupt);
    place(tasks, values, divided, row, out.A);

    out.delta0 = accurate::round_by_levels(
        1, precision_levels, 1, {}, [&](int level) { D.levels_.at(level); },
        [&](int level, std::size_t, double& v) {
            const mpfr_prec_t P = D.levels_.precision(level);
            Entry entry(P);
            Factors w(P);
            w.times(3.0).times_two_power(-1).times_sqrt(D.levels_.at(level).constants.two_k, f.T, {f.m0, f.n, f.n});
            entry.add(w);
            return entry.round(v);
        },
        [](std::size_t) { return std::string("the right-hand side"); })[0];
    return out;
}

MulticomponentViscositySystem multicomponent_viscosity_system(const MulticomponentState& f, int N, int divided,
                                                              MulticomponentTables& tables,
                                                              const MulticomponentViscositySystem* previous,
                                                              const InterruptPoll& interrupt, int threads) {
    check_viscosity_order(N);
    const int K = f.species();
    check_multicomponent_order(N, K);
    if (N > tables.order() || f.masses != tables.masses() || !same_integrals(f.model, tables.model(), K))
        throw std::invalid_argument(
            "multicomponent_viscosity_system: tables of other masses, another model or a lower order");
    if (divided < -1 || divided >= K)
        throw std::invalid_argument("multicomponent_viscosity_system: no such divided species");
    const int old = previous == nullptr ? 0 : previous->order();
    if (previous != nullptr && (old > N || previous->K != K || previous->divided != divided))
        throw std::invalid_argument("multicomponent_viscosity_system: the previous system is no leading block of "
                                    "this one");
    MulticomponentViscositySystem out;
    out.K = K;
    out.N = N;
    out.divided = divided;
    const int size = K * N;
    out.B.assign(static_cast<std::size_t>(size), std::vector<double>(static_cast<std::size_t>(size), 0.0));
    for (int u = 0; u < K * old; ++u)
        for (int v = 0; v < K * old; ++v)
            out.B[static_cast<std::size_t>((u / old) * N + u % old)][static_cast<std::size_t>((v / old) * N + v % old)] =
                previous->B[static_cast<std::size_t>(u)][static_cast<std::size_t>(v)];
    const auto row = [N](int u) { return std::pair<int, int>(u / N, u % N + 1); };
    const std::vector<Task> tasks = tasks_of(size, old, divided, row);
    auto& V = tables.viscosity();
    const int team = team_size(threads, multicomponent_work(N, K));
    // Cache slots count orders 0 .. N - 1 per species: basis index p at p - 1.
    const auto shifted = [row](int u) {
        const auto e = row(u);
        return std::pair<int, int>(e.first, e.second - 1);
    };
    const std::vector<double> values = round_entries(
        f, V, tables.order(), 0, N - 1, old - 1, divided, tasks, shifted,
        [K](int i, int p, int k, int q, std::vector<Term>& list) { viscosity_terms(i, p + 1, k, q + 1, K, list); },
        "the viscosity system's", team, interrupt);
    place(tasks, values, divided, row, out.B);

    out.beta.assign(static_cast<std::size_t>(size), 0.0);
    const std::vector<double> beta = accurate::round_by_levels(
        static_cast<std::size_t>(K), precision_levels, 1, {}, [&](int level) { V.levels_.at(level); },
        [&](int level, std::size_t i, double& v) {
            const mpfr_prec_t P = V.levels_.precision(level);
            Entry entry(P);
            Factors w(P);
            w.times(5.0).times(static_cast<int>(i) == divided ? 1.0 : f.mole_fracs[i]).over(f.n);
            entry.add(w);
            return entry.round(v);
        },
        [](std::size_t) { return std::string("the right-hand side"); });
    for (int i = 0; i < K; ++i) out.beta[static_cast<std::size_t>(i * N)] = beta[static_cast<std::size_t>(i)];
    return out;
}

MulticomponentDiffusionSystem leading_block(const MulticomponentDiffusionSystem& system, int n) {
    MulticomponentDiffusionSystem out;
    const MulticomponentLayout& big = system.layout;
    out.layout = {big.K, n, big.r};
    out.divided = system.divided;
    out.delta0 = system.delta0;
    const int size = out.layout.size();
    out.A.assign(static_cast<std::size_t>(size), std::vector<double>(static_cast<std::size_t>(size), 0.0));
    for (int u = 0; u < size; ++u)
        for (int v = 0; v < size; ++v)
            out.A[static_cast<std::size_t>(u)][static_cast<std::size_t>(v)] =
                system.A[static_cast<std::size_t>(big.index(out.layout.species_of(u), out.layout.order_of(u)))]
                        [static_cast<std::size_t>(big.index(out.layout.species_of(v), out.layout.order_of(v)))];
    return out;
}

MulticomponentViscositySystem leading_block(const MulticomponentViscositySystem& system, int n) {
    MulticomponentViscositySystem out;
    out.K = system.K;
    out.N = n;
    out.divided = system.divided;
    const int size = out.K * n, N = system.N;
    out.B.assign(static_cast<std::size_t>(size), std::vector<double>(static_cast<std::size_t>(size), 0.0));
    out.beta.assign(static_cast<std::size_t>(size), 0.0);
    for (int u = 0; u < size; ++u) {
        const auto U = static_cast<std::size_t>((u / n) * N + u % n);
        out.beta[static_cast<std::size_t>(u)] = system.beta[U];
        for (int v = 0; v < size; ++v)
            out.B[static_cast<std::size_t>(u)][static_cast<std::size_t>(v)] =
                system.B[U][static_cast<std::size_t>((v / n) * N + v % n)];
    }
    return out;
}

}  // namespace viscora
