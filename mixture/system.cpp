// Assembly of the diffusion system in the design precision, in parallel.
//
// Work is shared out as the terms of one collision order l of one bracket
// integral, so that even the largest entries spread over all threads. Every
// piece is computed on its own from the state and every sum is then formed
// in its fixed order, so the result does not depend on how the pieces were
// shared out; the upper half of the matrix is a copy.
#include <algorithm>  // std::sort, std::min, std::max
#include <cmath>      // std::pow, std::sqrt, std::fabs
#include <cstdlib>    // std::abs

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
};

// One piece of work: the terms of order l of one integral of one entry.
struct Piece {
    std::size_t entry;
    int term, l;
    double cost;  // a rough measure, to hand out the large pieces first
};

}  // namespace

std::vector<std::vector<double>> design_matrix(const MixtureState& state, const DesignPowers& powers, int N,
                                               int vanishing, const InterruptPoll& interrupt, int threads,
                                               double* largest_error) {
    const auto size = static_cast<std::size_t>(2 * N + 1);
    std::vector<std::vector<double>> matrix(size, std::vector<double>(size, 0.0));
    std::vector<Entry> entries;
    for (int p = -N; p <= N; ++p)
        for (int q = -N; q <= p; ++q) entries.push_back({p, q, diffusion_block(p, q)});
    // Heavy entries first; they are then taken in groups, so that only the
    // terms of one group are held at a time.
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        return std::abs(a.p) + std::abs(a.q) > std::abs(b.p) + std::abs(b.q);
    });
    const int team = team_size(threads, design_work(N));
    const std::size_t group = static_cast<std::size_t>(64 * team);
    std::vector<IntegralWorkspace> workspaces(static_cast<std::size_t>(team));

    std::vector<Piece> pieces;
    std::vector<std::vector<double>> terms, errors;
    if (largest_error != nullptr) *largest_error = 0.0;

    for (std::size_t begin = 0; begin < entries.size(); begin += group) {
        const std::size_t end = std::min(entries.size(), begin + group);
        pieces.clear();
        for (std::size_t e = begin; e < end; ++e)
            for (int t = 0; t < entries[e].block.count; ++t) {
                const IntegralCall call = design_call(entries[e].block.terms[t]);
                const Orders o = orders(call);
                const double size_pq = call.p + call.q + 1.0;
                for (int l = o.first; l <= o.last; l += o.step)
                    pieces.push_back({e, t, l, (call.p + call.q + 3.0 - 2 * l) * size_pq * size_pq * size_pq});
            }
        std::sort(pieces.begin(), pieces.end(), [](const Piece& a, const Piece& b) { return a.cost > b.cost; });
        terms.assign(pieces.size(), {});
        errors.assign(largest_error != nullptr ? pieces.size() : 0, {});
        parallel_for_interruptible(static_cast<long>(pieces.size()), team, interrupt, [&](long k, int thread) {
            const Piece& piece = pieces[static_cast<std::size_t>(k)];
            integral_terms(state, powers, design_call(entries[piece.entry].block.terms[piece.term]), piece.l,
                           workspaces[static_cast<std::size_t>(thread)], terms[static_cast<std::size_t>(k)],
                           largest_error != nullptr ? &errors[static_cast<std::size_t>(k)] : nullptr);
        });

        // Gather each integral's terms in (l, r) order and form the entries.
        std::vector<std::vector<std::size_t>> owned(end - begin);
        for (std::size_t k = 0; k < pieces.size(); ++k) owned[pieces[k].entry - begin].push_back(k);
        std::vector<double> gathered, gathered_errors;
        for (std::size_t e = begin; e < end; ++e) {
            const Entry& entry = entries[e];
            auto& mine = owned[e - begin];
            std::sort(mine.begin(), mine.end(), [&](std::size_t a, std::size_t b) {
                return pieces[a].term != pieces[b].term ? pieces[a].term < pieces[b].term : pieces[a].l < pieces[b].l;
            });
            double plain = 0.0, divided = 0.0, error = 0.0;
            std::size_t next = 0;
            for (int t = 0; t < entry.block.count; ++t) {
                gathered.clear();
                gathered_errors.clear();
                for (; next < mine.size() && pieces[mine[next]].term == t; ++next) {
                    gathered.insert(gathered.end(), terms[mine[next]].begin(), terms[mine[next]].end());
                    if (largest_error != nullptr)
                        gathered_errors.insert(gathered_errors.end(), errors[mine[next]].begin(),
                                               errors[mine[next]].end());
                }
                const BlockTerm& term = entry.block.terms[t];
                const double h = integral_value(state, design_call(term), gathered);
                const double weighted = design_weight(state, term.weight) * h;
                if (largest_error != nullptr)
                    error += std::fabs(design_weight(state, term.weight)) *
                                 integral_error(state, design_call(term), gathered, gathered_errors) +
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
            if (largest_error != nullptr && plain != 0.0)
                *largest_error = std::max(*largest_error, error / std::fabs(plain));
            matrix[static_cast<std::size_t>(entry.p + N)][static_cast<std::size_t>(entry.q + N)] = row_p ? divided : plain;
            matrix[static_cast<std::size_t>(entry.q + N)][static_cast<std::size_t>(entry.p + N)] = row_q ? divided : plain;
        }
    }
    return matrix;
}

std::vector<double> design_delta(const MixtureState& state, int N) {
    std::vector<double> delta(static_cast<std::size_t>(2 * N + 1), 0.0);
    delta[static_cast<std::size_t>(N)] = (3 / (state.n + state.n)) * std::sqrt((TWO_BOLTZMANN * state.T) / state.m0);
    return delta;
}

}  // namespace viscora
