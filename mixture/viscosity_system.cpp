// Assembly of the viscosity system in the accurate precision.
#include "mixture/viscosity_system.hpp"

#include <array>
#include <memory>     // std::unique_ptr, std::make_unique
#include <mutex>      // std::once_flag, std::call_once
#include <stdexcept>  // std::invalid_argument
#include <string>

#include "coefficients/viscosity_sums.hpp"
#include "mixture/blocks.hpp"
#include "mixture/entry_tasks.hpp"
#include "mixture/parallel.hpp"
#include "mixture/round_by_levels.hpp"
#include "mixture/rounded_entry.hpp"
#include "mixture/state_factors.hpp"
#include "mixture/term_cache.hpp"

namespace viscora {

namespace {

using accurate::Approx;
using accurate::Constants;
using accurate::Entry;
using accurate::Factors;
using accurate::ViscositySums;

constexpr int precision_levels = 8;

// The prime sums lose about one bit per order at equal masses, the others
// stay within 30 bits to N = 200: 128 + N bits round every entry at the first
// level.
mpfr_prec_t base_precision(int N) { return 64 * ((128 + N + 63) / 64); }

struct Level {
    Level(const accurate::ViscosityWeights& exact, double M1, double M2, mpfr_prec_t precision)
        : sums(exact, M1, M2, precision), constants(precision) {}
    ViscositySums sums;
    Constants constants;
};

}  // namespace

class ViscosityTables::Levels {
public:
    Levels(double M1, double M2, int N) : exact_(N), M1_(M1), M2_(M2), base_(base_precision(N)) {}
    // Safe to call from several threads (the states of a sweep): a level is
    // built once, by the first to ask.
    const Level& at(int level) {
        const auto k = static_cast<std::size_t>(level);
        std::call_once(once_[k], [&] { levels_[k] = std::make_unique<Level>(exact_, M1_, M2_, base_ << level); });
        return *levels_[k];
    }

private:
    accurate::ViscosityWeights exact_;
    double M1_, M2_;
    mpfr_prec_t base_;
    std::array<std::once_flag, precision_levels> once_;
    std::array<std::unique_ptr<Level>, precision_levels> levels_;
};

ViscosityTables::ViscosityTables(const MixtureState& state, int order)
    : M1_(state.M1), M2_(state.M2), order_(order) {
    check_viscosity_order(order);
    check_accurate_inputs(state);
    levels_ = std::make_unique<Levels>(M1_, M2_, order);
    terms_ = std::make_unique<accurate::TermCache>(term_slot(order, order, 1, order) + 1);
}
ViscosityTables::~ViscosityTables() = default;

namespace {

// A term is S M R: R its bracket sum, M the factors of the masses alone and
// S those of the state (mole fractions, diameters, sqrt(T)).

// M R, with its error bound.
void mass_term(const MixtureState& f, const Level& level, const BlockTerm& t, Approx& out) {
    const Constants& k = level.constants;
    const mpfr_prec_t P = level.sums.precision();
    Factors w(P);
    Approx r(P);
    if (t.integral == Integral::H_simple) {
        w.times_sqrt(k.pi_k, 1.0, {t.species == 2 ? f.m2() : f.m1()});
        level.sums.pure(t.a, t.b, r);
    } else {
        w.times_sqrt(k.half_pi_k, 1.0, {f.m0, f.M1, f.M2});
        if (t.integral == Integral::H_ij) {
            w.times_power(f.M1, t.b).times_power(f.M2, t.a);
            level.sums.cross(t.a, t.b, r);
        } else {
            level.sums.prime(t.a, t.b, t.species == 2, r);
        }
    }
    accurate::product(w, r, out);
}


bool system_entry(const MixtureState& f, const Level& level, int p, int q, int divided,
                  const accurate::TermCache* cache, int N_cache, const accurate::StateFactors* state, double& out) {
    return accurate::round_entry(f, level.sums.precision(), p, q, divided, cache, N_cache, state,
                                 [&](const BlockTerm& term, Approx& v) { mass_term(f, level, term, v); }, out);
}

// (5 / n) x, or 5 / n for a divided row.
bool rhs_entry(double x, double n, const Level& level, double& out) {
    Entry entry(level.sums.precision());
    Factors w(level.sums.precision());
    w.times(5.0).times(x).over(n);
    entry.add(w);
    return entry.round(out);
}

std::string position(int p, int q) { return "entry (" + std::to_string(p) + ", " + std::to_string(q) + ")"; }

}  // namespace

void check_viscosity_order(int order) {
    check_order(order, accurate_max_order);
    if (order < 1)
        throw std::invalid_argument("order: the viscosity needs order >= 1 (N = 1 is its first approximation), got " +
                                    std::to_string(order));
}

ViscositySystem viscosity_system(const MixtureState& f, int N, int vanishing, const InterruptPoll& interrupt,
                                 int threads) {
    check_viscosity_order(N);
    ViscosityTables tables(f, N);
    return viscosity_system(f, N, vanishing, tables, nullptr, interrupt, threads);
}

ViscositySystem viscosity_system(const MixtureState& f, int N, int vanishing, const ViscosityTables& tables,
                                 const ViscositySystem* previous, const InterruptPoll& interrupt, int threads) {
    check_viscosity_order(N);
    check_accurate_inputs(f);
    if (N > tables.order() || f.M1 != tables.M1() || f.M2 != tables.M2())
        throw std::invalid_argument("viscosity_system: tables of another mixture or of a lower order");
    const int old = previous == nullptr ? 0 : previous->order();
    if (previous != nullptr && (old > N || previous->divided_species != vanishing))
        throw std::invalid_argument("viscosity_system: the previous system is no leading block of this one");
    const auto size = static_cast<std::size_t>(2 * N);
    ViscositySystem out;
    out.B_matrix.assign(size, std::vector<double>(size, 0.0));
    out.beta_vector.assign(size, 0.0);
    out.divided_species = vanishing;
    // Entries do not depend on the order: only the new ones are computed.
    const auto shift = static_cast<std::size_t>(N - old);
    for (std::size_t i = 0; i < static_cast<std::size_t>(2 * old); ++i)
        for (std::size_t j = 0; j < static_cast<std::size_t>(2 * old); ++j)
            out.B_matrix[i + shift][j + shift] = previous->B_matrix[i][j];
    ViscosityTables::Levels& levels = *tables.levels_;

    const std::vector<EntryTask> tasks = entry_tasks(N, old, vanishing, true);
    // The M R of the new entries' terms at the first level, kept in the tables.
    const int M = tables.order();
    const Level& first = levels.at(0);
    tables.terms_->prepare(term_slots(tasks, M), first.sums.precision(), team_size(threads, accurate_work(N)),
                           interrupt, [&](std::size_t slot, Approx& v) {
        const TermSlot e = term_of_slot(slot, M);
        mass_term(f, first, diffusion_block(e.p, e.q).terms[e.t], v);
    });
    const accurate::StateFactors state(f, first.sums.precision());
    const std::vector<double> values = accurate::round_by_levels(
        tasks.size(), precision_levels, team_size(threads, accurate_work(N)), interrupt,
        [&](int level) { levels.at(level); },
        [&](int level, std::size_t k, double& v) {
            return system_entry(f, levels.at(level), tasks[k].p, tasks[k].q, tasks[k].divided,
                                level == 0 ? tables.terms_.get() : nullptr, M, level == 0 ? &state : nullptr, v);
        },
        [&](std::size_t k) { return position(tasks[k].p, tasks[k].q); });
    place(tasks, values, vanishing, out.B_matrix, [N](int p) { return viscosity_index(p, N); });

    const double rhs_x[2] = {vanishing == 1 ? 1.0 : f.x1, vanishing == 2 ? 1.0 : f.x2};
    const std::vector<double> beta = accurate::round_by_levels(
        2, precision_levels, 1, {}, [&](int level) { levels.at(level); },
        [&](int level, std::size_t k, double& v) { return rhs_entry(rhs_x[k], f.n, levels.at(level), v); },
        [](std::size_t) { return std::string("the right-hand side"); });
    out.beta_vector[viscosity_index(1, N)] = beta[0];
    out.beta_vector[viscosity_index(-1, N)] = beta[1];
    return out;
}

ViscositySystem leading_block(const ViscositySystem& system, int N) {
    const int big = system.order();
    const auto size = static_cast<std::size_t>(2 * N);
    const auto shift = static_cast<std::size_t>(big - N);
    ViscositySystem out;
    out.B_matrix.assign(size, std::vector<double>(size, 0.0));
    for (std::size_t i = 0; i < size; ++i)
        for (std::size_t j = 0; j < size; ++j) out.B_matrix[i][j] = system.B_matrix[i + shift][j + shift];
    out.beta_vector.assign(size, 0.0);
    out.beta_vector[viscosity_index(1, N)] = system.beta_vector[viscosity_index(1, big)];
    out.beta_vector[viscosity_index(-1, N)] = system.beta_vector[viscosity_index(-1, big)];
    out.divided_species = system.divided_species;
    return out;
}

}  // namespace viscora
