// The interruptible parallel loop, on a pool of the module's own threads.
//
// A loop ends when its last index is done, not when every thread of its team
// has arrived at a barrier: a member that never got a time slice while the
// others did the work (on a machine with other runnable processes, one in
// several) does not hold up the caller, and finds nothing left when it runs.
// The workers persist between loops and wait a little for the next one
// before they sleep, so that the phases of one assembly, back to back, find
// them awake.
#include "mixture/parallel.hpp"

#include <omp.h>
#if defined(__linux__)
#include <sched.h>  // sched_getcpu, sched_getaffinity, sched_setaffinity
#endif

#include <algorithm>  // std::min
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>  // std::exception_ptr, std::current_exception, std::rethrow_exception
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "coefficients/table_rows.hpp"
#include "mixture/after_fork.hpp"  // forked_child

namespace viscora {

int available_threads() { return omp_get_max_threads(); }

int team_size(int threads, double work) {
    if (forked_child.load(std::memory_order_relaxed)) return 1;
    if (threads > 0) return threads;
    return work < serial_work_limit ? 1 : omp_get_max_threads();
}

namespace detail {

namespace {

// A body runs on the thread that claimed its index: a loop started inside a
// body runs on that thread alone, as nested loops did on OpenMP's threads,
// and so do the OpenMP loops of the tables it may build.
thread_local bool inside_loop = false;

// The team of the call that an AwakeTeam on this thread names, for the
// tables' loops it builds meanwhile (0: none).
thread_local int call_team = 0;

// The stop flag of the loop whose body the thread runs.
thread_local const std::atomic<bool>* running_stop = nullptr;

// That loop, and its interrupt poll on the calling thread (else none).
struct Job;
thread_local Job* running_job = nullptr;
thread_local const InterruptPoll* running_poll = nullptr;

// Marks the calling thread as running bodies for its lifetime, its OpenMP
// count set to one meanwhile.
class InsideLoop {
public:
    InsideLoop() : outer_(inside_loop), threads_(omp_get_max_threads()) {
        inside_loop = true;
        omp_set_num_threads(1);
    }
    ~InsideLoop() {
        omp_set_num_threads(threads_);
        inside_loop = outer_;
    }
    InsideLoop(const InsideLoop&) = delete;
    InsideLoop& operator=(const InsideLoop&) = delete;

private:
    bool outer_;
    int threads_;
};

struct Job {
    long count, grain;
    int team;
    void (*call)(void*, long, int);
    void* body;
    std::atomic<long> next{0};      // the first index not claimed
    std::atomic<long> finished{0};  // indices done or skipped
    std::atomic<int> seats{1};      // thread numbers handed out; the caller's is 0
    std::atomic<bool> stop{false};
    bool detached = false;  // run_detached's: the worker that ends it takes it off the pool
    std::mutex lock;  // guards error and the caller's wait
    std::condition_variable done;
    std::exception_ptr error;
    // The caller's: when it last polled, and whether a poll asked to stop.
    std::chrono::steady_clock::time_point last_poll = std::chrono::steady_clock::now();
    bool* interrupted = nullptr;

    // Claims and runs grains until none is left; the caller (thread 0) also
    // polls `interrupt`.
    void work(int thread, const InterruptPoll* interrupt, bool& was_interrupted) {
        const std::atomic<bool>* const outer = running_stop;
        Job* const outer_job = running_job;
        const InterruptPoll* const outer_poll = running_poll;
        running_stop = &stop;
        running_job = this;
        running_poll = interrupt != nullptr && static_cast<bool>(*interrupt) ? interrupt : nullptr;
        if (thread == 0) interrupted = &was_interrupted;
        run(thread, interrupt);
        running_stop = outer;
        running_job = outer_job;
        running_poll = outer_poll;
    }

    // On the caller, at most every 50 ms: asks the poll, and stops the loop
    // if it says so.
    void poll(const InterruptPoll& interrupt) {
        const auto now = std::chrono::steady_clock::now();
        if (now - last_poll <= std::chrono::milliseconds(50)) return;
        last_poll = now;
        if (interrupt()) {
            *interrupted = true;
            stop = true;
        }
    }

