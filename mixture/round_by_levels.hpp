#pragma once
// The passes over precision levels that round every value of a system.

#include <mpfr.h>

#include <cstddef>
#include <stdexcept>
#include <string>
#include <utility>  // std::move
#include <vector>

#include "mixture/interrupt.hpp"
#include "mixture/parallel.hpp"

namespace viscora::accurate {

// Rounds values level by level from level `from`: pass `level` asks
// round(level, k, values[k]) for every k of `pending` (the values that no
// earlier level could round, in the order given), after prepare(level) has
// built what the level reads (outside the threads, which only read it). A
// value that no level below `levels` rounds (an exact tie or an exact zero
// of a bracket sum, which inputs do not produce in practice) is reported
// with describe(k) rather than guessed.
template <class Prepare, class Round, class Describe>
void round_from_level(std::vector<double>& values, std::vector<std::size_t> pending, int from, int levels, int team,
                      const InterruptPoll& interrupt, Prepare prepare, Round round, Describe describe) {
    std::vector<char> done(values.size(), 0);
    // MPFR keeps per-thread state only when built thread-safe.
    if (!mpfr_buildopt_tls_p()) team = 1;
    for (int level = from; level < levels && !pending.empty(); ++level) {
        prepare(level);
        // Level 0 reads its terms from a cache and takes about a microsecond
        // a value; the levels above compute theirs and take longer.
        const long count_left = static_cast<long>(pending.size());
        const long grain = level == 0 ? fine_grain(count_left, team) : 1;
        parallel_for_grained(count_left, team, grain, interrupt, [&](long e, int) {
            const std::size_t k = pending[static_cast<std::size_t>(e)];
            done[k] = round(level, k, values[k]) ? 1 : 0;
        });
        std::vector<std::size_t> left;
        for (std::size_t k : pending)
            if (!done[k]) left.push_back(k);
        pending.swap(left);
    }
    if (!pending.empty())
        throw std::runtime_error(describe(pending.front()) + " could not be rounded at any working precision");
}

// Rounds `count` values, every one tried from the first level.
template <class Prepare, class Round, class Describe>
std::vector<double> round_by_levels(std::size_t count, int levels, int team, const InterruptPoll& interrupt,
                                    Prepare prepare, Round round, Describe describe) {
    std::vector<double> values(count, 0.0);
    std::vector<std::size_t> pending(count);
    for (std::size_t k = 0; k < count; ++k) pending[k] = k;
    round_from_level(values, std::move(pending), 0, levels, team, interrupt, prepare, round, describe);
    return values;
}

}  // namespace viscora::accurate
