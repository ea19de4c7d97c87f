#pragma once
// The lists an accurate assembly reads its entries' terms by: which slots of
// each pair's term cache every entry sums, in which units the entries are
// taken, and the first level's groups of those units. They depend on the
// order and the system's layout alone, not on the state, and the binary
// systems keep theirs for the process (kept_entries).

#include <algorithm>  // std::equal, std::min
#include <cstddef>
#include <cstdint>  // std::uint32_t
#include <cstdlib>  // std::abs
#include <functional>
#include <memory>
#include <typeindex>
#include <vector>

#include "mixture/blocks.hpp"  // term_slot
#include "mixture/entry_tasks.hpp"
#include "mixture/term_cache.hpp"  // accurate::FillPlan

namespace viscora {

// A term of an entry assembled from the tables of one or more pairs: term t
// of the binary entry (p, q) of pair `pair`'s tables (so that its M R is the
// one that pair's term cache keeps), times the state factor `factor`.
struct PairTerm {
    int pair, p, q, t;
    std::size_t factor;
};

// The group of an entry and the cost of its terms.
struct EntryGroup {
    std::uint32_t group;
    float cost;
};

// Items 0 .. keys.size() - 1 by key (a stable counting sort): key g's items
// are items[first[g] .. first[g + 1]).
inline void by_key(const std::vector<std::size_t>& keys, std::size_t key_count, std::vector<std::size_t>& items,
                   std::vector<std::size_t>& first) {
    first.assign(key_count + 1, 0);
    for (std::size_t g : keys) ++first[g + 1];
    for (std::size_t g = 0; g < key_count; ++g) first[g + 1] += first[g];
    items.resize(keys.size());
    std::vector<std::size_t> next(first.begin(), first.end() - 1);
    for (std::size_t k = 0; k < keys.size(); ++k) items[next[keys[k]]++] = k;
}

struct EntryLists {
    // Entry k's terms of pair j, in order, are slots of pair j's term cache;
    // those of pair 0 are slots[0][first_slot[k] .. first_slot[k + 1]).
    std::vector<std::vector<std::size_t>> slots;
    std::vector<std::size_t> first_slot;
    // One pair's entries in units, a unit the consecutive entries of the
    // same terms (an entry and its form divided by a vanishing mole
    // fraction): unit u is entries units[u] .. units[u + 1] - 1; own_terms
    // if no term is shared between units.
    std::vector<std::size_t> units;
    bool own_terms = false;
    // For a Kind whose first level's rows are filled by group: the units of
    // group g, group_units[first_group_unit[g] .. first_group_unit[g + 1]),
    // and the cost of their terms (an integral of p and q costs about
    // min(|p|, |q|) + 1 products, a term's factors and rounding about ten).
    std::vector<std::size_t> group_units, first_group_unit;
    std::vector<double> group_cost;
    // One pair's fill of a fresh term cache (TermCache::fill).
    accurate::FillPlan fresh_fill;

    std::size_t bytes() const;
};

// The lists of `count` entries of tables of order M, entry k's terms given
// by terms_of(k, out), from `pair_count` pairs.
template <class Kind, class TermsOf>
EntryLists entry_lists(std::size_t pair_count, std::size_t count, int M, TermsOf terms_of) {
    EntryLists out;
    out.slots.resize(pair_count);
    out.first_slot.assign(count + 1, 0);
    std::vector<EntryGroup> entry_groups(Kind::deferred_rows && pair_count == 1 ? count : 0);
    std::vector<PairTerm> list;
    for (std::size_t k = 0; k < count; ++k) {
        terms_of(k, list);
        for (const PairTerm& t : list)
            out.slots[static_cast<std::size_t>(t.pair)].push_back(term_slot(t.p, t.q, t.t, M));
        out.first_slot[k + 1] = out.slots[0].size();
        if constexpr (Kind::deferred_rows) {
            if (entry_groups.empty()) continue;
            EntryGroup& e = entry_groups[k];
            e = {static_cast<std::uint32_t>(Kind::entry_group(list.front().p, list.front().q)), 0.0f};
            for (const PairTerm& t : list)
                e.cost += static_cast<float>(std::min(std::abs(t.p), std::abs(t.q)) + 11);
        }
    }
    if (pair_count != 1) return out;

    const std::vector<std::size_t>& slots = out.slots[0];
    const std::vector<std::size_t>& first = out.first_slot;
    const std::size_t slot_count = term_slot(M, M, 1, M) + 1;  // of the tables' term cache
    out.fresh_fill = accurate::fill_plan(slots, slot_count);
    const auto same_terms = [&](std::size_t a, std::size_t b) {
        return first[a + 1] - first[a] == first[b + 1] - first[b] &&
               std::equal(slots.begin() + static_cast<std::ptrdiff_t>(first[a]),
                          slots.begin() + static_cast<std::ptrdiff_t>(first[a + 1]),
                          slots.begin() + static_cast<std::ptrdiff_t>(first[b]));
    };
    out.units.push_back(0);
    for (std::size_t k = 1; k < count; ++k)
        if (!same_terms(k - 1, k)) out.units.push_back(k);
    out.units.push_back(count);
    const std::size_t unit_count = out.units.size() - 1;
    out.own_terms = true;
    std::vector<std::size_t> owner(slot_count, count);  // the unit of a slot
    for (std::size_t u = 0; u < unit_count && out.own_terms; ++u)
        for (std::size_t e = first[out.units[u]]; e < first[out.units[u] + 1]; ++e) {
            std::size_t& o = owner[slots[e]];
            if (o != count && o != u) out.own_terms = false;
            o = u;
        }
    if constexpr (Kind::deferred_rows) {
        const std::size_t groups = Kind::groups(M);
        std::vector<std::size_t> unit_group(unit_count);
        out.group_cost.assign(groups, 0.0);
        for (std::size_t u = 0; u < unit_count; ++u) {
            const EntryGroup& e = entry_groups[out.units[u]];
            unit_group[u] = e.group;
            out.group_cost[e.group] += e.cost;
        }
        by_key(unit_group, groups, out.group_units, out.first_group_unit);
    }
    return out;
}

// A binary system's tasks and their lists.
struct KeptEntries {
    std::vector<EntryTask> tasks;
    EntryLists lists;
};

// The entries of the binary system of Kind `kind` of order N from tables of
// order M, over a system of order `old` (-1: none) and divided by the
// vanishing species `vanishing` (0: none), made by `make` on first use and
// kept: the last few asked for, up to 32 MB (at N = 100 they are 1.4 MB and
// took 2.4 ms, serial, of a 50 ms call on 15 threads; at N = 400, 23 MB).
// Safe to call from several threads.
std::shared_ptr<const KeptEntries> kept_entries(std::type_index kind, int N, int M, int old, int vanishing,
                                                const std::function<KeptEntries()>& make);

// In a forked child: the keeper starts empty.
void kept_entries_after_fork();

}  // namespace viscora
