// Assembly time against the order N on one thread, on every thread, and on
// the team that the assemblies choose by themselves (threads = 0), in both
// precisions: the measurement behind the work threshold of
// mixture/parallel.hpp.
//
// usage: threads_bench [N ...] [--threads K] [--seconds S]
// Each figure is the best of as many calls as fit in S seconds (0.3 by
// default, at least 3 calls), after one warm-up call that starts the thread
// pool. "design work" and "accurate work" are the estimates of
// viscora::design_work and viscora::accurate_work, in microseconds of one
// thread.
#include <omp.h>

#include <algorithm>  // std::min
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "benchmarks/term_count.hpp"
#include "mixture/design_powers.hpp"
#include "mixture/parallel.hpp"
#include "mixture/state.hpp"
#include "mixture/system.hpp"

namespace {

// Helium and argon-like rigid spheres in SI units, mass ratio 1:65 as in
// accurate_bench.py.
viscora::MixtureState bench_state() {
    return viscora::mixture_state({1e-27, 6.5e-26}, {{3.0e-10, 3.5e-10}, {3.5e-10, 4.0e-10}}, {0.5, 0.5}, 300, 1e5);
}

template <class T>
void benchmark_keep(const T& value) {
    asm volatile("" : : "g"(&value) : "memory");
}

template <class F>
double best_seconds(F&& f, double budget) {
    using clock = std::chrono::steady_clock;
    f();  // warm-up: thread pool, first-touch allocations
    double best = 1e300, spent = 0.0;
    for (int calls = 0; calls < 3 || (spent < budget && calls < 10000); ++calls) {
        const auto t0 = clock::now();
        f();
        const double s = std::chrono::duration<double>(clock::now() - t0).count();
        best = std::min(best, s);
        spent += s;
    }
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<int> orders;
    int threads = omp_get_max_threads();
    double budget = 0.3;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--threads") && i + 1 < argc)
            threads = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--seconds") && i + 1 < argc)
            budget = std::atof(argv[++i]);
        else
            orders.push_back(std::atoi(argv[i]));
    }
    if (orders.empty()) orders = {1, 2, 3, 4, 5, 6, 7, 8, 10, 12, 16, 20};

    const viscora::MixtureState state = bench_state();
    std::printf("best of >= 3 calls within %.2g s; all = %d threads; auto = threads 0\n", budget, threads);
    std::printf("%3s | %10s %10s %10s %10s %6s | %10s %10s %10s %10s %6s\n", "N", "design wk", "1 thr us",
                "all us", "auto us", "auto", "accur. wk", "1 thr us", "all us", "auto us", "auto");
    for (int N : orders) {
        const viscora::DesignPowers powers(state, N);
        const auto design = [&](int team) {
            return 1e6 * best_seconds([&] { benchmark_keep(viscora::design_matrix(state, powers, N, 0, {}, team)); },
                                      budget);
        };
        const auto accurate = [&](int team) {
            return 1e6 * best_seconds([&] { benchmark_keep(viscora::accurate_system(state, N, 0, {}, team)); },
                                      budget);
        };
        const double design_work = viscora::design_work(N);
        const double accurate_work = viscora::accurate_work(N);
        std::printf("%3d | %10.3g %10.1f %10.1f %10.1f %6d | %10.3g %10.1f %10.1f %10.1f %6d\n", N, design_work,
                    design(1), design(threads), design(0), viscora::team_size(0, design_work), accurate_work,
                    accurate(1), accurate(threads), accurate(0), viscora::team_size(0, accurate_work));
        std::fflush(stdout);
    }
}
