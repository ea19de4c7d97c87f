// Assembly of the multicomponent diffusion and viscosity systems from the
// binary tables of their pairs (mixture/accurate_assembly.hpp).
//
// Every term of an entry is one term of the binary system of its pair
// (i, k): its M R is the one that pair's tables keep, and S carries the
// mole fractions, the pair's collision scale and, for the order-0 terms, the
// ratio of the mixture's mass fraction M_s = m_s / m0 to the pair's
// M_s^(ik) = m_s / (m_i + m_k) by which the two systems' order-0 functions
// differ. The entry is the same real number as its formula gives, rounded
// once, so its double does not depend on the route.
#include "mixture/multicomponent_system.hpp"

#include <mpfr.h>

#include <algorithm>  // std::stable_sort, std::min, std::max
#include <cstddef>
#include <memory>
#include <stdexcept>
#include <string>
#include <tuple>    // std::tie
#include <utility>
#include <vector>

#include "mixture/accurate_kinds.hpp"  // the binary Kinds, the driver, round_products
#include "mixture/constants.hpp"
#include "mixture/inverse_power_scale.hpp"
#include "mixture/models.hpp"
#include "mixture/parallel.hpp"
#include "mixture/state.hpp"  // accurate_max_order, check_order, mixture_state

namespace viscora {

using accurate::Factors;

namespace {

// The unordered pair lo < hi among K species: the index of its tables.
int pair_index(int lo, int hi, int K) { return lo * K - lo * (lo + 1) / 2 + (hi - lo - 1); }

// A binary index: order a of species s in the pair (lo, hi), whose species
// 1 is lo (indices +a) and species 2 hi (-a).
int binary_index(int s, int lo, int a) { return s == lo ? a : -a; }

// The tables of the pair holding species i's like pair: (0, 1), whose
// species 1 it is, for i = 0; (0, i), whose species 2 it is, otherwise.
int like_pair(int i, int K) { return pair_index(0, i == 0 ? 1 : i, K); }

// The state factors: for every pair i <= k (like pairs included), plain and
// divided, and for i < k nine forms of the order-0 terms' mass ratio
// r = M_s / M_s^(ik) of one of the two species s: 1, or +-r or +-r^(1/2).
constexpr int ratio_forms = 9;
int ratio(bool species2, bool root, bool negative) {
    return 1 + (species2 ? 4 : 0) + (root ? 2 : 0) + (negative ? 1 : 0);
}
std::size_t factor_index(int i, int k, bool divided, int form, int K) {
    if (i > k) std::swap(i, k);
    const int any = i * K - i * (i - 1) / 2 + (k - i);
    return static_cast<std::size_t>((any * 2 + (divided ? 1 : 0)) * ratio_forms + form);
}

// The factors S at one precision: x_i x_k (one factor x_s less for a
// divided pair that has s) and the pair's scale, sigma_ik^2 sqrt(T)
// (T_ref / T)^(omega_ik - 1/2) or that of an inverse power law
// (mixture/inverse_power_scale.hpp), as the binary's, times the form's
// mass ratio. Without `ratios` (the viscosity system, which has no order 0)
// and for like pairs the forms of a ratio are never read, and left 1.
std::vector<Factors> pair_factors(const MixtureState& f, int divided, const std::vector<MixtureState>& pairs,
                                  bool ratios, mpfr_prec_t precision) {
    const int K = f.species();
    std::vector<Factors> out;
    out.reserve(static_cast<std::size_t>(K * (K + 1) * ratio_forms));
    for (int i = 0; i < K; ++i)
        for (int k = i; k < K; ++k)
            for (int d = 0; d < 2; ++d)
                for (int form = 0; form < ratio_forms; ++form) {
                    if (form != 0 && (!ratios || i == k)) {
                        out.emplace_back(precision);
                        continue;
                    }
                    const bool divide = d == 1 && divided >= 0 && (i == divided || k == divided);
                    Factors w(precision);
                    if (!(divide && i == divided)) w.times(f.x(i));
                    if (!(divide && i != divided && k == divided)) w.times(f.x(k));
                    const PairModel pair = f.model.pair(i, k);
                    if (f.model.inverse_power()) {
                        accurate::Real scale(precision);
                        const int rho =
                            accurate::inverse_power_scale(f.model.force_of(i, k), f.T, pair.nu, precision, scale);
                        w.times(scale, rho).times_root(f.T);
                    } else {
                        const double sigma = f.diameter(i, k);
                        w.times(sigma).times(sigma).times_root(f.T);
                        if (pair.omega != 0.5) w.times_power(f.model.T_ref, f.T, pair.omega - 0.5);
                    }
                    if (form != 0) {
                        const int code = form - 1;
                        const bool species2 = (code & 4) != 0, root = (code & 2) != 0, negative = (code & 1) != 0;
                        const MixtureState& own = pairs[static_cast<std::size_t>(pair_index(i, k, K))];
                        const double M = f.Mmix(species2 ? k : i), Mpair = species2 ? own.M2 : own.M1;
                        if (root) w.times_power(M, Mpair, 0.5);
                        else w.times(M).over(Mpair);
                        if (negative) w.times(-1.0);
                    }
                    out.push_back(std::move(w));
                }
    return out;
}

// A term of binary entry (P, Q), taken in the tables' order Q <= P.
PairTerm binary_term(int pair, int P, int Q, int t, std::size_t factor) {
    if (P < Q) std::swap(P, Q);
    return {pair, P, Q, t, factor};
}

// The pair of unknowns in canonical order: the larger species-major key first.
void canonical(int& i, int& p, int& k, int& q) {
    if (i < k || (i == k && p < q)) {
        std::swap(i, k);
        std::swap(p, q);
    }
}

// The terms of the diffusion entry between (i, p) and (k, q), canonical,
// each a term of its pair's binary diffusion table:
//   (i, a), (i, b)   H_i^(ij)(a, b) at (+-a, +-b), H_simple at the like pair's
//   (i, a), (k, b)   H_ij at (a, -b), a the order of the pair's species 1
//   (i, 0), (i, 0)   M_i H_i^(ij)(0, 0) = (M_i / M_i^(ij)) (0, 0): for i the pair's species 2
//                    by M1 H_1(0, 0) = M2 H_2(0, 0) (momentum is conserved)
//   (i, 0), (i, b)   M_i^(1/2) H_i^(ij)(b, 0): (b, 0) or (0, -b), whose weights are
//                    M1^(1/2) and -M2^(1/2)
//   (i, 0), (k, b)   -M_k^(1/2) H_k^(ik)(0, b), likewise
//   (i, 0), (j, 0)   -M_lo H_lo(0, 0)
void diffusion_terms(int i, int p, int k, int q, int K, bool d, std::vector<PairTerm>& out) {
    out.clear();
    if (i == k) {
        for (int j = 0; j < K; ++j) {
            if (j == i) continue;
            const int lo = std::min(i, j), hi = std::max(i, j), pair = pair_index(lo, hi, K);
            const bool second = i == hi;
            if (p == 0)
                out.push_back(binary_term(pair, 0, 0, 0, factor_index(i, j, d, ratio(second, false, false), K)));
            else if (q == 0 && !second)
                out.push_back(binary_term(pair, p, 0, 0, factor_index(i, j, d, ratio(false, true, false), K)));
            else if (q == 0)
                out.push_back(binary_term(pair, 0, -p, 0, factor_index(i, j, d, ratio(true, true, true), K)));
            else
                out.push_back(binary_term(pair, binary_index(i, lo, p), binary_index(i, lo, q), 0,
                                          factor_index(i, j, d, 0, K)));
        }
        if (q > 0)
            out.push_back(binary_term(like_pair(i, K), binary_index(i, 0, p), binary_index(i, 0, q), 1,
                                      factor_index(i, i, d, 0, K)));
        return;
    }
    const int lo = std::min(i, k), hi = std::max(i, k), pair = pair_index(lo, hi, K);
    if (p == 0 && q == 0) {
        out.push_back(binary_term(pair, 0, 0, 0, factor_index(lo, hi, d, ratio(false, false, true), K)));
    } else if (p == 0 || q == 0) {
        const int t = p == 0 ? k : i, b = p == 0 ? q : p;
        if (t == lo) out.push_back(binary_term(pair, b, 0, 0, factor_index(lo, hi, d, ratio(false, true, true), K)));
        else out.push_back(binary_term(pair, 0, -b, 0, factor_index(lo, hi, d, ratio(true, true, false), K)));
    } else {
        const int a = i == lo ? p : q, b = i == lo ? q : p;
        out.push_back(binary_term(pair, a, -b, 0, factor_index(lo, hi, d, 0, K)));
    }
}

// The terms of the viscosity entry between (i, p) and (k, q), p, q >= 1,
// canonical: pure and prime at (+-a, +-b), cross at (a, -b).
void viscosity_terms(int i, int p, int k, int q, int K, bool d, std::vector<PairTerm>& out) {
    out.clear();
    if (i == k) {
        out.push_back(binary_term(like_pair(i, K), binary_index(i, 0, p), binary_index(i, 0, q), 1,
                                  factor_index(i, i, d, 0, K)));
        for (int j = 0; j < K; ++j) {
            if (j == i) continue;
            const int lo = std::min(i, j), hi = std::max(i, j);
            out.push_back(binary_term(pair_index(lo, hi, K), binary_index(i, lo, p), binary_index(i, lo, q), 0,
                                      factor_index(i, j, d, 0, K)));
        }
        return;
    }
    const int lo = std::min(i, k), hi = std::max(i, k);
    const int a = i == lo ? p : q, b = i == lo ? q : p;
    out.push_back(binary_term(pair_index(lo, hi, K), a, -b, 0, factor_index(lo, hi, d, 0, K)));
}

// The tasks of a system: entry (u, v), v <= u, in rows of the layout, once
// plain and, where one of its two rows is divided, once divided.
struct Task {
    int u, v;
    bool divided;
    int cost;
};

template <class Row>
std::vector<Task> tasks_of(int size, int old_order, int divided, Row row) {
    std::vector<Task> tasks;
    for (int u = 0; u < size; ++u)
        for (int v = 0; v <= u; ++v) {
            const auto a = row(u), b = row(v);
            if (std::max(a.second, b.second) <= old_order) continue;
            const bool du = a.first == divided, dv = b.first == divided;
            const int cost = std::min(a.second, b.second) + 1;
            if (!du || !dv) tasks.push_back({u, v, false, cost});
            if (du || dv) tasks.push_back({u, v, true, cost});
        }
    std::stable_sort(tasks.begin(), tasks.end(), [](const Task& x, const Task& y) { return x.cost > y.cost; });
    return tasks;
}

template <class Row>
void place(const std::vector<Task>& tasks, const std::vector<double>& values, int divided, Row row,
           std::vector<std::vector<double>>& m) {
    for (std::size_t t = 0; t < tasks.size(); ++t) {
        const Task& k = tasks[t];
        const auto u = static_cast<std::size_t>(k.u), v = static_cast<std::size_t>(k.v);
        if (k.divided == (row(k.u).first == divided)) m[u][v] = values[t];
        if (k.divided == (row(k.v).first == divided)) m[v][u] = values[t];
    }
}

std::string describe(const char* what, int i, int p, int k, int q) {
    return std::string(what) + " entry between (" + std::to_string(i) + ", " + std::to_string(p) + ") and (" +
           std::to_string(k) + ", " + std::to_string(q) + ")";
}

// The work of a K-species assembly in estimated microseconds: the binary's
// times the ratio of term products, K (2K - 1) / 6.
double multicomponent_work(int N, int K) { return accurate_work(N) * K * (2.0 * K - 1.0) / 6.0; }

void check_multicomponent_order(int order, int species) {
    check_order(order, accurate_max_order);
    if (species < 2 || species > multicomponent_max_species)
        throw std::invalid_argument("masses: need 2 to " + std::to_string(multicomponent_max_species) +
                                    " species, got " + std::to_string(species));
    if (order > multicomponent_max_order(species))
        throw std::invalid_argument("order: the largest for " + std::to_string(species) + " species is " +
                                    std::to_string(multicomponent_max_order(species)) + " (at most " +
                                    std::to_string(multicomponent_max_unknowns) + " unknowns), got " +
                                    std::to_string(order));
}

// The binary state of the pair (lo, hi): its masses, m0, M1 and M2 formed as
// a binary mixture's, and its three pair models. Its composition,
// temperature and pressure are placeholders that no table reads.
MixtureState pair_state(const std::vector<double>& masses, int lo, int hi, const CollisionModel& model) {
    MixtureState s = mixture_state({masses[static_cast<std::size_t>(lo)], masses[static_cast<std::size_t>(hi)]},
                                   {{1.0, 1.0}, {1.0, 1.0}}, {0.5, 0.5}, 1.0, 1.0, BOLTZMANN_SI);
    s.model = model.binary(lo, hi);
    return s;
}

}  // namespace

// The binary tables of every pair, in pair_index order, pairs of the same
// models sharing their weights.
template <class Kind>
struct PairTableSet {
    PairTableSet(const std::vector<double>& masses, int order, const CollisionModel& model) {
        const int K = static_cast<int>(masses.size());
        for (int lo = 0; lo < K; ++lo)
            for (int hi = lo + 1; hi < K; ++hi) states.push_back(pair_state(masses, lo, hi, model));
        for (const MixtureState& s : states) {
            const BracketTables<Kind>* sibling = nullptr;
            for (std::size_t n = 0; n < tables.size() && sibling == nullptr; ++n)
                if (same_integrals(states[n].model, s.model)) sibling = tables[n].get();
            tables.push_back(std::make_unique<BracketTables<Kind>>(s, order, sibling));
        }
        for (std::size_t n = 0; n < states.size(); ++n) sources.push_back({tables[n].get(), &states[n]});
    }
    std::vector<MixtureState> states;
    std::vector<std::unique_ptr<BracketTables<Kind>>> tables;
    std::vector<PairSource<Kind>> sources;
};

namespace {

// Rounds every task's entry of a K-species system into `matrix`: the terms
// of (i, p), (k, q) from terms(i, p, k, q, divided, out), row(u) the
// unknown of row u, the state factors with the order-0 mass ratios if
// `ratios`.
template <class Kind, class Row, class Terms>
void assemble_entries(const MixtureState& f, const PairTableSet<Kind>& pairs, int N, int old, int divided,
                      Row row, Terms terms, bool ratios, const char* what, int threads, const InterruptPoll& interrupt,
                      std::vector<std::vector<double>>& matrix) {
    const std::vector<Task> tasks = tasks_of(static_cast<int>(matrix.size()), old, divided, row);
    const auto unknowns = [&](std::size_t n, int& i, int& p, int& k, int& q) {
        std::tie(i, p) = row(tasks[n].u);
        std::tie(k, q) = row(tasks[n].v);
        canonical(i, p, k, q);
    };
    const auto terms_of = [&](std::size_t n, std::vector<PairTerm>& list) {
        int i, p, k, q;
        unknowns(n, i, p, k, q);
        terms(i, p, k, q, tasks[n].divided, list);
    };
    const std::vector<double> values = round_entries(
        pairs.sources,
        entry_lists<Kind>(pairs.sources.size(), tasks.size(), pairs.sources.front().tables->order(), terms_of),
        tasks.size(), terms_of,
        [&](mpfr_prec_t P) { return pair_factors(f, divided, pairs.states, ratios, P); },
        team_size(threads, multicomponent_work(N, f.species())), interrupt,
        [&](std::size_t n) {
            int i, p, k, q;
            unknowns(n, i, p, k, q);
            return describe(what, i, p, k, q);
        });
    place(tasks, values, divided, row, matrix);
}

}  // namespace

class MulticomponentTables::Diffusion {
public:
    Diffusion(const std::vector<double>& masses, int order, const CollisionModel& model)
        : pairs(masses, order, model) {}
    PairTableSet<DiffusionKind> pairs;
};

class MulticomponentTables::Viscosity {
public:
    Viscosity(const std::vector<double>& masses, int order, const CollisionModel& model)
        : pairs(masses, order, model) {}
    PairTableSet<ViscosityKind> pairs;
};

int multicomponent_max_order(int species) {
    return std::min(accurate_max_order, (multicomponent_max_unknowns + 1) / std::max(species, 1) - 1);
}

MulticomponentTables::MulticomponentTables(const std::vector<double>& masses, int order,
                                           const CollisionModel& model)
    : masses_(masses), order_(order), model_(model) {
    check_multicomponent_order(order, static_cast<int>(masses.size()));
}
MulticomponentTables::~MulticomponentTables() = default;

MulticomponentTables::Diffusion& MulticomponentTables::diffusion() {
    std::call_once(diffusion_once_, [&] { diffusion_ = std::make_unique<Diffusion>(masses_, order_, model_); });
    return *diffusion_;
}
MulticomponentTables::Viscosity& MulticomponentTables::viscosity() {
    std::call_once(viscosity_once_, [&] { viscosity_ = std::make_unique<Viscosity>(masses_, order_, model_); });
    return *viscosity_;
}

int MulticomponentLayout::species_of(int row) const {
    const int full = row + (row >= r * (N + 1) ? 1 : 0);
    return full / (N + 1);
}
int MulticomponentLayout::order_of(int row) const {
    const int full = row + (row >= r * (N + 1) ? 1 : 0);
    return full % (N + 1);
}

MulticomponentDiffusionSystem multicomponent_diffusion_system(const MixtureState& f, int N, int r, int divided,
                                                              MulticomponentTables& tables,
                                                              const MulticomponentDiffusionSystem* previous,
                                                              const InterruptPoll& interrupt, int threads) {
    const int K = f.species();
    check_multicomponent_order(N, K);
    if (N > tables.order() || f.masses != tables.masses() || !same_integrals(f.model, tables.model(), K))
        throw std::invalid_argument(
            "multicomponent_diffusion_system: tables of other masses, another model or a lower order");
    if (r < 0 || r >= K || divided < -1 || divided >= K || divided == r)
        throw std::invalid_argument("multicomponent_diffusion_system: no such reference or divided species");
    const int old = previous == nullptr ? -1 : previous->order();
    if (previous != nullptr &&
        (old > N || previous->layout.K != K || previous->layout.r != r || previous->divided != divided))
        throw std::invalid_argument("multicomponent_diffusion_system: the previous system is no leading block of "
                                    "this one");
    MulticomponentDiffusionSystem out;
    out.layout = {K, N, r};
    out.divided = divided;
    const int size = out.layout.size();
    out.A.assign(static_cast<std::size_t>(size), std::vector<double>(static_cast<std::size_t>(size), 0.0));
    const auto row = [&](int u) { return std::pair<int, int>(out.layout.species_of(u), out.layout.order_of(u)); };
    if (previous != nullptr) {
        const MulticomponentLayout& small = previous->layout;
        for (int u = 0; u < small.size(); ++u)
            for (int v = 0; v < small.size(); ++v)
                out.A[static_cast<std::size_t>(out.layout.index(small.species_of(u), small.order_of(u)))]
                     [static_cast<std::size_t>(out.layout.index(small.species_of(v), small.order_of(v)))] =
                    previous->A[static_cast<std::size_t>(u)][static_cast<std::size_t>(v)];
    }
    const PairTableSet<DiffusionKind>& D = tables.diffusion().pairs;
    assemble_entries(
        f, D, N, old, divided, row,
        [K](int i, int p, int k, int q, bool d, std::vector<PairTerm>& list) {
            diffusion_terms(i, p, k, q, K, d, list);
        },
        true, "the diffusion system's", threads, interrupt, out.A);

    out.delta0 = round_products(D.tables.front()->levels(), 1,
                                [&](const accurate::Constants& c, std::size_t, Factors& w) {
                                    w.times(3.0).times_two_power(-1).times_sqrt(c.two_k, f.T, {f.m0, f.n, f.n});
                                })[0];
    return out;
}

MulticomponentViscositySystem multicomponent_viscosity_system(const MixtureState& f, int N, int divided,
                                                              MulticomponentTables& tables,
                                                              const MulticomponentViscositySystem* previous,
                                                              const InterruptPoll& interrupt, int threads) {
    check_viscosity_order(N);
    const int K = f.species();
    check_multicomponent_order(N, K);
    if (N > tables.order() || f.masses != tables.masses() || !same_integrals(f.model, tables.model(), K))
        throw std::invalid_argument(
            "multicomponent_viscosity_system: tables of other masses, another model or a lower order");
    if (divided < -1 || divided >= K)
        throw std::invalid_argument("multicomponent_viscosity_system: no such divided species");
    const int old = previous == nullptr ? 0 : previous->order();
    if (previous != nullptr && (old > N || previous->K != K || previous->divided != divided))
        throw std::invalid_argument("multicomponent_viscosity_system: the previous system is no leading block of "
                                    "this one");
    MulticomponentViscositySystem out;
    out.K = K;
    out.N = N;
    out.divided = divided;
    const int size = K * N;
    out.B.assign(static_cast<std::size_t>(size), std::vector<double>(static_cast<std::size_t>(size), 0.0));
    for (int u = 0; u < K * old; ++u)
        for (int v = 0; v < K * old; ++v)
            out.B[static_cast<std::size_t>((u / old) * N + u % old)][static_cast<std::size_t>((v / old) * N + v % old)] =
                previous->B[static_cast<std::size_t>(u)][static_cast<std::size_t>(v)];
    const auto row = [N](int u) { return std::pair<int, int>(u / N, u % N + 1); };
    const PairTableSet<ViscosityKind>& V = tables.viscosity().pairs;
    assemble_entries(
        f, V, N, old, divided, row,
        [K](int i, int p, int k, int q, bool d, std::vector<PairTerm>& list) {
            viscosity_terms(i, p, k, q, K, d, list);
        },
        false, "the viscosity system's", threads, interrupt, out.B);

    out.beta.assign(static_cast<std::size_t>(size), 0.0);
    const std::vector<double> beta = round_products(
        V.tables.front()->levels(), static_cast<std::size_t>(K),
        [&](const accurate::Constants&, std::size_t i, Factors& w) {
            w.times(5.0).times(static_cast<int>(i) == divided ? 1.0 : f.mole_fracs[i]).over(f.n);
        });
    for (int i = 0; i < K; ++i) out.beta[static_cast<std::size_t>(i * N)] = beta[static_cast<std::size_t>(i)];
    return out;
}

MulticomponentDiffusionSystem leading_block(const MulticomponentDiffusionSystem& system, int n) {
    MulticomponentDiffusionSystem out;
    const MulticomponentLayout& big = system.layout;
    out.layout = {big.K, n, big.r};
    out.divided = system.divided;
    out.delta0 = system.delta0;
    const int size = out.layout.size();
    out.A.assign(static_cast<std::size_t>(size), std::vector<double>(static_cast<std::size_t>(size), 0.0));
    for (int u = 0; u < size; ++u)
        for (int v = 0; v < size; ++v)
            out.A[static_cast<std::size_t>(u)][static_cast<std::size_t>(v)] =
                system.A[static_cast<std::size_t>(big.index(out.layout.species_of(u), out.layout.order_of(u)))]
                        [static_cast<std::size_t>(big.index(out.layout.species_of(v), out.layout.order_of(v)))];
    return out;
}

MulticomponentViscositySystem leading_block(const MulticomponentViscositySystem& system, int n) {
    MulticomponentViscositySystem out;
    out.K = system.K;
    out.N = n;
    out.divided = system.divided;
    const int size = out.K * n, N = system.N;
    out.B.assign(static_cast<std::size_t>(size), std::vector<double>(static_cast<std::size_t>(size), 0.0));
    out.beta.assign(static_cast<std::size_t>(size), 0.0);
    for (int u = 0; u < size; ++u) {
        const auto U = static_cast<std::size_t>((u / n) * N + u % n);
        out.beta[static_cast<std::size_t>(u)] = system.beta[U];
        for (int v = 0; v < size; ++v)
            out.B[static_cast<std::size_t>(u)][static_cast<std::size_t>(v)] =
                system.B[U][static_cast<std::size_t>((v / n) * N + v % n)];
    }
    return out;
}

}  // namespace viscora
