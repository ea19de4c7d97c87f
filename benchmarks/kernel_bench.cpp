// Single coefficients: the term kernel against the straightforward form.
// Arguments are (p, q, r, l) with p = q, r = p and l = 1, where the sums
// have the most terms; the counter reports terms per second.
#include <benchmark/benchmark.h>

#include "tests/reference/straightforward.hpp"
#include "benchmarks/term_count.hpp"
#include "coefficients/coefficients.hpp"

namespace {

constexpr double M1 = 5.5 / 15.6, M2 = 10.1 / 15.6;

template <class F, class Count>
void run(benchmark::State& state, F coefficient, Count count) {
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(coefficient(n, n, n, 1));
    state.counters["terms/s"] =
        benchmark::Counter(static_cast<double>(count(n, n, n, 1)), benchmark::Counter::kIsIterationInvariantRate);
}

const viscora::kernel::MassPowers powers(M1, M2, 200);

// The kernel's sums in one workspace, reused from call to call.
viscora::kernel::TermBatch workspace;

void kernel_A(benchmark::State& s) {
    run(s, [](int p, int q, int r, int l) { return viscora::coefficients::A(p, q, r, l, workspace); },
        viscora::bench::a_terms);
}
void kernel_A_prime(benchmark::State& s) {
    run(s, [](int p, int q, int r, int l) { return viscora::coefficients::A_prime(p, q, r, l, powers, workspace); },
        viscora::bench::a_prime_terms);
}
// A''' at l = 2, its first even order.
void kernel_A_trippleprime(benchmark::State& s) {
    run(s, [](int p, int q, int r, int l) { return viscora::coefficients::A_trippleprime(p, q, r, l + 1, workspace); },
        [](int p, int q, int r, int l) { return viscora::bench::a_terms(p, q, r, l + 1); });
}
void straightforward_A(benchmark::State& s) { run(s, viscora::straightforward::A, viscora::bench::a_terms); }
void straightforward_A_prime(benchmark::State& s) {
    run(s, [](int p, int q, int r, int l) { return viscora::straightforward::A_prime(p, q, r, l, M1, M2); },
        viscora::bench::a_prime_terms);
}

}  // namespace

BENCHMARK(kernel_A)->RangeMultiplier(2)->Range(4, 64);
BENCHMARK(straightforward_A)->RangeMultiplier(2)->Range(4, 64);
BENCHMARK(kernel_A_prime)->RangeMultiplier(2)->Range(4, 64);
BENCHMARK(straightforward_A_prime)->RangeMultiplier(2)->Range(4, 64);
BENCHMARK(kernel_A_trippleprime)->RangeMultiplier(2)->Range(4, 64);