    void run(int thread, const InterruptPoll* interrupt) {
        for (;;) {
            const long begin = next.fetch_add(grain, std::memory_order_relaxed);
            if (begin >= count) return;
            const long end = std::min(count, begin + grain);
            for (long k = begin; k < end; ++k) {
                if (stop.load(std::memory_order_relaxed)) break;
                try {
                    call(body, k, thread);
                } catch (...) {
                    const std::lock_guard<std::mutex> guard(lock);
                    if (!error) error = std::current_exception();
                    stop = true;
                }
                if (thread == 0 && interrupt != nullptr && static_cast<bool>(*interrupt)) poll(*interrupt);
            }
            if (finished.fetch_add(end - begin, std::memory_order_acq_rel) + (end - begin) == count) {
                const std::lock_guard<std::mutex> guard(lock);
                done.notify_all();
            }
        }
    }
};

// A lock whose waiters yield rather than sleep. Workers that slept on the
// pool's lock, all claiming at the end of a loop, were each woken where
// the kernel put its waker, two to a CPU for the loop that followed; the
// lock is held for a few instructions.
class YieldingLock {
public:
    void lock() {
        while (locked_.exchange(true, std::memory_order_acquire))
            while (locked_.load(std::memory_order_relaxed)) std::this_thread::yield();
    }
    void unlock() { locked_.store(false, std::memory_order_release); }

private:
    std::atomic<bool> locked_{false};
};

class Pool {
public:
    // Runs `job` with up to job.team - 1 workers beside the calling thread.
    void run(const std::shared_ptr<Job>& job, const InterruptPoll& interrupt, bool& interrupted) {
        post(job);
        {
            const InsideLoop inside;
            job->work(0, &interrupt, interrupted);
        }
        {
            std::unique_lock<std::mutex> wait(job->lock);
            job->done.wait(wait, [&] { return job->finished.load(std::memory_order_acquire) == job->count; });
        }
        const std::lock_guard<YieldingLock> guard(lock_);
        remove(job);
    }

    // Hands `job` to the workers (at least job.team - 1 of them), without
    // waiting.
    void post(const std::shared_ptr<Job>& job) {
        announce(job->team - 1, [&] { active_.push_back(job); });
    }

    // AwakeTeam's: at least `workers` workers, woken, and the first
    // `workers` of the pool watching for loops until the hold is released;
    // the others sleep as before (a call on 4 threads held all 14 of the
    // 15-vCPU machine's workers, which kept its every CPU busy).
    void hold(int workers) {
        announce(workers, [&] { held_.fetch_add(workers, std::memory_order_relaxed); });
    }
    void release(int workers) { held_.fetch_sub(workers, std::memory_order_relaxed); }

private:
    // Each worker sleeps on its own lock and condition: woken from one
    // shared condition, the workers queued for its lock and each was woken by
    // the one before, which placed them two to a CPU (five pairs on the
    // 15-vCPU machine, kept for the whole of the loop that woke them).
    struct Sleeper {
        explicit Sleeper(int i) : index(i) {}
        const int index;  // in sleepers_
        std::mutex lock;
        std::condition_variable wake;
        std::atomic<int> cpu{-1};  // where the worker woke, while it is awake
    };

