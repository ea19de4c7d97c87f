#pragma once
// The state-free parts of a system's terms, kept between the states of a
// sweep.

#include <mpfr.h>

#include <cstddef>
#include <memory>
#include <mutex>  // std::mutex, std::lock_guard
#include <vector>

#include "arith/real.hpp"  // Approx
#include "mixture/interrupt.hpp"
#include "mixture/parallel.hpp"

namespace viscora::accurate {

// The state-free parts of the terms of a system's entries (the bracket sums
// times their mass and constant factors) at the first precision level, kept
// so that the states of a sweep, which share the masses, only multiply them
// by their own factors. Safe to share between threads: slots are filled
// under a lock, and an assembly reads only the slots its own prepare() has
// seen filled.
class TermCache {
public:
    explicit TermCache(std::size_t slots) : slots_(slots) {}

    // Fills the wanted slots not filled yet, slot k by fill(k, out), on `team`
    // threads (each slot by one thread).
    // An interrupted or failed fill leaves none of its slots behind.
    template <class Fill>
    void prepare(const std::vector<std::size_t>& wanted, mpfr_prec_t precision, int team,
                 const InterruptPoll& interrupt, Fill fill) {
        const std::lock_guard<std::mutex> lock(filling_);
        std::vector<std::size_t> missing;
        std::vector<char> taken(slots_.size(), 0);  // a slot wanted twice is filled once
        for (std::size_t k : wanted)
            if (!slots_[k] && !taken[k]) {
                taken[k] = 1;
                missing.push_back(k);
            }
        if (!mpfr_buildopt_tls_p()) team = 1;
        // Each slot is allocated by the thread that fills it: distinct
        // elements, and no serial pass of allocations before the loop.
        try {
            parallel_for_interruptible(static_cast<long>(missing.size()), team, interrupt, [&](long e, int) {
                const std::size_t k = missing[static_cast<std::size_t>(e)];
                auto slot = std::make_unique<Approx>(precision);
                fill(k, *slot);
                slots_[k] = std::move(slot);
            });
        } catch (...) {
            for (std::size_t k : missing) slots_[k].reset();
            throw;
        }
    }
    const Approx* at(std::size_t slot) const { return slots_[slot].get(); }

private:
    std::vector<std::unique_ptr<Approx>> slots_;
    std::mutex filling_;
};

}  // namespace viscora::accurate
