#pragma once
// The assembly of an accurate system, one driver for both systems.
//
// Every entry is a sum of one or two terms S M R: R a bracket sum, M the
// factors of the masses and constants, S those of the state
// (mixture/state_factors.hpp). Each is evaluated in MPFR with an error
// bound; an entry is accepted when the bound proves its rounding to double,
// and is otherwise evaluated again at twice the precision.
//
// A system of K species is assembled from the tables of its pairs, each
// the binary tables of the pair's masses and models, its entries sums of up
// to K such terms (round_entries).
//
// A binary system is a Kind that names what differs:
//   Weights, Sums           the exact tables of an order, and their values at one precision
//   base_precision(N)       the first working precision
//   check_order(N)          refuses an order the system has not
//   block(p, q)             its table of terms (mixture/blocks.hpp)
//   without_zero            whether it has no index 0
//   size(N), index(p, N)    its rows, and the row of index p
//   mass_term(f, level, term, out)      M R of a term
//   rhs_rows(N), rhs_factors(f, vanishing, constants, k, w)   its right-hand side, products of factors
// and the system value has matrix(), rhs(), order() and divided_species.

#include <mpfr.h>

#include <algorithm>  // std::stable_sort
#include <array>
#include <cstddef>
#include <memory>
#include <mutex>  // std::once_flag, std::call_once
#include <optional>
#include <stdexcept>
#include <string>
#include <typeinfo>
#include <utility>  // std::move
#include <vector>

#include "coefficients/collision.hpp"
#include "mixture/blocks.hpp"
#include "mixture/bracket_tables.hpp"
#include "mixture/entry_lists.hpp"
#include "mixture/entry_tasks.hpp"
#include "mixture/kept_weights.hpp"
#include "mixture/parallel.hpp"
#include "mixture/round_by_levels.hpp"
#include "mixture/rounded_entry.hpp"
#include "mixture/state_factors.hpp"
#include "mixture/term_cache.hpp"

namespace viscora {

// Precisions P0, 2 P0, 4 P0, ...; an entry that no level can round (an exact
// tie or an exact zero of a bracket sum) is reported rather than guessed.
inline constexpr int precision_levels = 8;

// The tables and constants of one precision level.
template <class Kind>
struct Level {
    Level(const typename Kind::Weights& exact, double M1, double M2, mpfr_prec_t precision)
        : sums(exact, M1, M2, precision), constants(precision) {}
    // With the second pass of the tables left to the caller (Kinds whose
    // Sums have rows()).
    struct Deferred {};
    Level(const typename Kind::Weights& exact, double M1, double M2, mpfr_prec_t precision, Deferred)
        : sums(exact, M1, M2, precision, true), constants(precision) {}
    typename Kind::Sums sums;
    accurate::Constants constants;
};

// Every precision level, each built on first use, once (its own tables are
// filled in parallel). Exact pair integrals give one set of exact weights for
// every level; those of inverse power laws are computed at each level's
// precision, with their error bound, for its own weights. Levels of the same
// order and pair models (`sibling`, the other pairs of a K-species mixture)
// share their weights.
template <class Kind>
class BracketTables<Kind>::Levels {
public:
    Levels(const MixtureState& state, int N, Levels* sibling)
        : model_(state.model), N_(N), M1_(state.M1), M2_(state.M2), base_(Kind::base_precision(N)) {
        if (sibling != nullptr && (sibling->N_ != N || !same_integrals(sibling->model_, model_))) sibling = nullptr;
        if (model_.inverse_power()) {
            sibling_ = sibling != nullptr && sibling->sibling_ != nullptr ? sibling->sibling_ : sibling;
            return;
        }
        if (sibling != nullptr) exact_ = sibling->exact_;
        else exact_ = kept_weights<typename Kind::Weights>(model_, N);
    }

    // Safe to call from several threads (the states of a sweep): a level is
    // built once, by the first to ask.
    const Level<Kind>& at(int level) {
        const auto k = static_cast<std::size_t>(level);
        std::call_once(once_[k], [&] {
            const mpfr_prec_t P = base_ << level;
            if (exact_) {
                levels_[k] = std::make_unique<Level<Kind>>(*exact_, M1_, M2_, P);
            } else {
                // The integrals' cost grows as the cube of the precision:
                // levels above the third (entries of exact ties or zeros,
                // which such integrals do not produce) are not built for them.
                if (level > 2)
                    throw std::runtime_error("an inverse-power-law entry could not be rounded at " +
                                             std::to_string(base_ << 2) + " bits");
                levels_[k] = std::make_unique<Level<Kind>>(weights_at(level), M1_, M2_, P);
            }
        });
        return *levels_[k];
    }

