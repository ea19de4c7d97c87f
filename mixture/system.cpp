// Assembly of the diffusion system, in parallel over the matrix entries.
//
// Every entry of the lower half is computed on its own from the constructed
// fields, so the result does not depend on how entries are shared out among
// threads; the upper half is a copy.
#include <omp.h>

#include <algorithm>  // std::stable_sort
#include <atomic>
#include <chrono>
#include <cmath>      // std::pow, std::abs
#include <cstdlib>    // std::abs
#include <exception>  // std::exception_ptr
#include <utility>    // std::pair

#include "mixture/viscora.hpp"

namespace viscora {

namespace {

// v(p, q) for q <= p; each prefactor is multiplied out left to right before
// it meets its integral.
double system_entry(const Viscora& m, int p, int q) {
    if (p == 0 && q == 0) return m.M1 * m.x1 * m.x2 * m.H_i(0, 0, 12);
    if (p == 0) return (-std::pow(m.M2, 0.5)) * m.x1 * m.x2 * m.H_i(0, -q, 21);
    if (q == 0) return std::pow(m.M1, 0.5) * m.x1 * m.x2 * m.H_i(p, 0, 12);
    if (q > 0) return m.x1 * m.x2 * m.H_i(p, q, 12) + m.x1 * m.x1 * m.H_simple(p, q, 1);
    if (p > 0) return m.x1 * m.x2 * m.H_ij(p, -q, 12);
    return m.x1 * m.x2 * m.H_i(-p, -q, 21) + m.x2 * m.x2 * m.H_simple(-p, -q, 2);
}

}  // namespace

void Viscora::assemble(const InterruptPoll& interrupt, int threads) {
    std::vector<std::pair<int, int>> entries;
    for (int p = -N; p <= N; ++p)
        for (int q = -N; q <= p; ++q) entries.emplace_back(p, q);
    // The cost of an entry grows steeply with its indices: hand out the
    // heavy ones first so that no thread is left with one at the end.
    std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
        return std::abs(a.first) + std::abs(a.second) > std::abs(b.first) + std::abs(b.second);
    });

    std::atomic<bool> stop{false};
    bool interrupted = false;
    std::exception_ptr error;
    auto last_poll = std::chrono::steady_clock::now();
    const auto count = static_cast<long>(entries.size());
    const int team = threads > 0 ? threads : omp_get_max_threads();

#pragma omp parallel for schedule(dynamic, 1) num_threads(team)
    for (long e = 0; e < count; ++e) {
        if (stop.load(std::memory_order_relaxed)) continue;
        const auto [p, q] = entries[static_cast<std::size_t>(e)];
        try {
            A_matrix[static_cast<std::size_t>(p + N)][static_cast<std::size_t>(q + N)] = system_entry(*this, p, q);
        } catch (...) {
#pragma omp critical(viscora_assembly_error)
            if (!error) error = std::current_exception();
            stop = true;
        }
        // Only the constructing thread may run the poll.
        if (interrupt && omp_get_thread_num() == 0) {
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

    for (int p = -N; p <= N; ++p)
        for (int q = -N; q < p; ++q)
            A_matrix[static_cast<std::size_t>(q + N)][static_cast<std::size_t>(p + N)] =
                A_matrix[static_cast<std::size_t>(p + N)][static_cast<std::size_t>(q + N)];
}

}  // namespace viscora
