#pragma once
// The assemblies' team size and their interruptible parallel loop. The
// threads are a pool of the module's own (parallel.cpp); the count follows
// OpenMP's conventions. This header does not bring omp.h.

#include <memory>  // std::unique_ptr

#include "mixture/interrupt.hpp"

namespace viscora {

// Work is counted in estimated microseconds of one thread. On OpenMP's
// teams a team of every thread cost a call 0.02 to 1 ms on an otherwise
// quiet machine, and about 8 ms whenever another process was runnable: one
// member then waited for a time slice, and the loop's barrier for it
// (benchmarks/threads_bench on 15 vCPUs: 8 ms on all threads at N = 0
// against 5 us on one; all threads slower than one up to 3 to 9 ms of work).
// Below 5 ms of work the loops run on one thread, which bounded what the
// choice could lose in either case to about 5 ms: the design assembly up to
// N = 7 (3.1 ms), the accurate one up to N = 17 (4.3 ms). The pool, whose
// loops end with their last index rather than at a barrier, costs 0.04 to
// 0.8 ms with other processes runnable, so the limit now errs on the side of
// one thread.
inline constexpr double serial_work_limit = 5000.0;

// The design assembly of order N: about 0.62 (N + 1)^5 coefficient terms
// (within 6 % for N = 4 .. 12; benchmarks/term_count.hpp counts them) at
// about 0.16 us each.
inline double design_work(int N) {
    const double n = N + 1.0;
    return 0.1 * n * n * n * n * n;
}

// The accurate assembly of order N: (2N + 1)(N + 1) entries, each costing
// about 0.4 us per order near the limit (within 10 % for N = 12 .. 18; the
// cost of an entry grows more slowly than N beyond).
inline double accurate_work(int N) { return 0.4 * (2 * N + 1.0) * (N + 1.0) * (N + 1.0); }

// The threads a loop runs on: `threads` when the caller asks for a count,
// else (threads = 0) one thread for less work than serial_work_limit and
// every thread the process may use for more, or for work not estimated. The
// results of the assemblies do not depend on the count. A forked child has
// one thread.
int team_size(int threads, double work = serial_work_limit);

// Every thread the process may use.
int available_threads();

// In a body of a loop: true once the loop is stopping (on an exception or
// an interrupt), so that a body waiting for another body's work gives up;
// false outside a loop.
bool loop_stopping();

// The same for a long body that polls now and then: on the loop's calling
// thread it also asks the loop's interrupt poll (at most every 50 ms), so
// that a body running for long on that thread still lets the loop stop.
// The body then ends early (throwing Interrupted is simplest) and the loop
// throws Interrupted or the first exception.
bool loop_interrupted();

// Keeps the pool's workers awake, watching for the next loop rather than
// asleep, while it lives: for a call of several loops with serial steps
// between them. Workers that went to sleep between two loops were placed two
// to a CPU when woken for the next (on the 15-vCPU machine, five pairs on 10
// CPUs, for the whole of the loop: a call at N = 100 took 80 ms rather than
// 58). It also wakes them, so that the first loop finds them running; it
// holds team - 1 of them (none for a team of one or inside a loop). The
// tables' loops (for_table_rows) that the calling thread runs meanwhile
// take `team` as their team, as the call's own loops do.
class AwakeTeam {
public:
    explicit AwakeTeam(int team);
    ~AwakeTeam();
    AwakeTeam(const AwakeTeam&) = delete;
    AwakeTeam& operator=(const AwakeTeam&) = delete;

private:
    int workers_;  // held
    int outer_;    // the call team before this one
};

// Runs call(arg) on one of the pool's workers after this returns, or here
// and now where the process has none (a forked child): for work whose end
// nobody waits for, such as releasing the tables of a call on many threads
// (at N = 100 on 15 threads, 2 ms of a 60 ms call that every other thread
// would spend idle).
void run_detached(void (*call)(void*), void* arg);

// Releases `owned` as run_detached does after a call on `team` threads, and
// at once after a call on one thread (which stays on one).
template <class T>
void release_after(std::unique_ptr<T> owned, int team) {
    if (team <= 1) return;
    run_detached([](void* p) { delete static_cast<T*>(p); }, owned.release());
}

namespace detail {
// The loop itself, on a body seen through a pointer and its caller.
void parallel_for(long count, int team, long grain, const InterruptPoll& interrupt,
                  void (*call)(void* body, long k, int thread), void* body);
}  // namespace detail

// Runs body(k, thread) for k = 0 .. count - 1 on `team` threads, the
// calling thread among them, handing out one k at a time in ascending order
// (so callers put the costly work first); `thread` < team tells the body
// whose scratch storage to use. It returns when every k is done. A loop
// started inside a body runs on that body's thread alone, with OpenMP's
// count of that thread set to one meanwhile. The first exception stops the
// loop and is rethrown; the interrupt poll, asked only on the calling thread
// and at most every 50 ms, stops it with Interrupted.
template <class Body>
void parallel_for_interruptible(long count, int team, const InterruptPoll& interrupt, Body body) {
    detail::parallel_for(
        count, team, 1, interrupt, [](void* b, long k, int thread) { (*static_cast<Body*>(b))(k, thread); }, &body);
}

// The same handing out `grain` consecutive k at a time: for bodies of a few
// microseconds, whose one-at-a-time hand-out would keep the threads queueing
// for the next k (at 0.5 us a body, 15 threads took longer than one).
template <class Body>
void parallel_for_grained(long count, int team, long grain, const InterruptPoll& interrupt, Body body) {
    detail::parallel_for(
        count, team, grain, interrupt, [](void* b, long k, int thread) { (*static_cast<Body*>(b))(k, thread); },
        &body);
}

// A grain for `count` cheap bodies on `team` threads: about 64 hand-outs per
// thread, so that the last one is a small part of each thread's share.
inline long fine_grain(long count, int team) {
    const long g = count / (64L * team);
    return g > 1 ? g : 1;
}

}  // namespace viscora