    // Builds the first level with the second pass of its tables left to
    // run(level), which is to fill every row, unless it is built already:
    // true if built here. Whoever asks for the level meanwhile waits for it;
    // if run fails, the level is not kept and the next to ask builds it.
    template <class Run>
    bool build_first(Run run) {
        bool here = false;
        std::call_once(once_[0], [&] {
            if (exact_)
                levels_[0] = std::make_unique<Level<Kind>>(*exact_, M1_, M2_, base_, typename Level<Kind>::Deferred{});
            else
                levels_[0] =
                    std::make_unique<Level<Kind>>(weights_at(0), M1_, M2_, base_, typename Level<Kind>::Deferred{});
            try {
                run(*levels_[0]);
            } catch (...) {
                levels_[0].reset();
                throw;
            }
            here = true;
        });
        return here;
    }

private:
    // The weights of an inverse power law at a level's precision, built once
    // by the first set of levels that shares them.
    const typename Kind::Weights& weights_at(int level) {
        if (sibling_ != nullptr) return sibling_->weights_at(level);
        const auto k = static_cast<std::size_t>(level);
        std::call_once(weights_once_[k], [&] {
            weights_[k] = std::make_unique<const typename Kind::Weights>(
                N_, mixture_integrals(model_, N_ + 2, base_ << level));
        });
        return *weights_[k];
    }