    // A worker woken, or joining a loop, on a CPU where another member of
    // the pool runs moves to one where none does. The kernel placed workers
    // woken together two to a CPU, and sometimes moved several awake ones
    // onto one, and left them so for the whole of a loop (on the 15-vCPU
    // machine, after a call on one thread, five pairs on 10 CPUs: a call at
    // N = 100 took 80 ms rather than 58). The worker takes the first CPU
    // that no member holds, under lock_, so that workers moving at once go
    // to different CPUs (given a mask of several, three went to the same
    // one), and moves there by a mask of that CPU alone, restored at once:
    // it stays where it went, and the kernel may move it again.
    void spread(Sleeper& own) {
#if defined(__linux__)
        cpu_set_t allowed;
        if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return;
        int here = -1, target = -1;
        {
            cpu_set_t held;
            CPU_ZERO(&held);
            const auto mark_held = [&](int c) {
                if (c >= 0 && c < CPU_SETSIZE) CPU_SET(c, &held);
            };
            mark_held(caller_cpu_.load(std::memory_order_relaxed));
            const std::lock_guard<YieldingLock> guard(lock_);
            for (const auto& s : sleepers_)
                if (s.get() != &own) mark_held(s->cpu.load(std::memory_order_relaxed));
            here = target = sched_getcpu();
            if (here < 0 || here >= CPU_SETSIZE) return;
            if (CPU_ISSET(here, &held))
                for (int c = 0; c < CPU_SETSIZE; ++c)
                    if (CPU_ISSET(c, &allowed) && !CPU_ISSET(c, &held)) {
                        target = c;
                        break;
                    }
            own.cpu.store(target, std::memory_order_relaxed);
        }
        if (target == here) return;
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(target, &one);
        if (sched_setaffinity(0, sizeof one, &one) == 0) sched_setaffinity(0, sizeof allowed, &allowed);
        own.cpu.store(sched_getcpu(), std::memory_order_relaxed);
#else
        (void)own;
#endif
    }

    // Makes `workers` workers, does `change` (to active_ or held_) and
    // moves generation_ under lock_, then wakes every sleeper.
    template <class Change>
    void announce(int workers, Change change) {
        std::vector<Sleeper*> sleepers;
        {
            const std::lock_guard<YieldingLock> guard(lock_);
            add_workers(workers);
            change();
            generation_.fetch_add(1, std::memory_order_release);
            sleepers = sleeper_list();
        }
        note_caller();
        wake(sleepers);
    }

    // Under lock_.
    void add_workers(int count) {
        while (static_cast<int>(workers_.size()) < count) {
            sleepers_.push_back(std::make_unique<Sleeper>(static_cast<int>(sleepers_.size())));
            Sleeper* own = sleepers_.back().get();
            workers_.emplace_back([this, own] { serve(*own); });
        }
    }
    void note_caller() {
#if defined(__linux__)
        caller_cpu_.store(sched_getcpu(), std::memory_order_relaxed);
#endif
    }
    std::vector<Sleeper*> sleeper_list() const {
        std::vector<Sleeper*> out;
        out.reserve(sleepers_.size());
        for (const auto& s : sleepers_) out.push_back(s.get());
        return out;
    }
    // After generation_ has moved: a worker that saw the old one under its
    // own lock is waiting by the time the lock is ours.
    static void wake(const std::vector<Sleeper*>& sleepers) {
        for (Sleeper* s : sleepers) {
            { const std::lock_guard<std::mutex> guard(s->lock); }
            s->wake.notify_one();
        }
    }

    // Under lock_.
    void remove(const std::shared_ptr<Job>& job) {
        for (std::size_t k = 0; k < active_.size(); ++k)
            if (active_[k] == job) {
                active_.erase(active_.begin() + static_cast<std::ptrdiff_t>(k));
                break;
            }
    }

    // A job with a seat and indices left, and that seat; or none.
    std::shared_ptr<Job> claim(int& seat) {
        for (const auto& job : active_) {
            if (job->next.load(std::memory_order_relaxed) >= job->count) continue;
            const int s = job->seats.fetch_add(1, std::memory_order_relaxed);
            if (s < job->team) {
                seat = s;
                return job;
            }
        }
        return nullptr;
    }

    void serve(Sleeper& own) {
        const InsideLoop inside;
        bool ignored = false;
        for (;;) {
            int seat = 0;
            std::shared_ptr<Job> job;
            unsigned long seen = 0;
            {
                const std::lock_guard<YieldingLock> guard(lock_);
                job = claim(seat);
                seen = generation_.load(std::memory_order_acquire);
            }
            if (job) {
                spread(own);
                job->work(seat, nullptr, ignored);
                if (job->detached) {
                    const std::lock_guard<YieldingLock> guard(lock_);
                    remove(job);
                }
                continue;
            }
            // Nothing to do: watch for the next loop while a call holds the
            // workers awake and for about a millisecond after, then sleep
            // until one is posted.
            auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(1000);
            bool posted = false;
            for (;;) {
                if (generation_.load(std::memory_order_acquire) != seen) {
                    posted = true;
                    break;
                }
                const auto now = std::chrono::steady_clock::now();
                if (held_.load(std::memory_order_relaxed) > own.index)
                    until = now + std::chrono::microseconds(1000);
                else if (now >= until)
                    break;
                std::this_thread::yield();
            }
            if (posted) continue;
            own.cpu.store(-1, std::memory_order_relaxed);
            {
                std::unique_lock<std::mutex> sleep(own.lock);
                own.wake.wait(sleep, [&] { return generation_.load(std::memory_order_acquire) != seen; });
            }
            spread(own);
        }
    }

