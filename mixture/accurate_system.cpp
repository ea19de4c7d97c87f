// Assembly of the accurate diffusion system.
//
// Every entry is a sum of at most two products W * R: W a product of input
// doubles, constants and one square root, R a bracket sum of
// coefficients/accurate.hpp. Both are evaluated in MPFR with an error bound;
// an entry is accepted when the bound proves its rounding to double, and is
// otherwise evaluated again at twice the precision. The working precision
// starts from the cancellation the sums show, about two bits per order.

#include <mpfr.h>

#include <array>
#include <memory>     // std::unique_ptr, std::make_unique
#include <mutex>      // std::once_flag, std::call_once
#include <stdexcept>  // std::invalid_argument
#include <string>

#include "coefficients/accurate.hpp"
#include "mixture/blocks.hpp"
#include "mixture/entry_tasks.hpp"
#include "mixture/parallel.hpp"
#include "mixture/round_by_levels.hpp"
#include "mixture/rounded_entry.hpp"
#include "mixture/state_factors.hpp"
#include "mixture/system.hpp"
#include "mixture/term_cache.hpp"

namespace viscora {

namespace {

using accurate::Approx;
using accurate::BracketSums;
using accurate::Constants;
using accurate::Entry;
using accurate::Factors;
using accurate::TermCache;

// Precisions P0, 2 P0, 4 P0, ...; an entry that no level can round (an exact
// tie or an exact zero of a bracket sum) is reported rather than guessed.
constexpr int precision_levels = 8;

// 96 bits and 9/4 bits per order: the cancellation of H_i grows by about
// two bits per order, and a base level that rounds every entry (measured to
// N = 300 for mass ratios 1 to 1e6) spares building a second one.
mpfr_prec_t base_precision(int N) { return 64 * ((96 + 9 * N / 4 + 63) / 64); }

// The tables and constants of one precision level.
struct Level {
    Level(const accurate::ExactWeights& exact, double M1, double M2, mpfr_prec_t precision)
        : sums(exact, M1, M2, precision), constants(precision) {}
    BracketSums sums;
    Constants constants;
};

}  // namespace

// Every precision level, each built on first use. Building is not
// thread-safe: a level is built before the threads that read it start (its
// own tables are filled in parallel).
class DiffusionTables::Levels {
public:
    Levels(double M1, double M2, int N) : exact_(N), M1_(M1), M2_(M2), base_(base_precision(N)) {}

