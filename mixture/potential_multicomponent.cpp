// The K-species systems of potential pairs from the pairs' energy brackets,
// in the brackets' variants, the errors read from them, and their solve.
#include "mixture/potential_multicomponent.hpp"

#include <algorithm>  // std::max, std::min
#include <array>
#include <cmath>
#include <cstddef>
#include <limits>
#include <stdexcept>
#include <string>
#include <type_traits>  // std::decay_t
#include <vector>

#include "mixture/constants.hpp"
#include "mixture/multicomponent_convergence.hpp"
#include "mixture/transport.hpp"  // needs

namespace viscora {

namespace {

using LD = long double;
constexpr double unit_roundoff = std::numeric_limits<double>::epsilon() / 2;
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr LD pi_l = 3.14159265358979323846264338327950288L;

std::size_t at(int k) { return static_cast<std::size_t>(k); }

void check_potential_model(const MixtureState& f) {
    if (!f.model.potential())
        throw std::invalid_argument("diameters: the potential route takes a potential model");
}

// The pair (lo, hi) as a binary mixture: its potential, reduced temperature
// and mass fractions M_lo, M_hi of the pair (m / (m_lo + m_hi)).
struct Pair {
    SharedPotential potential;
    double kT;
    double M_lo, M_hi;
};

Pair pair_of(const MixtureState& f, int lo, int hi) {
    const double m0 = f.m(lo) + f.m(hi);
    const SharedPotential& v = f.model.potential_of(lo, hi);
    return {v, f.boltzmann * f.T / v->energy, f.m(lo) / m0, f.m(hi) / m0};
}

// The mole-fraction weight x_i x_k of a term in a row of species `row`,
// one factor x_row less when that row is divided.
LD mole_weight(const MixtureState& f, int i, int k, int row, int divided) {
    LD w = static_cast<LD>(f.x(i)) * f.x(k);
    if (row == divided) w = i == row ? static_cast<LD>(f.x(k)) : static_cast<LD>(f.x(i));
    return w;
}

// An entry in every variant of its brackets: the value's and the rule's
// sums, and each group variant's difference from the value (only the terms
// of that group's pair touch it).
struct Sums {
    const VariantPlan* plan;
    std::vector<LD> v;
    explicit Sums(const VariantPlan& p) : plan(&p), v(at(p.count), 0.0L) {}
    void clear() { std::fill(v.begin(), v.end(), 0.0L); }
    // weight times the bracket (p, q).
    void add(LD weight, const BracketVariants& b, int p, int q) {
        for (int k = 0; k < 4; ++k) v[at(k)] += weight * static_cast<LD>(b.m[at(k)](p, q));
        int first = plan->count;
        for (std::size_t k = 0; k < plan->sources.size(); ++k)
            if (plan->sources[k] == b.source) first = plan->first[k];
        const double value = b.m[0](p, q);
        for (int g = 0; g < b.groups(); ++g)
            v[at(first + g)] += weight * (static_cast<LD>(b.m[at(4 + g)](p, q)) - static_cast<LD>(value));
    }
    double at_variant(int k) const { return static_cast<double>(k < 4 ? v[at(k)] : v[0] + v[at(k)]); }
};

void fill(std::vector<std::vector<double>>& m, int size) { m.assign(at(size), std::vector<double>(at(size), 0.0)); }

using Kind = PotentialData::Kind;

// What a K-species system reads of its pairs: its lowest order; the kind of
// bracket of each like pair; of each unlike pair (lo, hi) one in both
// species' orders and one in each species' own form (lo's at M_lo, M_hi,
// hi's at M_hi, M_lo); and the long-double factors z that weigh them, as
// the binary potential systems weigh theirs.
struct SystemKinds {
    int lowest_order;
    Kind like, both, own;
    bool both_by_mass;  // the both-orders bracket depends on M_lo, M_hi
    LD (*like_factor)(const MixtureState& f, int s);
    LD (*pair_factor)(const MixtureState& f, const Pair& p, int lo, int hi);
};

LD kT_of(const MixtureState& f) { return static_cast<LD>(f.boltzmann) * f.T; }

// Diffusion: H_simple of species s takes 8 sigma_s^2 sqrt(pi k_B T / m_s),
// H_ij 4 sigma^2 sqrt(2 pi k_B T / m0) M_hi^a M_lo^b (m0 and the M of the
// pair), H_i that over sqrt(M_lo M_hi) times its mass factor.
LD simple_factor(const MixtureState& f, int s) {
    const LD sigma = f.diameter(s, s);
    return 8 * sigma * sigma * std::sqrt(pi_l * kT_of(f) / static_cast<LD>(f.m(s)));
}
LD ij_factor(const MixtureState& f, const Pair&, int lo, int hi) {
    const LD sigma_ik = f.diameter(lo, hi), m0 = static_cast<LD>(f.m(lo)) + f.m(hi);
    return 4 * sigma_ik * sigma_ik * std::sqrt(2 * pi_l * kT_of(f) / m0);
}
constexpr SystemKinds diffusion_kinds{0, Kind::simple, Kind::ij, Kind::mixed, false, simple_factor, ij_factor};

// Viscosity: pure of species s takes sigma_s^2 sqrt(pi k_B T / m_s), prime
// sigma^2 sqrt(pi k_B T / (2 m0 M_lo M_hi)) of the pair, cross the same
// times M_lo^b M_hi^a.
LD pure_factor(const MixtureState& f, int s) {
    const LD sigma = f.diameter(s, s);
    return sigma * sigma * std::sqrt(pi_l * kT_of(f) / static_cast<LD>(f.m(s)));
}
LD prime_factor(const MixtureState& f, const Pair& p, int lo, int hi) {
    const LD sigma_ik = f.diameter(lo, hi), m0 = static_cast<LD>(f.m(lo)) + f.m(hi);
    return sigma_ik * sigma_ik *
           std::sqrt(pi_l * kT_of(f) / (2 * m0 * static_cast<LD>(p.M_lo) * static_cast<LD>(p.M_hi)));
}
constexpr SystemKinds viscosity_kinds{1, Kind::pure, Kind::cross, Kind::prime, true, pure_factor, prime_factor};

// An unlike pair's brackets and factor.
struct PairBrackets {
    Pair p;
    const BracketVariants *both = nullptr, *lo = nullptr, *hi = nullptr;
    LD z = 0;
};

// The brackets of every pair of a system of order N, with their factors,
// and the plan of their variants (the like pairs' sources first, in species
// order, then the unlike pairs').
struct SystemBrackets {
    int K = 0;
    std::vector<const BracketVariants*> like;
    std::vector<LD> z_like;
    std::vector<PairBrackets> pairs;  // at lo * K + hi, lo < hi
    VariantPlan plan;
    const PairBrackets& pair(int i, int k) const { return pairs[at(std::min(i, k) * K + std::max(i, k))]; }
};

// Checks the order (kinds.lowest_order .. multicomponent_max_order(K)) and
// computes the brackets of orders up to max(N, 1) that `kinds` names, those
// not yet kept, side by side.
SystemBrackets system_brackets(const MixtureState& f, int N, const SystemKinds& kinds, PotentialData& data,
                               const InterruptPoll& interrupt, int threads) {
    check_potential_model(f);
    const int K = f.species();
    if (N < kinds.lowest_order || N > multicomponent_max_order(K))
        throw std::invalid_argument("order: must lie between " + std::to_string(kinds.lowest_order) + " and " +
                                    std::to_string(multicomponent_max_order(K)) + " for " + std::to_string(K) +
                                    " species, got " + std::to_string(N));
    if (interrupt && interrupt()) throw Interrupted{};
    const int top = std::max(N, 1);
    const auto like_wanted = [&](int s) -> PotentialData::Wanted {
        const SharedPotential& like = f.model.potential_of(s, s);
        return {kinds.like, like, f.boltzmann * f.T / like->energy, top};
    };
    const auto pair_wanted = [&](const Pair& p) -> std::array<PotentialData::Wanted, 3> {
        const double M_lo = kinds.both_by_mass ? p.M_lo : 0, M_hi = kinds.both_by_mass ? p.M_hi : 0;
        return {{{kinds.both, p.potential, p.kT, top, M_lo, M_hi},
                 {kinds.own, p.potential, p.kT, top, p.M_lo, p.M_hi},
                 {kinds.own, p.potential, p.kT, top, p.M_hi, p.M_lo}}};
    };
    std::vector<PotentialData::Wanted> wanted;
    for (int lo = 0; lo < K; ++lo) {
        wanted.push_back(like_wanted(lo));
        for (int hi = lo + 1; hi < K; ++hi)
            for (const PotentialData::Wanted& w : pair_wanted(pair_of(f, lo, hi))) wanted.push_back(w);
    }
    data.prepare(wanted, threads, interrupt);
    if (interrupt && interrupt()) throw Interrupted{};

    SystemBrackets out;
    out.K = K;
    out.like.resize(at(K));
    out.z_like.resize(at(K));
    out.pairs.resize(at(K * K));
    for (int lo = 0; lo < K; ++lo) {
        out.like[at(lo)] = &data.bracket(like_wanted(lo), threads);
        out.z_like[at(lo)] = kinds.like_factor(f, lo);
        for (int hi = lo + 1; hi < K; ++hi) {
            PairBrackets d;
            d.p = pair_of(f, lo, hi);
            const std::array<PotentialData::Wanted, 3> w = pair_wanted(d.p);
            d.both = &data.bracket(w[0], threads);
            d.lo = &data.bracket(w[1], threads);
            d.hi = &data.bracket(w[2], threads);
            d.z = kinds.pair_factor(f, d.p, lo, hi);
            out.pairs[at(lo * K + hi)] = d;
        }
    }
    for (const BracketVariants* b : out.like) out.plan.add(*b);
    for (const PairBrackets& d : out.pairs)
        if (d.both != nullptr) out.plan.add(*d.both);
    return out;
}

}  // namespace

std::vector<MulticomponentDiffusionSystem> potential_multicomponent_diffusion(
    const MixtureState& f, int N, int r, int divided, PotentialData& data, const InterruptPoll& interrupt,
    int threads) {
    const SystemBrackets b = system_brackets(f, N, diffusion_kinds, data, interrupt, threads);
    const int K = b.K;
    // H_i's factor: the pair's z over sqrt(M_lo M_hi).
    const auto root = [](const PairBrackets& d) {
        return d.z / std::sqrt(static_cast<LD>(d.p.M_lo) * d.p.M_hi);
    };

    // Entry (row (i, p), column (k, q)) by the formulas of
    // mixture/multicomponent_system.hpp, each H^(ik) of the pair's own
    // species-1 (lo) or species-2 (hi) form.
    const auto entry = [&](int i, int p, int k, int q, Sums& sums) {
        sums.clear();
        if (i == k) {
            for (int j = 0; j < K; ++j) {
                if (j == i) continue;
                const PairBrackets& d = b.pair(i, j);
                const bool lo = i < j;
                const LD w = mole_weight(f, i, j, i, divided);
                const LD Mi = f.Mmix(i), Mi_pair = lo ? d.p.M_lo : d.p.M_hi;
                if (p == 0 && q == 0) {
                    // M_i H_i(0, 0) = (M_i / M_i^(ij)) M_lo^(ij) H_lo(0, 0): momentum is conserved.
                    sums.add(w * root(d) * Mi * static_cast<LD>(d.p.M_lo) / Mi_pair, *d.lo, 0, 0);
                } else if (p == 0 || q == 0) {
                    const int o = std::max(p, q);
                    if (lo) sums.add(w * root(d) * std::sqrt(Mi), *d.lo, o, 0);
                    else sums.add(w * root(d) * std::sqrt(Mi), *d.hi, 0, o);
                } else {
                    sums.add(w * root(d), lo ? *d.lo : *d.hi, p, q);
                }
            }
            if (p > 0 && q > 0) sums.add(mole_weight(f, i, i, i, divided) * b.z_like[at(i)], *b.like[at(i)], p, q);
            return;
        }
        const PairBrackets& d = b.pair(i, k);
        const int lo = std::min(i, k);
        const LD w = mole_weight(f, i, k, i, divided);
        if (p == 0 && q == 0) {
            sums.add(-w * root(d) * static_cast<LD>(f.Mmix(lo)), *d.lo, 0, 0);
        } else if (p == 0 || q == 0) {
            const int t = p == 0 ? k : i, o = p == 0 ? q : p;
            const LD factor = -w * root(d) * std::sqrt(static_cast<LD>(f.Mmix(t)));
            if (t == lo) sums.add(factor, *d.lo, o, 0);
            else sums.add(factor, *d.hi, 0, o);
        } else {
            const int a_lo = i == lo ? p : q, b_hi = i == lo ? q : p;
            const LD factor = w * d.z * std::pow(static_cast<LD>(d.p.M_hi), static_cast<LD>(a_lo)) *
                              std::pow(static_cast<LD>(d.p.M_lo), static_cast<LD>(b_hi));
            sums.add(factor, *d.both, a_lo, b_hi);
        }
    };

    const MulticomponentLayout layout{K, N, r};
    const int size = layout.size();
    std::vector<MulticomponentDiffusionSystem> out(at(b.plan.count));
    const LD kT = kT_of(f), n = f.n;
    for (MulticomponentDiffusionSystem& s : out) {
        s.layout = layout;
        s.divided = divided;
        fill(s.A, size);
        s.delta0 = static_cast<double>(LD(1.5) * std::sqrt(2 * kT / (static_cast<LD>(f.m0) * n * n)));
    }
    Sums sums(b.plan);
    for (int u = 0; u < size; ++u)
        for (int c = 0; c < size; ++c) {
            entry(layout.species_of(u), layout.order_of(u), layout.species_of(c), layout.order_of(c), sums);
            for (int k = 0; k < b.plan.count; ++k) out[at(k)].A[at(u)][at(c)] = sums.at_variant(k);
        }
    return out;
}

std::vector<MulticomponentViscositySystem> potential_multicomponent_viscosity(
    const MixtureState& f, int N, int divided, PotentialData& data, const InterruptPoll& interrupt,
    int threads) {
    const SystemBrackets b = system_brackets(f, N, viscosity_kinds, data, interrupt, threads);
    const int K = b.K;
    std::vector<MulticomponentViscositySystem> out(at(b.plan.count));
    for (MulticomponentViscositySystem& s : out) {
        s.K = K;
        s.N = N;
        s.divided = divided;
        s.beta.assign(at(K * N), 0.0);
        fill(s.B, K * N);
        for (int i = 0; i < K; ++i)
            s.beta[at(i * N)] = static_cast<double>(LD(5) * (i == divided ? 1.0 : f.x(i)) / static_cast<LD>(f.n));
    }
    Sums sums(b.plan);
    for (int i = 0; i < K; ++i)
        for (int p = 1; p <= N; ++p)
            for (int k = 0; k < K; ++k)
                for (int q = 1; q <= N; ++q) {
                    sums.clear();
                    if (i == k) {
                        sums.add(mole_weight(f, i, i, i, divided) * b.z_like[at(i)], *b.like[at(i)], p, q);
                        for (int j = 0; j < K; ++j) {
                            if (j == i) continue;
                            const PairBrackets& d = b.pair(i, j);
                            sums.add(mole_weight(f, i, j, i, divided) * d.z, i < j ? *d.lo : *d.hi, p, q);
                        }
                    } else {
                        const PairBrackets& d = b.pair(i, k);
                        const int a_lo = i < k ? p : q, b_hi = i < k ? q : p;
                        const LD factor = mole_weight(f, i, k, i, divided) * d.z *
                                          std::pow(static_cast<LD>(d.p.M_lo), static_cast<LD>(b_hi)) *
                                          std::pow(static_cast<LD>(d.p.M_hi), static_cast<LD>(a_lo));
                        sums.add(factor, *d.both, a_lo, b_hi);
                    }
                    const auto u = at(i * N + p - 1), c = at(k * N + q - 1);
                    for (int v = 0; v < b.plan.count; ++v) out[at(v)].B[u][c] = sums.at_variant(v);
                }
    return out;
}

// ------------------------------------------------------------ errors

namespace {

double relative(double absolute, double value) {
    if (!std::isfinite(value) || !std::isfinite(absolute)) return nan;
    if (absolute == 0) return 0;
    return absolute / std::fabs(value);
}

// Every component's list, in one order, of coefficients c.
std::vector<std::vector<double>*> components(MulticomponentCoefficients& c) {
    return {&c.maxwell_stefan, &c.diffusion_matrix, &c.multicomponent_diffusion, &c.thermal_diffusion_ratios,
            &c.thermal_diffusion};
}
std::vector<double*> scalars(MulticomponentCoefficients& c) {
    return {&c.thermal_conductivity, &c.thermal_conductivity_zero_forces, &c.viscosity};
}

// The absolute error of every component from the coefficients of each
// variant ([0] the values), and 16 units of 2^-53 of each for the solve's
// rounding.
MulticomponentCoefficients combined(std::vector<MulticomponentCoefficients>& by_variant) {
    MulticomponentCoefficients out = by_variant.front();
    const auto error = [&](double value, const std::vector<double>& values) {
        return variant_error(values) + 16 * unit_roundoff * std::fabs(value);
    };
    std::vector<double> values(by_variant.size());
    const auto lists = components(out);
    for (std::size_t l = 0; l < lists.size(); ++l)
        for (std::size_t k = 0; k < lists[l]->size(); ++k) {
            for (std::size_t v = 0; v < by_variant.size(); ++v) values[v] = (*components(by_variant[v])[l])[k];
            (*lists[l])[k] = error(values[0], values);
        }
    const auto numbers = scalars(out);
    for (std::size_t l = 0; l < numbers.size(); ++l) {
        for (std::size_t v = 0; v < by_variant.size(); ++v) values[v] = *scalars(by_variant[v])[l];
        *numbers[l] = error(values[0], values);
    }
    return out;
}

// The coefficients' absolute errors at the systems' order; the viscosity's
// NaN without a viscosity system.
MulticomponentCoefficients absolute_errors(const MixtureState& f,
                                           const std::vector<MulticomponentDiffusionSystem>& diffusion,
                                           const std::vector<MulticomponentViscositySystem>* viscosity) {
    std::vector<MulticomponentCoefficients> by_variant;
    for (const MulticomponentDiffusionSystem& d : diffusion)
        by_variant.push_back(multicomponent_coefficients(f, d, nullptr, BOLTZMANN_SI));
    MulticomponentCoefficients out = combined(by_variant);
    out.viscosity = nan;
    if (viscosity != nullptr) {
        std::vector<double> eta;
        for (const MulticomponentViscositySystem& v : *viscosity)
            eta.push_back(multicomponent_viscosity(f, v, BOLTZMANN_SI));
        out.viscosity = variant_error(eta) + 16 * unit_roundoff * std::fabs(eta.front());
    }
    return out;
}

}  // namespace

MulticomponentCoefficients potential_multicomponent_errors(
    const MixtureState& f, const MulticomponentCoefficients& values,
    const std::vector<MulticomponentDiffusionSystem>& diffusion,
    const std::vector<MulticomponentViscositySystem>* viscosity) {
    const MulticomponentCoefficients e = absolute_errors(f, diffusion, viscosity);
    const int K = f.species();
    const auto Ks = at(K);
    const auto ij = [&](int i, int j) { return at(i) * Ks + at(j); };
    MulticomponentCoefficients out;
    out.order = values.order;
    out.K = K;
    const auto relative_all = [](const std::vector<double>& err, const std::vector<double>& v) {
        std::vector<double> r(v.size(), nan);
        for (std::size_t k = 0; k < v.size() && k < err.size(); ++k) r[k] = relative(err[k], v[k]);
        return r;
    };
    out.maxwell_stefan = relative_all(e.maxwell_stefan, values.maxwell_stefan);
    out.diffusion_matrix = relative_all(e.diffusion_matrix, values.diffusion_matrix);
    out.multicomponent_diffusion = relative_all(e.multicomponent_diffusion, values.multicomponent_diffusion);
    const std::vector<double>& kT = values.thermal_diffusion_ratios;
    out.thermal_diffusion_ratios.assign(kT.size(), nan);
    out.thermal_diffusion.assign(values.thermal_diffusion.size(), nan);
    for (int i = 0; i < K && at(i) < kT.size(); ++i) {
        // Against 1e-12 of the natural scales, as the converged loop's
        // floors (thermal diffusion vanishes for identical species); a
        // species at x_i = 0 has k_Ti = D^T_i = 0 exactly, with no error.
        const double floor = 1e-12 * f.x(i) * (1 - f.x(i));
        out.thermal_diffusion_ratios[at(i)] =
            f.x(i) == 0 ? 0.0 : relative(e.thermal_diffusion_ratios[at(i)], std::max(std::fabs(kT[at(i)]), floor));
        const double scale = std::fabs(values.maxwell_stefan[ij(i, i == 0 ? 1 : 0)]);
        const double dt_floor = floor * f.n * f.m(i) * scale;
        out.thermal_diffusion[at(i)] =
            f.x(i) == 0 ? 0.0
                        : relative(e.thermal_diffusion[at(i)],
                                   std::max(std::fabs(values.thermal_diffusion[at(i)]), dt_floor));
    }
    out.thermal_conductivity = relative(e.thermal_conductivity, values.thermal_conductivity);
    out.thermal_conductivity_zero_forces =
        relative(e.thermal_conductivity_zero_forces, values.thermal_conductivity_zero_forces);
    out.viscosity = relative(e.viscosity, values.viscosity);
    return out;
}

// ------------------------------------------------------------ the solve

namespace {

// The highest order a converged run of potential pairs climbs to.
constexpr int potential_max_converged_order = 96;

double largest(const MulticomponentCoefficients& e) {
    double m = 0;
    for (const std::vector<double>* v : {&e.maxwell_stefan, &e.diffusion_matrix, &e.multicomponent_diffusion,
                                         &e.thermal_diffusion_ratios, &e.thermal_diffusion})
        for (double x : *v)
            if (std::isfinite(x)) m = std::max(m, x);
    for (double x : {e.thermal_conductivity, e.thermal_conductivity_zero_forces, e.viscosity})
        if (std::isfinite(x)) m = std::max(m, x);
    return m;
}

}  // namespace

void prepare_multicomponent_tables(const std::vector<MixtureState>& states, int order, PotentialData& data,
                                   int threads, const InterruptPoll& interrupt) {
    std::vector<PotentialData::Table> wanted;
    for (const MixtureState& f : states) {
        if (!f.model.potential()) continue;
        for (int i = 0; i < f.species(); ++i)
            for (int k = i; k < f.species(); ++k) {
                const SharedPotential& v = f.model.potential_of(i, k);
                wanted.push_back({v, f.boltzmann * f.T / v->energy, std::max(order, 1)});
            }
    }
    data.tables(wanted, threads, interrupt);
}

MulticomponentSolution potential_multicomponent_solve(const MixtureState& s, const Request& request,
                                                      PotentialData& data, const InterruptPoll& interrupt,
                                                      int threads) {
    check_potential_model(s);
    const std::vector<int> vanishing = vanishing_species(s);
    const int divided = vanishing.empty() ? -1 : vanishing.front();
    const int r = reference_species(s);
    const bool viscous = needs(request.fields, SystemKind::viscosity);
    MulticomponentSolution out;
    if (request.convergence) {
        std::vector<MulticomponentDiffusionSystem> d;
        std::vector<MulticomponentViscositySystem> v;
        MulticomponentSource source;
        source.extend = [&](int highest, bool diffusive, bool viscosity, MulticomponentDiffusionSystem& dd,
                            MulticomponentViscositySystem& vv) {
            if (diffusive) {
                d = potential_multicomponent_diffusion(s, highest, r, divided, data, interrupt, threads);
                dd = d.front();
            }
            if (viscosity) {
                v = potential_multicomponent_viscosity(s, highest, divided, data, interrupt, threads);
                vv = v.front();
            }
        };
        source.entry_errors = [&](int n, bool diffusive, bool viscosity) {
            const auto leading = [n](const auto& systems) {
                std::decay_t<decltype(systems)> out;
                for (const auto& system : systems) out.push_back(leading_block(system, n));
                return out;
            };
            MulticomponentCoefficients e;
            e.viscosity = nan;
            if (diffusive) e = absolute_errors(s, leading(d), nullptr);
            if (viscosity) {
                const std::vector<MulticomponentViscositySystem> vn = leading(v);
                std::vector<double> eta;
                for (const MulticomponentViscositySystem& system : vn)
                    eta.push_back(multicomponent_viscosity(s, system, BOLTZMANN_SI));
                e.viscosity = variant_error(eta) + 16 * unit_roundoff * std::fabs(eta.front());
            }
            return e;
        };
        // As the binary potential route: a ladder from 8, the brackets' cost
        // growing as N^3 per energy node.
        const int max_order = std::min(request.convergence->max_order, potential_max_converged_order);
        for (int k : {8, 12, 16, 24, 32, 48, 64})
            if (k < max_order) source.ladder.push_back(k);
        source.ladder.push_back(max_order);
        SharedTables unused;
        ConvergedMulticomponent c = converged_multicomponent(s, divided, request.convergence->rtol, max_order, unused,
                                                             interrupt, threads, viscous, &source);
        out.order = c.value.order;
        out.values = std::move(c.value);
        out.accuracy = AccuracyOf<MulticomponentCoefficients>{std::move(c.errors), c.met, c.reached};
        return out;
    }
    const auto d = potential_multicomponent_diffusion(s, request.order, r, divided, data, interrupt, threads);
    out.order = request.order;
    std::vector<MulticomponentViscositySystem> v;
    if (viscous && request.order >= 1) v = potential_multicomponent_viscosity(s, request.order, divided, data,
                                                                              interrupt, threads);
    out.values = multicomponent_coefficients(s, d.front(), v.empty() ? nullptr : &v.front(), BOLTZMANN_SI);
    MulticomponentCoefficients e = potential_multicomponent_errors(s, out.values, d, v.empty() ? nullptr : &v);
    const double reached = largest(e);
    out.accuracy = AccuracyOf<MulticomponentCoefficients>{std::move(e), true, reached};
    return out;
}

}  // namespace viscora