    YieldingLock lock_;  // guards workers_, sleepers_ and active_
    std::atomic<unsigned long> generation_{0};  // of active_, counting every loop posted and every hold
    std::atomic<int> held_{0};                  // workers AwakeTeam holds
    std::atomic<int> caller_cpu_{-1};           // of the latest loop or hold
    std::vector<std::thread> workers_;
    std::vector<std::unique_ptr<Sleeper>> sleepers_;
    std::vector<std::shared_ptr<Job>> active_;
};

// Never destroyed: its workers wait for loops until the process ends.
Pool& pool() {
    static Pool* const p = new Pool;
    return *p;
}

}  // namespace

}  // namespace detail

bool loop_stopping() {
    return detail::running_stop != nullptr && detail::running_stop->load(std::memory_order_relaxed);
}

bool loop_interrupted() {
    detail::Job* const job = detail::running_job;
    if (job == nullptr) return false;
    if (detail::running_poll != nullptr) job->poll(*detail::running_poll);
    return job->stop.load(std::memory_order_relaxed);
}

namespace detail {

void parallel_for(long count, int team, long grain, const InterruptPoll& interrupt, void (*call)(void*, long, int),
                  void* body) {
    if (count <= 0) return;
    auto job = std::make_shared<Job>();
    job->count = count;
    job->grain = grain < 1 ? 1 : grain;
    job->team = team < 1 || inside_loop ? 1 : team;
    job->call = call;
    job->body = body;
    bool interrupted = false;
    if (job->team == 1) {
        // On the calling thread alone, without the pool (a forked child has
        // no workers).
        const InsideLoop inside;
        job->work(0, &interrupt, interrupted);
    } else {
        pool().run(job, interrupt, interrupted);
    }
    if (job->error) std::rethrow_exception(job->error);
    if (interrupted) throw Interrupted{};
}

void run_detached_job(void (*call)(void*), void* arg) {
    auto job = std::make_shared<Job>();
    job->count = 1;
    job->grain = 1;
    job->team = 2;  // seat 0, the caller's, stays empty
    job->detached = true;
    struct Detached {
        void (*call)(void*);
        void* arg;
    };
    // The job owns its argument's call: the worker runs it once.
    auto* d = new Detached{call, arg};
    job->call = [](void* b, long, int) {
        const Detached* own = static_cast<Detached*>(b);
        own->call(own->arg);
        delete own;
    };
    job->body = d;
    pool().post(job);
}

void table_rows(long count, void (*call)(void*, long), void* body) {
    struct Rows {
        void (*call)(void*, long);
        void* body;
    } rows{call, body};
    parallel_for(count, team_size(call_team > 0 ? call_team : omp_get_max_threads()), 1, {},
                 [](void* r, long row, int) { static_cast<Rows*>(r)->call(static_cast<Rows*>(r)->body, row); },
                 &rows);
}

}  // namespace detail

AwakeTeam::AwakeTeam(int team)
    : workers_(team > 1 && !detail::inside_loop && !forked_child.load(std::memory_order_relaxed) ? team - 1 : 0),
      outer_(detail::call_team) {
    detail::call_team = team;
    if (workers_ > 0) detail::pool().hold(workers_);
}

AwakeTeam::~AwakeTeam() {
    if (workers_ > 0) detail::pool().release(workers_);
    detail::call_team = outer_;
}

void run_detached(void (*call)(void*), void* arg) {
    if (forked_child.load(std::memory_order_relaxed) || detail::inside_loop) {
        call(arg);
        return;
    }
    detail::run_detached_job(call, arg);
}

}  // namespace viscora