    // Safe to call from several threads (the states of a sweep): a level is
    // built once, by the first to ask.
    const Level& at(int level) {
        const auto k = static_cast<std::size_t>(level);
        std::call_once(once_[k], [&] { levels_[k] = std::make_unique<Level>(exact_, M1_, M2_, precision(level)); });
        return *levels_[k];
    }
    mpfr_prec_t precision(int level) const { return base_ << level; }

private:
    accurate::ExactWeights exact_;
    double M1_, M2_;
    mpfr_prec_t base_;
    std::array<std::once_flag, precision_levels> once_;
    std::array<std::unique_ptr<Level>, precision_levels> levels_;
};

DiffusionTables::DiffusionTables(const MixtureState& state, int order)
    : M1_(state.M1), M2_(state.M2), order_(order) {
    check_order(order, accurate_max_order);
    check_accurate_inputs(state);
    levels_ = std::make_unique<Levels>(M1_, M2_, order);
    terms_ = std::make_unique<TermCache>(term_slot(order, order, 1, order) + 1);
}
DiffusionTables::~DiffusionTables() = default;

namespace {

// A term of a table entry is S M R at the precision of a level: R its
// bracket sum, M the factors that depend on the masses alone and S those of
// the state. With Z12 = (sigma12^2 / 2) sqrt(2 pi k_B T / (m0 M1 M2)) and
// Zk = sigma_k^2 sqrt(pi k_B T / m_k), an integral is 8 Z times its bracket
// sum, H_ij also times M2^(a+1/2) M1^(b+1/2); the half powers of M1 and M2
// of the weights and of H_ij are taken into the square root of Z12, and
// sqrt(T) into S.

// M R, with its error bound.
void mass_term(const MixtureState& f, const Level& level, const BlockTerm& t, Approx& out) {
    const BracketSums& sums = level.sums;
    const Constants& k = level.constants;
    const mpfr_prec_t P = sums.precision();
    Factors w(P);
    Approx r(P);
    const bool species2 = t.species == 2;
    if (t.integral == Integral::H_simple) {
        w.times_two_power(3).times_sqrt(k.pi_k, 1.0, {species2 ? f.m2() : f.m1()});
        sums.H_simple(t.a, t.b, r);
    } else if (t.integral == Integral::H_ij) {
        w.times_two_power(2).times_power(f.M2, t.a).times_power(f.M1, t.b).times_sqrt(k.two_pi_k, 1.0, {f.m0});
        sums.H_ij(t.a, t.b, r);
    } else {
        w.times_two_power(2);
        switch (t.weight.mass) {
            case MassFactor::M1: w.times(f.M1).times_sqrt(k.two_pi_k, 1.0, {f.m0, f.M1, f.M2}); break;
            case MassFactor::minus_sqrt_M2: w.times(-1.0).times_sqrt(k.two_pi_k, 1.0, {f.m0, f.M1}); break;
            case MassFactor::sqrt_M1: w.times_sqrt(k.two_pi_k, 1.0, {f.m0, f.M2}); break;
            case MassFactor::one: w.times_sqrt(k.two_pi_k, 1.0, {f.m0, f.M1, f.M2}); break;
        }
        sums.H_i(t.a, t.b, species2, r);
    }
    product(w, r, out);
}

// The entry (p, q), q <= p, of the table of mixture/blocks.hpp; with
// `divided` = s in 1, 2, every weight divided by x_s. The terms' M R come
// from `cache` where it has them (slots of order N_cache).
bool system_entry(const MixtureState& f, const Level& level, int p, int q, int divided,
                  const accurate::TermCache* cache, int N_cache, const accurate::StateFactors* state, double& out) {
    return accurate::round_entry(f, level.sums.precision(), p, q, divided, cache, N_cache, state,
                                 [&](const BlockTerm& term, Approx& v) { mass_term(f, level, term, v); }, out);
}

// delta_vector[N] = (3 / (n + n)) sqrt(2 k_B T / m0) = (3/2) sqrt(2 k_B T / (m0 n n)).
bool rhs_entry(const MixtureState& f, const Level& level, double& out) {
    const mpfr_prec_t P = level.sums.precision();
    Entry entry(P);
    Factors w(P);
    w.times(3.0).times_two_power(-1).times_sqrt(level.constants.two_k, f.T, {f.m0, f.n, f.n});
    entry.add(w);
    return entry.round(out);
}

std::string position(int p, int q) { return "(" + std::to_string(p) + ", " + std::to_string(q) + ")"; }

}  // namespace

DiffusionSystem accurate_system(const MixtureState& f, int N, int vanishing, const InterruptPoll& interrupt,
                                int threads) {
    check_order(N, accurate_max_order);
    DiffusionTables tables(f, N);
    return accurate_system(f, N, vanishing, tables, nullptr, interrupt, threads);
}

DiffusionSystem accurate_system(const MixtureState& f, int N, int vanishing, const DiffusionTables& tables,
                                const DiffusionSystem* previous, const InterruptPoll& interrupt, int threads) {
    check_order(N, accurate_max_order);
    check_accurate_inputs(f);
    if (N > tables.order() || f.M1 != tables.M1() || f.M2 != tables.M2())
        throw std::invalid_argument("accurate_system: tables of another mixture or of a lower order");
    const int old = previous == nullptr ? -1 : previous->order();
    if (previous != nullptr && (old > N || previous->divided_species != vanishing))
        throw std::invalid_argument("accurate_system: the previous system is no leading block of this one");
    const auto size = static_cast<std::size_t>(2 * N + 1);
    DiffusionSystem out;
    out.A_matrix.assign(size, std::vector<double>(size, 0.0));
    out.delta_vector.assign(size, 0.0);
    // Entries do not depend on the order: those of a previous, smaller
    // system are its own, and only the new ones are computed.
    for (int p = -old; p <= old; ++p)
        for (int q = -old; q <= old; ++q)
            out.A_matrix[static_cast<std::size_t>(p + N)][static_cast<std::size_t>(q + N)] =
                previous->A_matrix[static_cast<std::size_t>(p + old)][static_cast<std::size_t>(q + old)];

    DiffusionTables::Levels& levels = *tables.levels_;

    // One rounded value per entry (q <= p) and form: plain, or divided by the
    // vanishing mole fraction for the rows that vanish with it.
    const std::vector<EntryTask> tasks = entry_tasks(N, old, vanishing, false);
    // The M R of every new entry's terms at the first level, kept in the
    // tables for the next state of a sweep.
    const int M = tables.order();
    const Level& first = levels.at(0);
    tables.terms_->prepare(term_slots(tasks, M), first.sums.precision(), team_size(threads, accurate_work(N)),
                           interrupt, [&](std::size_t slot, Approx& out) {
        const TermSlot e = term_of_slot(slot, M);
        mass_term(f, first, diffusion_block(e.p, e.q).terms[e.t], out);
    });
    const accurate::StateFactors state(f, first.sums.precision());
    const std::vector<double> values = accurate::round_by_levels(
        tasks.size(), precision_levels, team_size(threads, accurate_work(N)), interrupt,
        [&](int level) { levels.at(level); },
        [&](int level, std::size_t k, double& out) {
            return system_entry(f, levels.at(level), tasks[k].p, tasks[k].q, tasks[k].divided,
                                level == 0 ? tables.terms_.get() : nullptr, M, level == 0 ? &state : nullptr, out);
        },
        [&](std::size_t k) { return "entry " + position(tasks[k].p, tasks[k].q); });
    place(tasks, values, vanishing, out.A_matrix, [N](int p) { return static_cast<std::size_t>(p + N); });
    out.divided_species = vanishing;

    out.delta_vector[static_cast<std::size_t>(N)] = accurate::round_by_levels(
        1, precision_levels, 1, {}, [&](int level) { levels.at(level); },
        [&](int level, std::size_t, double& v) { return rhs_entry(f, levels.at(level), v); },
        [](std::size_t) { return std::string("the right-hand side"); })[0];
    return out;
}

DiffusionSystem leading_block(const DiffusionSystem& system, int N) {
    const int big = system.order();
    const auto size = static_cast<std::size_t>(2 * N + 1);
    const auto shift = static_cast<std::size_t>(big - N);
    DiffusionSystem out;
    out.A_matrix.assign(size, std::vector<double>(size, 0.0));
    for (std::size_t i = 0; i < size; ++i)
        for (std::size_t j = 0; j < size; ++j) out.A_matrix[i][j] = system.A_matrix[i + shift][j + shift];
    out.delta_vector.assign(size, 0.0);
    out.delta_vector[static_cast<std::size_t>(N)] = system.delta_vector[static_cast<std::size_t>(big)];
    out.divided_species = system.divided_species;
    return out;
}

}  // namespace viscora
