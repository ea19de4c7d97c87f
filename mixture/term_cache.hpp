#pragma once
// The state-free parts of a system's terms, kept between the states of a
// sweep.

#include <mpfr.h>

#include <algorithm>  // std::fill
#include <cstddef>
#include <cstdint>  // std::uint32_t
#include <deque>
#include <limits>
#include <memory>
#include <mutex>  // std::mutex, std::lock_guard
#include <new>    // std::launder
#include <vector>

#include "arith/kept_memory.hpp"
#include "arith/real.hpp"  // Approx
#include "mixture/interrupt.hpp"
#include "mixture/parallel.hpp"

namespace viscora::accurate {

// The slots that a fill of `wanted` is to fill, in the order they first
// appear there (a slot wanted twice counts once), skipping those `filled`
// marks (none if null); and each one's place in that order, `none`
// elsewhere, over `slots` slots.
struct FillPlan {
    static constexpr std::uint32_t none = std::numeric_limits<std::uint32_t>::max();
    std::vector<std::size_t> missing;
    std::vector<std::uint32_t> position;
};

inline FillPlan fill_plan(const std::vector<std::size_t>& wanted, std::size_t slots,
                          const std::vector<char>* filled = nullptr) {
    FillPlan plan;
    plan.position.assign(slots, FillPlan::none);
    for (std::size_t k : wanted)
        if ((filled == nullptr || !(*filled)[k]) && plan.position[k] == FillPlan::none) {
            plan.position[k] = static_cast<std::uint32_t>(plan.missing.size());
            plan.missing.push_back(k);
        }
    return plan;
}

// The state-free parts of the terms of a system's entries (the bracket sums
// times their mass and constant factors) at the first precision level, kept
// so that the states of a sweep, which share the masses, only multiply them
// by their own factors. Safe to share between threads: slots are filled
// under a lock, and an assembly reads only the slots its own fill has seen
// filled.
//
// The values of one fill lie in one block, each value's header beside its
// significand: one allocation, made on the calling thread in constant time
// and first written by the threads that fill the values, and one release
// when the cache goes. The cache itself holds a pointer per slot. (Values
// allocated one by one by the filling threads took 6 ms of a 75 ms call at
// N = 100 on 15 threads to release; a table of headers for every slot,
// cleared on the calling thread, 1 ms of it to build.)
class TermCache {
    // The values of one fill: `count` records of a header and its
    // significand, each constructed when opened.
    struct Block {
        Block(std::size_t count, mpfr_prec_t precision)
            : header(round_up(sizeof(Approx))),
              stride(header + round_up(mpfr_custom_get_size(precision))),
              opened(count, 0),
              storage(count * stride) {}
        static std::size_t round_up(std::size_t bytes) {
            return (bytes + alignof(Approx) - 1) / alignof(Approx) * alignof(Approx);
        }
        Approx* open(std::size_t k, mpfr_prec_t precision) {
            unsigned char* record = storage.get() + k * stride;
            opened[k] = 1;
            return ::new (record) Approx(precision, record + header);
        }
        void destroy() {
            for (std::size_t k = 0; k < opened.size(); ++k)
                if (opened[k]) std::launder(reinterpret_cast<Approx*>(storage.get() + k * stride))->~Approx();
            std::fill(opened.begin(), opened.end(), 0);
        }
        std::size_t header, stride;
        std::vector<char, KeptAllocator<char>> opened;  // by the filling threads, each its own records
        KeptArray<unsigned char> storage;
    };

public:
    explicit TermCache(std::size_t slots) : slots_(slots, nullptr), filled_(slots, 0) {}
    ~TermCache() {
        for (Block& b : blocks_) b.destroy();
    }
    TermCache(const TermCache&) = delete;
    TermCache& operator=(const TermCache&) = delete;

    // What a fill's loop sees: the slots it is to fill, each by one thread
    // through open(), which may be called from several threads at once for
    // distinct slots.
    class Filling {
    public:
        const std::vector<std::size_t>& slots() const { return plan_->missing; }
        bool wants(std::size_t slot) const { return plan_->position[slot] != FillPlan::none; }
        Approx& open(std::size_t slot) {
            Approx* a = block_->open(plan_->position[slot], precision_);
            cache_.slots_[slot] = a;
            return *a;
        }

    private:
        friend class TermCache;
        Filling(TermCache& cache, mpfr_prec_t precision) : cache_(cache), precision_(precision) {}
        TermCache& cache_;
        mpfr_prec_t precision_;
        Block* block_ = nullptr;
        FillPlan own_;
        const FillPlan* plan_ = nullptr;  // own_, or the caller's for a fresh cache
    };

    // Under the cache's lock, the slots of `wanted` not filled yet (a slot
    // wanted twice counts once) are handed to loop(filling), which is to
    // fill every one of them; they are kept. Returns false, without calling
    // loop, when every wanted slot is filled. An interrupted or failed loop
    // leaves none of its slots behind. `fresh`, if given, is
    // fill_plan(wanted, slot count), taken when no slot is filled yet: the
    // lists of an order are kept, and the plan with them (it took 0.6 ms,
    // serial, of a 50 ms call at N = 100 on 15 threads).
    template <class Loop>
    bool fill(const std::vector<std::size_t>& wanted, mpfr_prec_t precision, Loop loop,
              const FillPlan* fresh = nullptr) {
        const std::lock_guard<std::mutex> lock(filling_);
        Filling filling(*this, precision);
        if (fresh != nullptr && blocks_.empty() && fresh->position.size() == slots_.size()) {
            filling.plan_ = fresh;
        } else {
            filling.own_ = fill_plan(wanted, slots_.size(), &filled_);
            filling.plan_ = &filling.own_;
        }
        const std::vector<std::size_t>& missing = filling.plan_->missing;
        if (missing.empty()) return false;
        blocks_.emplace_back(missing.size(), precision);
        filling.block_ = &blocks_.back();
        try {
            loop(filling);
        } catch (...) {
            for (std::size_t k : missing) slots_[k] = nullptr;
            blocks_.back().destroy();
            blocks_.pop_back();
            throw;
        }
        for (std::size_t k : missing) filled_[k] = 1;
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
    const Approx* at(std::size_t slot) const { return slots_[slot]; }

private:
    std::vector<const Approx*> slots_;
    std::vector<char> filled_;  // which slots a fill has completed: the compact form that fills scan
    std::deque<Block> blocks_;  // stable addresses for the fills in progress
    std::mutex filling_;
};

}  // namespace viscora::accurate
