#pragma once
// The values an accurate assembly rounds: each entry (p, q), q <= p, of the
// table of mixture/blocks.hpp once as its formula gives it and, where a row
// vanishes with a mole fraction, once divided by it (row_vanishes_with).

#include <algorithm>  // std::max, std::min
#include <cstddef>
#include <cstdlib>    // std::abs
#include <vector>

#include "mixture/blocks.hpp"

namespace viscora {

struct EntryTask {
    int p, q, divided;  // divided: 0, or the vanishing species
};

// The tasks of the entries of order N that a system of order `old` does not
// have (old = -1: all), without the shared index 0 if `without_zero`, the
// heaviest first: same-sign entries cost about min(|p|, |q|), the others
// less, so that no thread is left with a heavy one at the end.
inline std::vector<EntryTask> entry_tasks(int N, int old, int vanishing, bool without_zero) {
    std::vector<EntryTask> tasks;
    for (int p = -N; p <= N; ++p)
        for (int q = -N; q <= p; ++q) {
            if (std::max(std::abs(p), std::abs(q)) <= old || (without_zero && (p == 0 || q == 0))) continue;
            const bool row_p = vanishing != 0 && row_vanishes_with(vanishing, p);
            const bool row_q = vanishing != 0 && row_vanishes_with(vanishing, q);
            if (!row_p || !row_q) tasks.push_back({p, q, 0});
            if (row_p || row_q) tasks.push_back({p, q, vanishing});
        }
    const auto cost = [](const EntryTask& t) {
        const int m = std::min(std::abs(t.p), std::abs(t.q));
        return (t.p > 0) == (t.q > 0) ? 2 * m + 2 : m + 1;
    };
    // A stable counting sort by cost, descending: the costs are 1 .. 2N + 2,
    // and one pass over O(N^2) tasks keeps this off the serial part of an
    // assembly.
    std::vector<std::size_t> start(static_cast<std::size_t>(2 * N + 4), 0);
    for (const EntryTask& t : tasks) ++start[static_cast<std::size_t>(2 * N + 2 - cost(t)) + 1];
    for (std::size_t c = 1; c < start.size(); ++c) start[c] += start[c - 1];
    std::vector<EntryTask> sorted(tasks.size());
    for (const EntryTask& t : tasks) sorted[start[static_cast<std::size_t>(2 * N + 2 - cost(t))]++] = t;
    tasks.swap(sorted);
    return tasks;
}

// Writes value k of task k at row p, column q and at row q, column p, each
// row taking the divided value if it vanishes and the plain one otherwise;
// index(p) is the row or column of index p.
template <class Matrix, class Index>
void place(const std::vector<EntryTask>& tasks, const std::vector<double>& values, int vanishing, Matrix& m,
           Index index) {
    for (std::size_t k = 0; k < tasks.size(); ++k) {
        const EntryTask& t = tasks[k];
        const bool divided = t.divided != 0;
        if (divided == (vanishing != 0 && row_vanishes_with(vanishing, t.p))) m[index(t.p)][index(t.q)] = values[k];
        if (divided == (vanishing != 0 && row_vanishes_with(vanishing, t.q))) m[index(t.q)][index(t.p)] = values[k];
    }
}

}  // namespace viscora
