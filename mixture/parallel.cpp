// The interruptible parallel loop, on OpenMP's threads.
#include "mixture/parallel.hpp"

#include <omp.h>

#include <atomic>
#include <chrono>
#include <exception>  // std::exception_ptr, std::current_exception, std::rethrow_exception

#include "mixture/after_fork.hpp"  // forked_child

namespace viscora {

int available_threads() { return omp_get_max_threads(); }

int team_size(int threads, double work) {
    if (forked_child.load(std::memory_order_relaxed)) return 1;
    if (threads > 0) return threads;
    return work < serial_work_limit ? 1 : omp_get_max_threads();
}

namespace detail {

void parallel_for(long count, int team, long grain, const InterruptPoll& interrupt, void (*call)(void*, long, int),
                  void* body) {
    std::atomic<bool> stop{false};
    bool interrupted = false;
    std::exception_ptr error;
    auto last_poll = std::chrono::steady_clock::now();
#pragma omp parallel for schedule(dynamic, grain) num_threads(team)
    for (long k = 0; k < count; ++k) {
        if (stop.load(std::memory_order_relaxed)) continue;
        const int thread = omp_get_thread_num();
        try {
            call(body, k, thread);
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

}  // namespace detail

}  // namespace viscora
