// Private run-time controls for the Python package: the calling thread's
// OpenMP thread count, and the at-fork handler that keeps children of a
// multi-threaded process working (its loops and its reports of long work).
#include "module/pybind.hpp"
// (the project header comes first)
#include <omp.h>
#include <pthread.h>

#include <stdexcept>  // std::runtime_error
#include <string>     // std::to_string

#include "arith/kept_memory.hpp"  // kept_memory_after_fork
#include "mixture/after_fork.hpp"
#include "mixture/entry_lists.hpp"       // kept_entries_after_fork
#include "mixture/kept_weights.hpp"      // kept_weights_after_fork
#include "mixture/potential_system.hpp"  // potential_tables_after_fork
#include "module/reporter.hpp"

namespace {

// Runs in the child of every fork(). The child has only the forking thread,
// whose OpenMP pool still names the parent's threads: a team of more than one
// on it waits forever; and a lock another thread held stays held, so the
// reporter, the kept potential tables, the kept exact weights and entry
// lists and the kept blocks of memory start afresh. The assemblies' loops
// read the flag, and the count of this thread (which the loops
// without a count of their own take) becomes 1.
// Threads that the child starts later make pools of their own and are not
// affected.
void mark_forked_child() {
    viscora::forked_child.store(true, std::memory_order_relaxed);
    omp_set_num_threads(1);
    reporter_after_fork();
    viscora::potential_tables_after_fork();
    viscora::kept_weights_after_fork();
    viscora::kept_entries_after_fork();
    viscora::kept_memory_after_fork();
}

int install_fork_handler() { return pthread_atfork(nullptr, nullptr, &mark_forked_child); }

// omp_set_num_threads sets the count of the calling thread only, which is the
// thread that runs the solver the package calls next; the previous count is
// returned so that the caller can restore it. A forked child stays on one.
int set_threads(int count) {
    const int previous = omp_get_max_threads();
    if (!viscora::forked_child.load(std::memory_order_relaxed)) omp_set_num_threads(count);
    return previous;
}

}  // namespace

void register_runtime(py::module_& m) {
    static const int installed = install_fork_handler();
    if (installed != 0) throw std::runtime_error("pthread_atfork failed");
    m.def("_max_threads", &omp_get_max_threads,
          "The most threads a solver called from this thread may use (OpenMP's count for the calling thread).");
    m.def(
        "_set_threads",
        [](int count) {
            if (count < 1) throw py::value_error("threads: must be at least 1, got " + std::to_string(count));
            return set_threads(count);
        },
        "Sets the calling thread's OpenMP thread count; returns the previous one.", py::arg("count"));
    m.def(
        "_forked_child", [] { return viscora::forked_child.load(std::memory_order_relaxed); },
        "True in a process forked from one that had loaded the module: its loops run on one thread.");
    m.def("_potential_tables_kept", &viscora::potential_tables_kept,
          "How many cross-section tables of potential pairs the process keeps for its next calls.");
}
