// Assembly of the diffusion system in the design precision, in parallel.
//
// Work is shared out as whole entries, each computed on its own from the
// state (see design_matrix).
#include <algorithm>  // std::stable_sort, std::max
#include <cmath>      // std::pow, std::sqrt, std::fabs
#include <cstdlib>    // std::abs
#include <memory>     // std::unique_ptr

#include "mixture/blocks.hpp"
#include "mixture/constants.hpp"
#include "mixture/integrals.hpp"
#include "mixture/parallel.hpp"
#include "mixture/system.hpp"

namespace viscora {

namespace {

// The design's double of a weight, multiplied out left to right before it
// meets its integral: M1 x1 x2 is (M1 x1) x2. A weight without a mass factor
// starts from 1.0, which multiplies exactly.
double design_weight(const MixtureState& m, Weight w) {
    double v = 1.0;
    switch (w.mass) {
        case MassFactor::one: break;
        case MassFactor::M1: v = m.M1; break;
        case MassFactor::sqrt_M1: v = std::pow(m.M1, 0.5); break;
        case MassFactor::minus_sqrt_M2: v = -std::pow(m.M2, 0.5); break;
    }
    for (int e = 0; e < w.x1_power; ++e) v *= m.x1;
    for (int e = 0; e < w.x2_power; ++e) v *= m.x2;
    return v;
}

// Entry (p, q), q <= p, and its integrals.
struct Entry {
    int p, q;
    Block block;
    double cost;  // a rough measure, to hand out the large entries first
};

// The cost of the terms of order l of an integral: about the cube of its
// size times the terms of that order.
double entry_cost(const Block& block) {
    double cost = 0.0;
    for (int t = 0; t < block.count; ++t) {
        const IntegralCall call = design_call(block.terms[t]);
        const Orders o = orders(call);
        const double size_pq = call.p + call.q + 1.0;
        for (int l = o.first; l <= o.last; l += o.step)
            cost += (call.p + call.q + 3.0 - 2 * l) * size_pq * size_pq * size_pq;
    }
    return cost;
}

// Scratch storage of one thread, on cache lines of its own and allocated by
// that thread: the threads write their vectors' ends with every term, and
// neighbours on one line (or storage handed out next to each other by one
// thread's allocator) cost every thread a cache miss per write.
struct alignas(64) Scratch {
    IntegralWorkspace workspace;
    std::vector<double> terms, errors;
    double largest_error = 0.0;
};

}  // namespace

// Each entry is computed whole by one thread, its integrals' terms gathered
// in (l, r) order and summed in its fixed order, so the result does not
// depend on the threads. Whole entries, the heaviest first, keep every
// thread busy to the end of the one loop (at N = 8 the largest entry is about
// 5 % of the work, at N = 24 under 1 %) and keep each thread's terms in its
// own cache; the upper half of the matrix is a copy.
std::vector<std::vector<double>> design_matrix(const MixtureState& state, const DesignPowers& powers, int N,
                                               int vanishing, const InterruptPoll& interrupt, int threads,
                                               double* largest_error) {
    const auto size = static_cast<std::size_t>(2 * N + 1);
    std::vector<std::vector<double>> matrix(size, std::vector<double>(size, 0.0));
    std::vector<Entry> entries;
    for (int p = -N; p <= N; ++p)
        for (int q = -N; q <= p; ++q) {
            const Block block = diffusion_block(p, q);
            entries.push_back({p, q, block, entry_cost(block)});
        }
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.cost > b.cost; });
    const int team = team_size(threads, design_work(N));
    std::vector<std::unique_ptr<Scratch>> scratch(static_cast<std::size_t>(team));
    const bool bounded = largest_error != nullptr;

    parallel_for_interruptible(static_cast<long>(entries.size()), team, interrupt, [&](long k, int thread) {
        const Entry& entry = entries[static_cast<std::size_t>(k)];
        std::unique_ptr<Scratch>& mine = scratch[static_cast<std::size_t>(thread)];
        if (!mine) mine = std::make_unique<Scratch>();
        Scratch& own = *mine;
        double plain = 0.0, divided = 0.0, error = 0.0;
        for (int t = 0; t < entry.block.count; ++t) {
            const BlockTerm& term = entry.block.terms[t];
            const IntegralCall call = design_call(term);
            const Orders o = orders(call);
            own.terms.clear();
            own.errors.clear();
            for (int l = o.first; l <= o.last; l += o.step)
                integral_terms(state, powers, call, l, own.workspace, own.terms, bounded ? &own.errors : nullptr);
            const double h = integral_value(state, call, own.terms);
            const double weighted = design_weight(state, term.weight) * h;
            if (bounded)
                error += std::fabs(design_weight(state, term.weight)) * integral_error(state, call, own.terms, own.errors) +
                         std::fabs(weighted) * 0x1p-50;
            plain = t == 0 ? weighted : plain + weighted;
            if (vanishing != 0) {
                const double w = design_weight(state, divided_by_mole_fraction(term.weight, vanishing)) * h;
                divided = t == 0 ? w : divided + w;
            }
        }
        const bool row_p = vanishing != 0 && row_vanishes_with(vanishing, entry.p);
        const bool row_q = vanishing != 0 && row_vanishes_with(vanishing, entry.q);
        // The bound relative to the entry (an exact zero has none).
        if (bounded && plain != 0.0) own.largest_error = std::max(own.largest_error, error / std::fabs(plain));
        matrix[static_cast<std::size_t>(entry.p + N)][static_cast<std::size_t>(entry.q + N)] = row_p ? divided : plain;
        matrix[static_cast<std::size_t>(entry.q + N)][static_cast<std::size_t>(entry.p + N)] = row_q ? divided : plain;
    });
    if (bounded) {
        *largest_error = 0.0;
        for (const auto& own : scratch)
            if (own) *largest_error = std::max(*largest_error, own->largest_error);
    }
    return matrix;
}

std::vector<double> design_delta(const MixtureState& state, int N) {
    std::vector<double> delta(static_cast<std::size_t>(2 * N + 1), 0.0);
    delta[static_cast<std::size_t>(N)] = (3 / (state.n + state.n)) * std::sqrt((TWO_BOLTZMANN * state.T) / state.m0);
    return delta;
}

}  // namespace viscora
