// Private run-time controls for the Python package: the calling thread's
// OpenMP thread count, and the at-fork handler that keeps children of a
// multi-threaded process working.
#include "module/pybind.hpp"
// (the project header comes first)
#include <omp.h>
#include <pthread.h>

#include <stdexcept>  // std::runtime_error
#include <string>     // std::to_string

#include "mixture/after_fork.hpp"

namespace {

// Runs in the child of every fork(): the child has one thread, so the loops
// must not ask the OpenMP runtime for the parent's team.
void mark_forked_child() { viscora::forked_child.store(true, std::memory_order_relaxed); }

int install_fork_handler() { return pthread_atfork(nullptr, nullptr, &mark_forked_child); }

// omp_set_num_threads sets the count of the calling thread only, which is the
// thread that runs the solver the package calls next; the previous count is
// returned so that the caller can restore it.
int set_threads(int count) {
    const int previous = omp_get_max_threads();
    omp_set_num_threads(count);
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
}
