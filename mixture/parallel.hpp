#pragma once
// The assemblies' interruptible parallel loop.

#include <omp.h>

#include <atomic>
#include <chrono>
#include <exception>  // std::exception_ptr

#include "mixture/interrupt.hpp"

namespace viscora {

// The threads a loop runs on: `threads`, or every thread the process may use.
inline int team_size(int threads) { return threads > 0 ? threads : omp_get_max_threads(); }

// Runs body(k, thread) for k = 0 .. count - 1 on `team` threads, handing out
// one k at a time in ascending order (so callers put the costly work first);
// `thread` < team tells the body whose scratch storage to use. The first
// exception stops the loop and is rethrown; the interrupt poll, asked only on
// the calling thread and at most every 50 ms, stops it with Interrupted.
template <class Body>
void parallel_for_interruptible(long count, int team, const InterruptPoll& interrupt, Body body) {
    std::atomic<bool> stop{false};
    bool interrupted = false;
    std::exception_ptr error;
    auto last_poll = std::chrono::steady_clock::now();
#pragma omp parallel for schedule(dynamic, 1) num_threads(team)
    for (long k = 0; k < count; ++k) {
        if (stop.load(std::memory_order_relaxed)) continue;
        const int thread = omp_get_thread_num();
        try {
            body(k, thread);
        } catch (...) {
#pragma omp critical(viscora_parallel_error)
            if (!error) error = std::current_exception();
            stop = true;
        }
        if (interrupt && thread == 0) {
            const auto now = std::chrono::steady_clock::now();
            if (now - last_poll > std::chrono::milliseconds(50)) {
                last_poll = now;
                if (interrupt()) {
                    interrupted = true;
                    stop = true;
                }
            }
        }
    }
    if (error) std::rethrow_exception(error);
    if (interrupted) throw Interrupted{};
}

}  // namespace viscora
