// Assembly of the diffusion system, in parallel.
//
// Work is shared out as the terms of one collision order l of one bracket
// integral, so that even the largest entries spread over all threads. Every
// piece is computed on its own from the constructed fields and every sum is
// then formed in its fixed order, so the result does not depend on how the
// pieces were shared out; the upper half of the matrix is a copy.
#include <omp.h>

#include <algorithm>  // std::sort, std::min
#include <cmath>      // std::pow
#include <cstdlib>    // std::abs

#include "mixture/parallel.hpp"
#include "mixture/viscora.hpp"

namespace viscora {

namespace {

using Call = Viscora::IntegralCall;
using Kind = Viscora::Integral;

// Entry (p, q), q <= p: one or two integrals, each with its weight.
struct Entry {
    int p, q;
    int n_calls;
    Call calls[2];
};

Entry plan_entry(int p, int q) {
    if (p == 0 && q == 0) return {p, q, 1, {{Kind::like, 0, 0, 12}, {}}};
    if (p == 0) return {p, q, 1, {{Kind::like, 0, -q, 21}, {}}};
    if (q == 0) return {p, q, 1, {{Kind::like, p, 0, 12}, {}}};
    if (q > 0) return {p, q, 2, {{Kind::like, p, q, 12}, {Kind::pure, p, q, 1}}};
    if (p > 0) return {p, q, 1, {{Kind::cross, p, -q, 12}, {}}};
    return {p, q, 2, {{Kind::like, -p, -q, 21}, {Kind::pure, -p, -q, 2}}};
}

// v(p, q) from its integrals; each prefactor is multiplied out left to
// right before it meets its integral.
double entry_value(const Viscora& m, const Entry& e, const double h[2]) {
    const int p = e.p, q = e.q;
    if (p == 0 && q == 0) return m.M1 * m.x1 * m.x2 * h[0];
    if (p == 0) return (-std::pow(m.M2, 0.5)) * m.x1 * m.x2 * h[0];
    if (q == 0) return std::pow(m.M1, 0.5) * m.x1 * m.x2 * h[0];
    if (q > 0) return m.x1 * m.x2 * h[0] + m.x1 * m.x1 * h[1];
    if (p > 0) return m.x1 * m.x2 * h[0];
    return m.x1 * m.x2 * h[0] + m.x2 * m.x2 * h[1];
}

// One piece of work: the terms of order l of one integral of one entry.
struct Piece {
    std::size_t entry;
    int call, l;
    double cost;  // a rough measure, to hand out the large pieces first
};

}  // namespace

void Viscora::assemble(const InterruptPoll& interrupt, int threads) {
    std::vector<Entry> entries;
    for (int p = -N; p <= N; ++p)
        for (int q = -N; q <= p; ++q) entries.push_back(plan_entry(p, q));
    // Heavy entries first; they are then taken in groups, so that only the
    // terms of one group are held at a time.
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        return std::abs(a.p) + std::abs(a.q) > std::abs(b.p) + std::abs(b.q);
    });
    const int team = threads > 0 ? threads : omp_get_max_threads();
    const std::size_t group = static_cast<std::size_t>(64 * team);

    std::vector<Piece> pieces;
    std::vector<std::vector<double>> terms;

    for (std::size_t begin = 0; begin < entries.size(); begin += group) {
        const std::size_t end = std::min(entries.size(), begin + group);
        pieces.clear();
        for (std::size_t e = begin; e < end; ++e)
            for (int c = 0; c < entries[e].n_calls; ++c) {
                const Call& call = entries[e].calls[c];
                const Orders o = orders(call);
                const double size = call.p + call.q + 1.0;
                for (int l = o.first; l <= o.last; l += o.step)
                    pieces.push_back({e, c, l, (call.p + call.q + 3.0 - 2 * l) * size * size * size});
            }
        std::sort(pieces.begin(), pieces.end(), [](const Piece& a, const Piece& b) { return a.cost > b.cost; });
        terms.assign(pieces.size(), {});
        parallel_for_interruptible(static_cast<long>(pieces.size()), team, interrupt, [&](long k) {
            const Piece& piece = pieces[static_cast<std::size_t>(k)];
            integral_terms(entries[piece.entry].calls[piece.call], piece.l, terms[static_cast<std::size_t>(k)]);
        });

        // Gather each integral's terms in (l, r) order and form the entries.
        std::vector<std::vector<std::size_t>> owned(end - begin);
        for (std::size_t k = 0; k < pieces.size(); ++k) owned[pieces[k].entry - begin].push_back(k);
        std::vector<double> gathered;
        for (std::size_t e = begin; e < end; ++e) {
            const Entry& entry = entries[e];
            auto& mine = owned[e - begin];
            std::sort(mine.begin(), mine.end(), [&](std::size_t a, std::size_t b) {
                return pieces[a].call != pieces[b].call ? pieces[a].call < pieces[b].call : pieces[a].l < pieces[b].l;
            });
            double h[2] = {0.0, 0.0};
            std::size_t next = 0;
            for (int c = 0; c < entry.n_calls; ++c) {
                gathered.clear();
                for (; next < mine.size() && pieces[mine[next]].call == c; ++next)
                    gathered.insert(gathered.end(), terms[mine[next]].begin(), terms[mine[next]].end());
                h[c] = integral_value(entry.calls[c], gathered);
            }
            A_matrix[static_cast<std::size_t>(entry.p + N)][static_cast<std::size_t>(entry.q + N)] =
                entry_value(*this, entry, h);
        }
    }
    mirror_lower_half(A_matrix, N);
}

}  // namespace viscora
