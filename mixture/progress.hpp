#pragma once
// What a long computation is doing, for a reporter on another thread: the
// highest order being assembled and the error reached so far. The
// computation writes to the Progress of its calling thread, when the caller
// has set one; otherwise the reports cost a thread-local read.

#include <atomic>

namespace viscora {

struct Progress {
    std::atomic<int> order{0};           // the highest order being assembled; 0 before the first
    std::atomic<double> reached{-1.0};   // the estimated relative error after reached_order; < 0 before the first
    std::atomic<int> reached_order{0};
};

inline thread_local Progress* progress_of_this_thread = nullptr;

inline void report_assembling(int order) {
    if (Progress* p = progress_of_this_thread) p->order.store(order, std::memory_order_relaxed);
}

inline void report_reached(double error, int order) {
    if (Progress* p = progress_of_this_thread) {
        p->reached.store(error, std::memory_order_relaxed);
        p->reached_order.store(order, std::memory_order_relaxed);
    }
}

}  // namespace viscora
