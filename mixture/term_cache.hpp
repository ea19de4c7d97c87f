#pragma once
// The state-free parts of a system's terms, kept between the states of a
// sweep.

#include <mpfr.h>

#include <cstddef>
#include <cstdint>  // std::uint32_t
#include <limits>
#include <memory>
#include <mutex>  // std::mutex, std::lock_guard
#include <optional>
#include <vector>

#include "arith/real.hpp"  // Approx
#include "mixture/interrupt.hpp"
#include "mixture/parallel.hpp"

namespace viscora::accurate {

// The state-free parts of the terms of a system's entries (the bracket sums
// times their mass and constant factors) at the first precision level, kept
// so that the states of a sweep, which share the masses, only multiply them
// by their own factors. Safe to share between threads: slots are filled
// under a lock, and an assembly reads only the slots its own fill has seen
// filled.
//
// The significands of one fill lie in one block: one allocation, made on the
// calling thread in constant time and first written by the threads that fill
// the slots, and one release when the cache goes (per-slot values, allocated
// by the filling threads and released by the caller's, took 6 ms of a 75 ms
// call at N = 100 on 15 threads to release).
class TermCache {
public:
    explicit TermCache(std::size_t slots) : slots_(slots), filled_(slots, 0) {}

    // What a fill's loop sees: the slots it is to fill, each by one thread
    // through open(), which may be called from several threads at once for
    // distinct slots.
    class Filling {
    public:
        const std::vector<std::size_t>& slots() const { return missing_; }
        bool wants(std::size_t slot) const { return position_[slot] != none; }
        Approx& open(std::size_t slot) {
            return cache_.slots_[slot].emplace(precision_, block_ + position_[slot] * words_);
        }

    private:
        friend class TermCache;
        static constexpr std::uint32_t none = std::numeric_limits<std::uint32_t>::max();
        Filling(TermCache& cache, mpfr_prec_t precision)
            : cache_(cache), precision_(precision), position_(cache.slots_.size(), none) {}
        TermCache& cache_;
        mpfr_prec_t precision_;
        std::size_t words_ = 0;
        mp_limb_t* block_ = nullptr;
        std::vector<std::size_t> missing_;
        std::vector<std::uint32_t> position_;  // in the block, of the slots to fill (the slots of a system fit)
    };

    // Under the cache's lock, the slots of `wanted` not filled yet (a slot
    // wanted twice counts once) are handed to loop(filling), which is to
    // fill every one of them; they are kept. Returns false, without calling
    // loop, when every wanted slot is filled. An interrupted or failed loop
    // leaves none of its slots behind.
    template <class Loop>
    bool fill(const std::vector<std::size_t>& wanted, mpfr_prec_t precision, Loop loop) {
        const std::lock_guard<std::mutex> lock(filling_);
        Filling filling(*this, precision);
        for (std::size_t k : wanted)
            if (!filled_[k] && filling.position_[k] == Filling::none) {
                filling.position_[k] = static_cast<std::uint32_t>(filling.missing_.size());
                filling.missing_.push_back(k);
            }
        if (filling.missing_.empty()) return false;
        filling.words_ = (mpfr_custom_get_size(precision) + sizeof(mp_limb_t) - 1) / sizeof(mp_limb_t);
        // Not initialised: each significand is written first by its slot's
        // thread.
        blocks_.emplace_back(new mp_limb_t[filling.missing_.size() * filling.words_]);
        filling.block_ = blocks_.back().get();
        try {
            loop(filling);
        } catch (...) {
            for (std::size_t k : filling.missing_) slots_[k].reset();
            blocks_.pop_back();
            throw;
        }
        for (std::size_t k : filling.missing_) filled_[k] = 1;
        return true;
    }

    // Fills the wanted slots not filled yet, slot k by fill(k, out), on `team`
    // threads (each slot by one thread).
    template <class Fill>
    void prepare(const std::vector<std::size_t>& wanted, mpfr_prec_t precision, int team,
                 const InterruptPoll& interrupt, Fill fill) {
        if (!mpfr_buildopt_tls_p()) team = 1;
        this->fill(wanted, precision, [&](Filling& filling) {
            const std::vector<std::size_t>& missing = filling.slots();
            parallel_for_interruptible(static_cast<long>(missing.size()), team, interrupt, [&](long e, int) {
                const std::size_t k = missing[static_cast<std::size_t>(e)];
                fill(k, filling.open(k));
            });
        });
    }
    const Approx* at(std::size_t slot) const { return slots_[slot] ? &*slots_[slot] : nullptr; }

private:
    std::vector<std::optional<Approx>> slots_;
    std::vector<char> filled_;  // which slots a fill has completed: the compact form that fills scan
    std::vector<std::unique_ptr<mp_limb_t[]>> blocks_;
    std::mutex filling_;
};

}  // namespace viscora::accurate