    CollisionModel model_;
    int N_;
    std::shared_ptr<const typename Kind::Weights> exact_;
    Levels* sibling_ = nullptr;
    double M1_, M2_;
    mpfr_prec_t base_;
    std::array<std::once_flag, precision_levels> once_, weights_once_;
    std::array<std::unique_ptr<Level<Kind>>, precision_levels> levels_;
    std::array<std::unique_ptr<const typename Kind::Weights>, precision_levels> weights_;
};

template <class Kind>
BracketTables<Kind>::BracketTables(const MixtureState& state, int order, const BracketTables* sibling)
    : M1_(state.M1), M2_(state.M2), order_(order), model_(state.model) {
    Kind::check_order(order);
    check_accurate_inputs(state);
    levels_ = std::make_unique<Levels>(state, order, sibling != nullptr ? sibling->levels_.get() : nullptr);
    terms_ = std::make_unique<accurate::TermCache>(term_slot(order, order, 1, order) + 1);
}

template <class Kind>
BracketTables<Kind>::~BracketTables() = default;

// The tables of one pair and the binary state of its masses and pair models,
// which its terms' mass factors read.
template <class Kind>
struct PairSource {
    const BracketTables<Kind>* tables;
    const MixtureState* masses;
};

// The rows of a first level's second pass in groups, with the units whose
// terms read them: Kind::entry_group(p, q) names the one group whose rows
// every term of entry (p, q) reads, Kind::row_group(sums, r) the group of
// row r, of Kind::groups(N). order: the groups with rows or units, the
// heaviest first, by the rows' costs and their units' terms.
struct Groups {
    std::vector<std::size_t> rows, first_row;  // group g: rows[first_row[g] .. first_row[g + 1])
    std::vector<std::size_t> order;
};

template <class Kind>
Groups row_groups(const typename Kind::Sums& sums, int N, const EntryLists& lists) {
    const std::size_t groups = Kind::groups(N), row_count = sums.rows();
    std::vector<double> cost = lists.group_cost;
    std::vector<std::size_t> row_group(row_count);
    for (std::size_t r = 0; r < row_count; ++r) {
        row_group[r] = Kind::row_group(sums, r);
        cost[row_group[r]] += sums.row_cost(r);
    }
    Groups out;
    by_key(row_group, groups, out.rows, out.first_row);
    for (std::size_t g = 0; g < groups; ++g)
        if (cost[g] > 0.0) out.order.push_back(g);
    std::stable_sort(out.order.begin(), out.order.end(), [&](std::size_t a, std::size_t b) { return cost[a] > cost[b]; });
    return out;
}

// Rounds `count` entries, entry k the sum of S M R over its terms
// (terms_of(k, out), up to one per partner species; `lists` their
// entry_lists): M R of its pair's tables, from their term cache at the
// first level (filled here for every term the entries have) and computed
// at the higher ones, S the term's factor among factors_of(precision),
// which are formed once per level. Every pair's tables have the same order,
// hence the same precisions. describe(k) names entry k in the error of one
// that no level rounds.
template <class Kind, class TermsOf, class FactorsOf, class Describe>
std::vector<double> round_entries(const std::vector<PairSource<Kind>>& pairs, const EntryLists& lists,
                                  std::size_t count, TermsOf terms_of, FactorsOf factors_of, int team,
                                  const InterruptPoll& interrupt, Describe describe) {
    // MPFR keeps per-thread state only when built thread-safe.
    const int across = mpfr_buildopt_tls_p() ? team : 1;
    // The loops of the tables, the fill and the levels, on workers that stay
    // on their CPUs throughout.
    const AwakeTeam awake(across);
    const int M = pairs.front().tables->order();
    const std::vector<std::vector<std::size_t>>& slots = lists.slots;
    const std::vector<std::size_t>& units = lists.units;
    // The factors and each pair's level of every level prepared, which the
    // roundings read.
    std::vector<std::vector<accurate::Factors>> factors(precision_levels);
    std::vector<std::vector<const Level<Kind>*>> level_of(
        precision_levels, std::vector<const Level<Kind>*>(pairs.size(), nullptr));
    const auto prepare = [&](int level) {
        const auto l = static_cast<std::size_t>(level);
        for (std::size_t j = 0; j < pairs.size(); ++j) level_of[l][j] = &pairs[j].tables->levels().at(level);
        factors[l] = factors_of(level_of[l][0]->sums.precision());
    };
    const auto round = [&](int level, std::size_t k, double& v) {
        std::vector<PairTerm> own;
        terms_of(k, own);
        const auto l = static_cast<std::size_t>(level);
        const std::vector<accurate::Factors>& S = factors[l];
        const mpfr_prec_t P = level_of[l][0]->sums.precision();
        accurate::Entry entry(P);
        std::optional<accurate::Approx> mine;  // only where the cache has no value
        for (const PairTerm& t : own) {
            const PairSource<Kind>& pair = pairs[static_cast<std::size_t>(t.pair)];
            const accurate::Approx* mr =
                level == 0 ? pair.tables->terms().at(term_slot(t.p, t.q, t.t, M)) : nullptr;
            if (mr == nullptr) {
                mine.emplace(P);
                Kind::mass_term(*pair.masses, *level_of[l][static_cast<std::size_t>(t.pair)],
                                Kind::block(t.p, t.q).terms[t.t], *mine);
                mr = &*mine;
            }
            entry.add(S[t.factor], *mr);
        }
        return entry.round(v);
    };

    // When no term is shared between one pair's units, one loop over the
    // units, the heaviest first, fills each unit's missing terms and rounds
    // its entries at the first level: the fill and the first level in one
    // parallel phase, where two phases cost two tails (one time slice each
    // on a loaded machine). The values are those of two phases: each term
    // is the same M R, each entry the same sum.
    std::vector<double> values(count, 0.0);
    if (lists.own_terms) {
        const PairSource<Kind>& pair = pairs.front();
        std::vector<char> done(count, 0);
        // Unit u's missing terms filled and its entries rounded at the first
        // level, whose tables the terms read are built.
        const auto unit = [&](const Level<Kind>& first, accurate::TermCache::Filling& filling, std::size_t u) {
            const std::size_t begin = units[u], end = units[u + 1];
            std::vector<PairTerm> own;
            terms_of(begin, own);
            for (const PairTerm& t : own) {
                const std::size_t slot = term_slot(t.p, t.q, t.t, M);
                if (!filling.wants(slot)) continue;
                Kind::mass_term(*pair.masses, first, Kind::block(t.p, t.q).terms[t.t], filling.open(slot));
            }
            for (std::size_t k = begin; k < end; ++k) done[k] = round(0, k, values[k]) ? 1 : 0;
        };
        const long unit_count = static_cast<long>(units.size() - 1);
        bool filled = false, built = false;
        if constexpr (Kind::deferred_rows) {
            // The first level built here: the second pass of its tables goes
            // into the same loop. The terms of one unit read the rows of one
            // group (row_groups), and a task fills a group's rows and then
            // does its units, the heaviest group first: each row is written
            // and read by one thread, from its own cache (rows filled by one
            // thread and read by all took 7 % more of the threads' time at
            // N = 100 on 15 threads), and no unit waits for another's rows.
            built = pair.tables->levels().build_first([&](Level<Kind>& first) {
                level_of[0][0] = &first;
                factors[0] = factors_of(first.sums.precision());
                const Groups groups = row_groups<Kind>(first.sums, M, lists);
                const auto fill_group = [&](std::size_t g, accurate::TermCache::Filling* filling) {
                    for (std::size_t e = groups.first_row[g]; e < groups.first_row[g + 1]; ++e)
                        first.sums.fill_row(groups.rows[e]);
                    if (filling == nullptr) return;
                    for (std::size_t e = lists.first_group_unit[g]; e < lists.first_group_unit[g + 1]; ++e)
                        unit(first, *filling, lists.group_units[e]);
                };
                const auto group_count = static_cast<long>(groups.order.size());
                filled = pair.tables->terms().fill(
                    slots[0], first.sums.precision(),
                    [&](accurate::TermCache::Filling& filling) {
                        parallel_for_interruptible(group_count, across, interrupt, [&](long k, int) {
                            fill_group(groups.order[static_cast<std::size_t>(k)], &filling);
                        });
                    },
                    &lists.fresh_fill);
                if (!filled)
                    parallel_for_interruptible(group_count, across, interrupt, [&](long k, int) {
                        fill_group(groups.order[static_cast<std::size_t>(k)], nullptr);
                    });
            });
        }
        if (!built) {
            const Level<Kind>& first = pair.tables->levels().at(0);
            prepare(0);
            filled = pair.tables->terms().fill(
                slots[0], first.sums.precision(),
                [&](accurate::TermCache::Filling& filling) {
                    parallel_for_interruptible(unit_count, across, interrupt, [&](long u, int) {
                        unit(first, filling, static_cast<std::size_t>(u));
                    });
                },
                &lists.fresh_fill);
        }
        if (filled) {
            std::vector<std::size_t> pending;
            for (std::size_t k = 0; k < count; ++k)
                if (!done[k]) pending.push_back(k);
            accurate::round_from_level(values, std::move(pending), 1, precision_levels, team, interrupt, prepare,
                                       round, describe);
            return values;
        }
    } else {
        // The M R of every term at the first level, kept in the tables for
        // the next state of a sweep. Pairs at least half as many as the
        // threads (a K-species system from K = 5 on 15 threads) are filled
        // side by side, one pair per thread, in one parallel phase: that
        // keeps half the team busy or more, where a phase per pair costs a
        // team start each (on a loaded machine K = 5 at N = 20 took 1.0 s
        // so, 0.05 s side by side); fewer are filled one after another on
        // the whole team.
        const auto fill = [&](std::size_t j, int inner, const InterruptPoll& poll) {
            const PairSource<Kind>& pair = pairs[j];
            const Level<Kind>& first = pair.tables->levels().at(0);
            pair.tables->terms().prepare(
                slots[j], first.sums.precision(), inner, poll, [&](std::size_t slot, accurate::Approx& v) {
                    const TermSlot e = term_of_slot(slot, M);
                    Kind::mass_term(*pair.masses, first, Kind::block(e.p, e.q).terms[e.t], v);
                });
        };
        if (pairs.size() > 1 && 2 * pairs.size() >= static_cast<std::size_t>(across))
            parallel_for_interruptible(static_cast<long>(pairs.size()), across, interrupt,
                                       [&](long j, int) { fill(static_cast<std::size_t>(j), 1, {}); });
        else
            for (std::size_t j = 0; j < pairs.size(); ++j) fill(j, team, interrupt);
    }
    // Every term in the cache already (or the terms shared between units):
    // the first level reads them in a phase of its own.
    std::vector<std::size_t> pending(count);
    for (std::size_t k = 0; k < count; ++k) pending[k] = k;
    accurate::round_from_level(values, std::move(pending), 0, precision_levels, team, interrupt, prepare, round,
                               describe);
    return values;
}

// Rounds `count` values that are each one product of factors (the
// right-hand sides), value k formed by factors(constants, k, w) at a level's
// precision.
template <class Levels, class Build>
std::vector<double> round_products(Levels& levels, std::size_t count, Build factors) {
    return accurate::round_by_levels(
        count, precision_levels, 1, {}, [&](int level) { levels.at(level); },
        [&](int level, std::size_t k, double& v) {
            const auto& at = levels.at(level);
            const mpfr_prec_t P = at.sums.precision();
            accurate::Entry entry(P);
            accurate::Factors w(P);
            factors(at.constants, k, w);
            entry.add(w);
            return entry.round(v);
        },
        [](std::size_t) { return std::string("the right-hand side"); });
}

// The system of order N of state f from `tables`; with `previous` (a system
// of the same state, division and a lower order) its entries are taken over
// and only the new ones computed. `name` names the caller in its errors.
template <class Kind, class System>
System assemble(const MixtureState& f, int N, int vanishing, const BracketTables<Kind>& tables, const System* previous,
                const InterruptPoll& interrupt, int threads, const char* name) {
    Kind::check_order(N);
    check_accurate_inputs(f);
    if (!tables.serve(f, N))
        throw std::invalid_argument(std::string(name) + ": tables of another mixture or of a lower order");
    const int old = previous == nullptr ? -1 : previous->order();
    if (previous != nullptr && (old > N || previous->divided_species != vanishing))
        throw std::invalid_argument(std::string(name) + ": the previous system is no leading block of this one");
    const auto size = static_cast<std::size_t>(Kind::size(N));
    System out;
    out.matrix().assign(size, std::vector<double>(size, 0.0));
    out.rhs().assign(size, 0.0);
    out.divided_species = vanishing;
    // Entries do not depend on the order: those of a previous, smaller
    // system are its own, and only the new ones are computed.
    if (previous != nullptr) {
        const std::size_t shift = size - previous->rhs().size(), small = previous->rhs().size();
        for (std::size_t i = 0; i < small; ++i)
            for (std::size_t j = 0; j < small; ++j)
                out.matrix()[i + shift / 2][j + shift / 2] = previous->matrix()[i][j];
    }

    // One rounded value per entry (q <= p) and form: plain, or divided by the
    // vanishing mole fraction for the rows that vanish with it. The binary
    // system is the one pair's, its terms those of its block table.
    const int M = tables.order();
    const auto terms_of = [](const std::vector<EntryTask>& tasks) {
        return [&tasks](std::size_t k, std::vector<PairTerm>& list) {
            list.clear();
            const EntryTask& task = tasks[k];
            const auto block = Kind::block(task.p, task.q);
            for (int t = 0; t < block.count; ++t) {
                const auto& term = block.terms[t];
                const Weight weight =
                    task.divided != 0 ? divided_by_mole_fraction(term.weight, task.divided) : term.weight;
                list.push_back({0, task.p, task.q, t, accurate::state_factor_index(term, weight)});
            }
        };
    };
    const std::shared_ptr<const KeptEntries> entries = kept_entries(typeid(Kind), N, M, old, vanishing, [&] {
        KeptEntries made;
        made.tasks = entry_tasks(N, old, vanishing, Kind::without_zero);
        made.lists = entry_lists<Kind>(1, made.tasks.size(), M, terms_of(made.tasks));
        return made;
    });
    const std::vector<EntryTask>& tasks = entries->tasks;
    const std::vector<PairSource<Kind>> pairs{{&tables, &f}};
    const std::vector<double> values = round_entries(
        pairs, entries->lists, tasks.size(), terms_of(tasks),
        [&](mpfr_prec_t P) { return accurate::state_factors(f, P); }, team_size(threads, accurate_work(N)),
        interrupt,
        [&](std::size_t k) {
            return "entry (" + std::to_string(tasks[k].p) + ", " + std::to_string(tasks[k].q) + ")";
        });
    place(tasks, values, vanishing, out.matrix(), [N](int p) { return Kind::index(p, N); });

    const std::vector<std::size_t> rows = Kind::rhs_rows(N);
    const std::vector<double> rhs = round_products(
        tables.levels(), rows.size(), [&](const accurate::Constants& c, std::size_t k, accurate::Factors& w) {
            Kind::rhs_factors(f, vanishing, c, k, w);
        });
    for (std::size_t k = 0; k < rows.size(); ++k) out.rhs()[rows[k]] = rhs[k];
    return out;
}

}  // namespace viscora
