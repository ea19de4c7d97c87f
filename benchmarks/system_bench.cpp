// Assembly of the diffusion system of the sample mixture, timed for several
// orders N: on one thread and on all threads, and, for comparison, in the
// straightforward form that copies whole products at every operation.
//
// usage: system_bench [N ...] [--straightforward-up-to N] [--threads K]
// Prints one row per N: seconds, coefficient terms per second, speedup of
// all threads over one, the straightforward form's seconds and the kernel's
// speedup over it, and the peak resident memory of the process so far.
#include <sys/resource.h>  // getrusage

#include <omp.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tests/reference/straightforward.hpp"
#include "benchmarks/term_count.hpp"
#include "coefficients/kernel.hpp"  // the walk in use
#include "mixture/viscora.hpp"

namespace {

const std::vector<double> masses{5.5, 10.1};
const std::vector<std::vector<double>> diameters{{1.5, 2.0}, {2.0, 2.5}};
const std::vector<double> mole_fractions{0.3, 0.7};

template <class F>
double seconds(F&& f) {
    const auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Keeps a result alive so that the work producing it is not optimised away.
template <class T>
void benchmark_keep(const T& value) {
    asm volatile("" : : "g"(&value) : "memory");
}

double peak_megabytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;  // kilobytes on Linux
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<int> orders;
    int straightforward_up_to = 20;
    int threads = omp_get_max_threads();
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--straightforward-up-to") && i + 1 < argc)
            straightforward_up_to = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--threads") && i + 1 < argc)
            threads = std::atoi(argv[++i]);
        else
            orders.push_back(std::atoi(argv[i]));
    }
    if (orders.empty()) orders = {5, 10, 15, 20, 25};

    std::printf("sample mixture; %d threads available; kernel walk: %s\n", threads,
                viscora::kernel::simd_path_name(viscora::kernel::simd_path()));
    std::printf("%3s %12s %9s %12s %9s %12s %8s %9s %10s\n", "N", "terms", "1 thr s", "terms/s", "all s",
                "speedup", "plain s", "x plain", "peak MB");
    for (int N : orders) {
        const double one = seconds([&] { viscora::Viscora(masses, diameters, mole_fractions, 300, 1e5, N, {}, 1); });
        const double all =
            seconds([&] { viscora::Viscora(masses, diameters, mole_fractions, 300, 1e5, N, {}, threads); });
        const auto terms = viscora::bench::system_terms(N);
        std::string plain = "-", ratio = "-";
        if (N <= straightforward_up_to) {
            const viscora::Viscora fields(masses, diameters, mole_fractions, 300, 1e5, 0);
            const double s = seconds([&] { benchmark_keep(viscora::straightforward::system(fields.state, N)); });
            plain = std::to_string(s).substr(0, 7);
            ratio = std::to_string(s / one).substr(0, 6);
        }
        std::printf("%3d %12lld %9.3f %12.3g %9.3f %12.2f %8s %9s %10.1f\n", N, static_cast<long long>(terms), one,
                    static_cast<double>(terms) / one, all, one / all, plain.c_str(), ratio.c_str(),
                    peak_megabytes());
        std::fflush(stdout);
    }
}
