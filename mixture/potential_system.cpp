// The systems of a mixture with potential pairs, from energy brackets.
#include "mixture/potential_system.hpp"

#include <algorithm>  // std::max, std::min, std::stable_sort
#include <cmath>
#include <limits>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <variant>

#include "arith/process_kept.hpp"
#include "mixture/blocks.hpp"
#include "mixture/constants.hpp"
#include "mixture/cross_sections.hpp"
#include "mixture/parallel.hpp"
#include "mixture/convergence.hpp"
#include "mixture/leading_block.hpp"
#include "mixture/multicomponent_transport.hpp"
#include "mixture/potential_multicomponent.hpp"
#include "mixture/solve.hpp"
#include "mixture/transport.hpp"  // needs, read_fields, divided_species

namespace viscora {

namespace {

constexpr double unit_roundoff = std::numeric_limits<double>::epsilon() / 2;
constexpr double pi = 3.14159265358979323846;

std::size_t at(int k) { return static_cast<std::size_t>(k); }

}  // namespace

std::shared_ptr<const PairPotential> lennard_jones_pair(double epsilon, double sigma) {
    if (!(std::isfinite(epsilon) && epsilon > 0)) throw std::invalid_argument("epsilon: must be positive and finite");
    if (!(std::isfinite(sigma) && sigma > 0)) throw std::invalid_argument("sigma: must be positive and finite");
    const potential::Potential curve = potential::LennardJones{1.0, 1.0};
    return std::make_shared<const PairPotential>(PairPotential{curve, sigma, epsilon, deflection::orbiting(curve)});
}

std::shared_ptr<const PairPotential> tabulated_pair(const std::vector<double>& r, const std::vector<double>& V) {
    if (r.size() != V.size())
        throw std::invalid_argument("V: " + std::to_string(V.size()) + " values for " + std::to_string(r.size()) +
                                    " distances r");
    for (double x : r)
        if (!(std::isfinite(x) && x > 0)) throw std::invalid_argument("r: every distance must be positive and finite");
    for (double v : V)
        if (!std::isfinite(v)) throw std::invalid_argument("V: every value must be finite");
    if (r.size() < 4) throw std::invalid_argument("r: a table needs at least 4 knots");
    const double length = r.front();
    double energy = 0;
    for (double v : V) energy = std::max(energy, -v);
    if (!(energy > 0)) energy = std::fabs(V[V.size() / 2]);
    if (!(energy > 0)) throw std::invalid_argument("V: the table's middle value is 0 and it has no well");
    std::vector<double> x(r.size()), y(V.size());
    for (std::size_t k = 0; k < r.size(); ++k) {
        x[k] = r[k] / length;
        y[k] = V[k] / energy;
    }
    potential::Potential curve = potential::tabulate(x, y);
    const deflection::Orbiting critical = deflection::orbiting(curve);
    return std::make_shared<const PairPotential>(PairPotential{std::move(curve), length, energy, critical});
}


// ------------------------------------------------------------ collision data

namespace {

// Tail nodes of the rule with n nodes and of its check with 2n (at most 250).
int laguerre_nodes(const CollisionRule& rule, int top) { return std::min(125, top + rule.extra_laguerre); }

// The cross sections serve every order up to a multiple of 16: the orders
// of a convergence run (and the fixed orders near them) share one table per
// pair and temperature.
constexpr int table_step = 16;
int table_top(int top) { return table_step * ((std::max(top, 1) + table_step - 1) / table_step); }

// Where a node of the rule sits: its tanh-sinh piece (0 below the critical
// energy, 1 above) and the coarsest level l - 2, l - 1 or l that has it, or
// the tail of n or of 2n nodes.
enum class Place { coarsest, middle, finest, tail, check };

}  // namespace

// The cross sections of one pair at one temperature at the nodes of its
// energy rule, up to l = top + 2, top a multiple of table_step, in disjoint
// groups of nodes: by tanh-sinh piece and the coarsest of the nested levels
// l - 2, l - 1, l that has them (each with the weights of level l), the
// tail of n nodes and the tail of 2n. The level l - k rule is 2^k times the
// groups of its levels plus the tail of n.
struct PotentialData::Collision {
    struct Group {
        Place place;
        energy::Rule rule;
        energy::Sections sections;
        double error = 0;  // the nodes' errors carried into the moments
    };
    std::vector<Group> groups;
    int top;
};

PotentialData::PotentialData(CollisionRule rule) : rule_(rule) {}
PotentialData::~PotentialData() = default;

long PotentialData::tables_computed() const { return computed_; }
void PotentialData::least_table_order(int order) { least_top_ = order; }
int converged_table_order(int max_order) { return std::min(32, max_order); }

namespace {

// The tables of the process's recent calls, so that a potential used again
// (the same object, or an equal one) at a temperature, order and rule finds
// its cross sections. On the heap, so that a forked child can leave the
// parent's (and its lock, which another thread may have held) behind.
struct Kept {
    std::shared_ptr<const PairPotential> pair;
    double kT;
    int top;
    CollisionRule rule;
    std::shared_ptr<const PotentialData::Collision> collision;
};
using Keeper = RecentlyKept<Kept, 32>;
ProcessKept<Keeper> keeper;

// Equal curves in equal units: the same collision data.
bool same_curve(const potential::Potential& a, const potential::Potential& b) {
    if (a.index() != b.index()) return false;
    if (const auto* x = std::get_if<potential::LennardJones>(&a)) {
        const auto& y = std::get<potential::LennardJones>(b);
        return x->epsilon == y.epsilon && x->sigma == y.sigma;
    }
    if (const auto* x = std::get_if<potential::InversePower>(&a)) {
        const auto& y = std::get<potential::InversePower>(b);
        return x->kappa == y.kappa && x->n == y.n;
    }
    const auto& x = std::get<potential::Tabulated>(a);
    const auto& y = std::get<potential::Tabulated>(b);
    return x.x == y.x && x.c0 == y.c0 && x.c1 == y.c1 && x.c2 == y.c2 && x.c3 == y.c3 &&
           x.logarithmic == y.logarithmic && x.inner_coefficient == y.inner_coefficient &&
           x.inner_power == y.inner_power && x.outer_coefficient == y.outer_coefficient &&
           x.outer_power == y.outer_power;
}
bool same_potential(const PairPotential& a, const PairPotential& b) {
    return &a == &b || (a.length == b.length && a.energy == b.energy && same_curve(a.curve, b.curve));
}

std::shared_ptr<const PotentialData::Collision> kept_collision(const SharedPotential& pair, double kT, int top,
                                                               const CollisionRule& rule) {
    const auto found = keeper.get().find([&](const Kept& e) {
        return e.kT == kT && e.top == top && e.rule == rule && same_potential(*e.pair, *pair);
    });
    return found ? found->collision : nullptr;
}

void keep_collision(const SharedPotential& pair, double kT, int top, const CollisionRule& rule,
                    const std::shared_ptr<const PotentialData::Collision>& c) {
    keeper.get().add({pair, kT, top, rule, c});
}

// The groups of a collision's rule, their nodes and weights (sections not
// yet filled).
std::vector<PotentialData::Collision::Group> node_groups(const CollisionRule& rule, int top, double critical) {
    const int n = laguerre_nodes(rule, top), level = rule.level;
    const energy::Rule fine = energy::composite_rule(n, level, critical);
    const energy::Rule check = energy::composite_rule(2 * n, level, critical);
    std::set<double> middle, coarsest;
    for (double s : energy::composite_rule(n, level - 1, critical).s) middle.insert(s);
    for (double s : energy::composite_rule(n, level - 2, critical).s) coarsest.insert(s);
    // Pieces 0, 1 by place: coarsest, middle, finest; then the tails.
    std::vector<PotentialData::Collision::Group> groups(8);
    const Place places[3] = {Place::coarsest, Place::middle, Place::finest};
    for (int k = 0; k < 6; ++k) groups[at(k)].place = places[k % 3];
    groups[6].place = Place::tail;
    groups[7].place = Place::check;
    const std::size_t ts = fine.s.size() - at(n);  // the tanh-sinh nodes come first
    for (std::size_t j = 0; j < fine.s.size(); ++j) {
        const double s = fine.s[j];
        std::size_t g = 6;
        if (j < ts)
            g = 3 * (critical > 0 && s >= critical ? 1 : 0) +
                (coarsest.count(s) != 0 ? 0 : middle.count(s) != 0 ? 1 : 2);
        groups[g].rule.s.push_back(s);
        groups[g].rule.w.push_back(fine.w[j]);
    }
    for (std::size_t j = ts; j < check.s.size(); ++j) {
        groups[7].rule.s.push_back(check.s[j]);
        groups[7].rule.w.push_back(check.w[j]);
    }
    std::vector<PotentialData::Collision::Group> out;
    for (auto& g : groups)
        if (!g.rule.s.empty()) out.push_back(std::move(g));
    return out;
}

}  // namespace

void potential_tables_after_fork() { keeper.renew(); }

int potential_tables_kept() { return static_cast<int>(keeper.get().size()); }

void PotentialData::tables(const std::vector<Table>& wanted, int threads, const InterruptPoll& interrupt) {
    cross_sections::Options options;
    options.tolerance = rule_.section_tolerance;
    options.angle.tolerance = rule_.angle_tolerance;
    options.max_level = rule_.section_max_level;
    // The tables to compute, each with its nodes' errors; then every node of
    // every table is one task, so that the tables' last nodes overlap.
    struct Work {
        Key key;
        std::shared_ptr<const PairPotential> pair;
        std::shared_ptr<Collision> c;
        std::vector<std::vector<double>> errors;  // by group and node
    };
    std::vector<Work> work;
    struct Task {
        std::size_t work, group, node;
    };
    std::vector<Task> tasks;
    for (const Table& t : wanted) {
        const int top = table_top(std::max(t.top, least_top_));
        const Key key{t.pair.get(), t.kT, top};
        if (collisions_.count(key) != 0) continue;
        if (auto found = kept_collision(t.pair, t.kT, top, rule_)) {
            collisions_.emplace(key, found);
            continue;
        }
        bool listed = false;
        for (const Work& w : work) listed = listed || w.key == key;
        if (listed) continue;
        auto c = std::make_shared<Collision>();
        c->top = top;
        c->groups = node_groups(rule_, top, t.pair->critical.energy / t.kT);
        Work job{key, t.pair, c, {}};
        for (std::size_t g = 0; g < c->groups.size(); ++g) {
            Collision::Group& group = c->groups[g];
            const std::size_t nodes = group.rule.s.size(), width = at(top + 2);
            group.sections = {top + 2, std::vector<double>(nodes * width), std::vector<double>(nodes * width)};
            job.errors.emplace_back(nodes, 0.0);
            for (std::size_t j = 0; j < nodes; ++j) tasks.push_back({work.size(), g, j});
        }
        work.push_back(std::move(job));
    }
    if (work.empty()) return;
    // Every distinct collision energy of a pair is one task: the nodes
    // below the critical energy sit at E = E_c x_k at every temperature, so
    // that the temperatures of a sweep share them (the costliest nodes,
    // where the collisions orbit). Energies are rounded to 44 bits, which
    // makes them coincide across temperatures (s kT differs in its last
    // bits) and moves the cross sections by about 1e-13 of their value.
    const auto energy_of = [](double E) {
        int exponent = 0;
        const double mantissa = std::frexp(E, &exponent);
        return std::ldexp(std::round(std::ldexp(mantissa, 44)), exponent - 44);
    };
    struct Computation {
        const PairPotential* pair;
        double E;
        int L;
    };
    std::vector<Computation> computations;
    std::map<std::tuple<const PairPotential*, double, int>, std::size_t> index;
    std::vector<std::size_t> of_task(tasks.size());
    for (std::size_t k = 0; k < tasks.size(); ++k) {
        const Task& task = tasks[k];
        const Work& job = work[task.work];
        const Collision::Group& group = job.c->groups[task.group];
        const double E = energy_of(group.rule.s[task.node] * std::get<1>(job.key));
        const auto key = std::make_tuple(job.pair.get(), E, group.sections.L);
        const auto found = index.emplace(key, computations.size());
        if (found.second) computations.push_back({job.pair.get(), E, group.sections.L});
        of_task[k] = found.first->second;
    }
    std::vector<cross_sections::Result> results(computations.size());
    parallel_for_interruptible(static_cast<long>(computations.size()), team_size(threads, 1e9), interrupt,
                               [&](long k, int) {
                                   const Computation& c = computations[static_cast<std::size_t>(k)];
                                   results[static_cast<std::size_t>(k)] = cross_sections::cross_sections(
                                       c.pair->curve, c.pair->critical, c.E, c.L, options);
                               });
    constexpr double unit = 1 / (2 * pi);  // f_l = Q^(l) / (2 pi sigma^2), sigma = 1
    for (std::size_t k = 0; k < tasks.size(); ++k) {
        const Task& task = tasks[k];
        Work& job = work[task.work];
        Collision::Group& group = job.c->groups[task.group];
        const auto width = at(group.sections.L);
        const cross_sections::Result& r = results[of_task[k]];
        // A converged piece's error is about the square of its last change;
        // one that did not meet its tolerance keeps that change.
        job.errors[task.group][task.node] = r.converged ? r.error * r.error : r.error;
        for (std::size_t l = 0; l < width; ++l) {
            group.sections.f[task.node * width + l] = r.Q[l] * unit;
            group.sections.y[task.node * width + l] = r.Y[l] * unit;
        }
    }
    for (Work& job : work) {
        Collision& c = *job.c;
        // Each group's nodes' errors carried into the moments the brackets
        // are made of.
        for (std::size_t g = 0; g < c.groups.size(); ++g) {
            Collision::Group& group = c.groups[g];
            const auto width = at(group.sections.L);
            group.error = 0;
            for (std::size_t l = 0; l < width; ++l)
                for (int power = 0; power <= 2 * group.sections.L; ++power) {
                    double weighted = 0, total = 0;
                    for (std::size_t j = 0; j < group.rule.s.size(); ++j) {
                        const double m =
                            group.rule.w[j] * std::pow(group.rule.s[j], power) * group.sections.f[j * width + l];
                        weighted += m * job.errors[g][j];
                        total += m;
                    }
                    if (total > 0) group.error = std::max(group.error, weighted / total);
                }
        }
        ++computed_;
        keep_collision(job.pair, std::get<1>(job.key), c.top, rule_, job.c);
        collisions_.emplace(job.key, job.c);
    }
}

const PotentialData::Collision& PotentialData::collision(const SharedPotential& pair, double kT,
                                                         int top, int threads, const InterruptPoll& interrupt) {
    tables({{pair, kT, top}}, threads, interrupt);
    return *collisions_.at(Key{pair.get(), kT, table_top(std::max(top, least_top_))});
}

// ------------------------------------------------------------ variants

void VariantPlan::add(const BracketVariants& b) {
    for (const void* s : sources)
        if (s == b.source) return;
    sources.push_back(b.source);
    first.push_back(count);
    count += b.groups();
}

const energy::Matrix& VariantPlan::read(const BracketVariants& b, int v) const {
    if (v < 4) return b.m[at(v)];
    for (std::size_t k = 0; k < sources.size(); ++k)
        if (sources[k] == b.source) {
            const int g = v - first[k];
            return g >= 0 && g < b.groups() ? b.m[at(4 + g)] : b.m[0];
        }
    return b.m[0];
}

namespace {

// Against a rule one level finer with more tail nodes and tighter cross
// sections (benchmarks/potential_audit.cpp, five Lennard-Jones binaries at
// T* = 0.5 to 50, N = 4 to 24), the coefficients' error after level l stood
// at up to 4.6e-3 of d2 and up to 2.3 times d2 r / (1 - r) (helium-xenon at
// N = 24, where d1 grows with the order and d2 does not).
// The whole sum stood at down to 1/1.2 of the truth there (its k_T at N = 4
// to 24): it is taken 1.5 times.
constexpr double rule_safety = 3.0, rule_floor = 1e-2, sum_safety = 1.5;

}  // namespace

double variant_error(const std::vector<double>& values) {
    for (double v : values)
        if (!std::isfinite(v)) return std::numeric_limits<double>::quiet_NaN();
    const double value = values[0];
    // The tanh-sinh levels: changes d1, d2 of l - 2 -> l - 1 -> l, and the
    // geometric tail d2 r / (1 - r), r = d2 / d1, of a convergence that
    // (roughly) squares its error per level, times rule_safety and at least
    // rule_floor d2.
    const double d1 = std::fabs(values[2] - values[1]), d2 = std::fabs(values[3] - values[2]);
    const double ratio = d1 > 0 ? d2 / d1 : 1.0;
    const double rule =
        ratio < 0.5 ? std::max(rule_safety * d2 * ratio / (1 - ratio), rule_floor * d2) : d2;
    // The tail of n nodes against that of 2n, which the value takes.
    const double tail = std::fabs(value - values[3]);
    double groups = 0;
    for (std::size_t v = 4; v < values.size(); ++v) groups += std::fabs(values[v] - value);
    return sum_safety * (rule + tail + groups);
}

namespace {

// Multiple precision where double kernels lose more than 2e-13: orders
// above 16, and the mixed bracket of a lighter species (its D^k alternate).
constexpr int double_kernel_top = 16;
mpfr_prec_t kernel_precision(int top, bool alternating) {
    if (top <= double_kernel_top && !alternating) return 0;
    return 64 * ((96 + 9 * top / 4 + 63) / 64);
}

using Wanted = PotentialData::Wanted;
using Kind = PotentialData::Kind;

auto key_of(const Wanted& w) {
    return std::make_tuple(w.pair.get(), w.kT, w.top, static_cast<int>(w.kind), w.M1, w.M2);
}

mpfr_prec_t precision_of(const Wanted& w) {
    return kernel_precision(w.top, (w.kind == Kind::mixed || w.kind == Kind::prime) && w.M1 < w.M2);
}

energy::Matrix compute(const Wanted& w, const energy::Rule& r, const energy::Sections& s) {
    const mpfr_prec_t p = precision_of(w);
    switch (w.kind) {
        case Kind::simple: return energy::H_simple(r, s, w.top, p);
        case Kind::ij: return energy::H_ij(r, s, w.top, p);
        case Kind::mixed: return energy::H_i(r, s, w.top, w.M1, w.M2, p);
        case Kind::pure: return energy::pure(r, s, w.top, p);
        case Kind::prime: return energy::prime(r, s, w.top, w.M1, w.M2, p);
        case Kind::cross: break;
    }
    return energy::cross(r, s, w.top, w.M1, w.M2, p);
}

// x += k y, entry for entry.
void add_scaled(energy::Matrix& x, double k, const energy::Matrix& y) {
    for (std::size_t e = 0; e < x.values.size(); ++e) x.values[e] += k * y.values[e];
}

// A bracket's variants from its groups' matrices.
BracketVariants variants(const PotentialData::Collision& c, mpfr_prec_t precision, const energy::Matrix* parts) {
    const int N = parts[0].N;
    const energy::Matrix zero{N, std::vector<double>(parts[0].values.size(), 0.0)};
    BracketVariants out;
    out.source = &c;
    out.m.assign(4, zero);
    // [0] every level's group at level l's weights and the check's tail;
    // [1 + k] level l - 2 + k: the groups it has at 2^(2 - k) times those
    // weights, and the tail of n.
    for (std::size_t g = 0; g < c.groups.size(); ++g) {
        const Place place = c.groups[g].place;
        if (place == Place::tail) {
            for (int k = 1; k <= 3; ++k) add_scaled(out.m[at(k)], 1.0, parts[g]);
            continue;
        }
        add_scaled(out.m[0], 1.0, parts[g]);
        if (place == Place::check) continue;
        const int coarsest = place == Place::coarsest ? 0 : place == Place::middle ? 1 : 2;
        for (int k = coarsest; k <= 2; ++k) add_scaled(out.m[at(1 + k)], std::ldexp(1.0, 2 - k), parts[g]);
    }
    // The kernels' rounding: 2e-13 in double (orders up to 16, measured
    // 4e-14 at 20 against the closed forms), 16 units of 2^-53 in multiple
    // precision; with the group's sections' error, its relative error.
    const double kernel = precision == 0 ? 2e-13 : 16 * unit_roundoff;
    for (std::size_t g = 0; g < c.groups.size(); ++g) {
        if (c.groups[g].place == Place::tail) continue;
        energy::Matrix raised = out.m[0];
        add_scaled(raised, c.groups[g].error + kernel, parts[g]);
        out.m.push_back(std::move(raised));
    }
    return out;
}

}  // namespace

void PotentialData::prepare(const std::vector<Wanted>& wanted, int threads, const InterruptPoll& interrupt) {
    std::vector<Wanted> missing;
    std::vector<const Collision*> collisions;
    for (const Wanted& w : wanted) {
        if (brackets_.count(key_of(w)) != 0) continue;
        bool listed = false;
        for (const Wanted& m : missing) listed = listed || key_of(m) == key_of(w);
        if (listed) continue;
        collisions.push_back(&collision(w.pair, w.kT, w.top, threads, interrupt));
        missing.push_back(w);
    }
    // One task per group of each bracket, the largest groups first.
    struct Task {
        std::size_t bracket, group, nodes;
    };
    std::vector<Task> tasks;
    std::vector<std::vector<energy::Matrix>> parts(missing.size());
    for (std::size_t b = 0; b < missing.size(); ++b) {
        parts[b].resize(collisions[b]->groups.size());
        for (std::size_t g = 0; g < collisions[b]->groups.size(); ++g)
            tasks.push_back({b, g, collisions[b]->groups[g].rule.s.size()});
    }
    std::stable_sort(tasks.begin(), tasks.end(), [](const Task& a, const Task& b) { return a.nodes > b.nodes; });
    const long count = static_cast<long>(tasks.size());
    parallel_for_interruptible(count, team_size(threads, static_cast<double>(count) * serial_work_limit), interrupt,
                               [&](long k, int) {
                                   const Task& t = tasks[static_cast<std::size_t>(k)];
                                   const Collision::Group& g = collisions[t.bracket]->groups[t.group];
                                   parts[t.bracket][t.group] = compute(missing[t.bracket], g.rule, g.sections);
                               });
    for (std::size_t b = 0; b < missing.size(); ++b)
        brackets_.emplace(key_of(missing[b]), variants(*collisions[b], precision_of(missing[b]), parts[b].data()));
}

const BracketVariants& PotentialData::bracket(const Wanted& wanted, int threads) {
    prepare({wanted}, threads);
    return brackets_.at(key_of(wanted));
}

const BracketVariants& PotentialData::simple(const SharedPotential& pair, double kT, int top, int threads) {
    return bracket({Kind::simple, pair, kT, top}, threads);
}
const BracketVariants& PotentialData::ij(const SharedPotential& pair, double kT, int top, int threads) {
    return bracket({Kind::ij, pair, kT, top}, threads);
}
const BracketVariants& PotentialData::mixed(const SharedPotential& pair, double kT, int top, double M1, double M2,
                                           int threads) {
    return bracket({Kind::mixed, pair, kT, top, M1, M2}, threads);
}
const BracketVariants& PotentialData::pure(const SharedPotential& pair, double kT, int top, int threads) {
    return bracket({Kind::pure, pair, kT, top}, threads);
}
const BracketVariants& PotentialData::prime(const SharedPotential& pair, double kT, int top, double M1, double M2,
                                           int threads) {
    return bracket({Kind::prime, pair, kT, top, M1, M2}, threads);
}
const BracketVariants& PotentialData::cross(const SharedPotential& pair, double kT, int top, double M1, double M2,
                                           int threads) {
    return bracket({Kind::cross, pair, kT, top, M1, M2}, threads);
}

// ------------------------------------------------------------ the diffusion system

namespace {

void check_potentials(const MixtureState& f) {
    for (int k = 0; k < 3; ++k)
        if (f.model.binary_potential(k) == nullptr)
            throw std::invalid_argument("diameters: a potential model needs the potential of every pair");
}

double kT_of(const MixtureState& f, int pair) { return f.boltzmann * f.T / f.model.binary_potential(pair)->energy; }

// The weight of a term (mole fractions, mass factor) as a long double.
long double mole_weight(const MixtureState& f, Weight w) {
    long double v = 1;
    for (int e = 0; e < w.x1_power; ++e) v *= f.x1;
    for (int e = 0; e < w.x2_power; ++e) v *= f.x2;
    return v;
}

// The entries (p, q) and (q, p) of a system, p >= q: each block's terms
// summed in long double once with their weights as given and, with a
// vanishing species, once with them divided by its mole fraction; a row that
// vanishes with it takes the divided sum. Blocks with an order-0 index are
// skipped where the system has no such rows.
template <class BlockOf, class Term, class Store>
void sum_blocks(int N, int vanishing, bool skip_order_zero, BlockOf&& block_of, Term&& term, Store&& store) {
    for (int p = -N; p <= N; ++p)
        for (int q = -N; q <= p; ++q) {
            if (skip_order_zero && (p == 0 || q == 0)) continue;
            const auto block = block_of(p, q);
            long double plain = 0, divided = 0;
            for (int t = 0; t < block.count; ++t) {
                const auto& bt = block.terms[t];
                plain += term(bt, bt.weight);
                if (vanishing != 0) divided += term(bt, divided_by_mole_fraction(bt.weight, vanishing));
            }
            const auto put = [&](int row, int column) {
                const bool d = vanishing != 0 && row_vanishes_with(vanishing, row);
                store(row, column, static_cast<double>(d ? divided : plain));
            };
            put(p, q);
            put(q, p);
        }
}

}  // namespace

void prepare_tables(const std::vector<MixtureState>& states, int order, PotentialData& data, int threads,
                    const InterruptPoll& interrupt) {
    std::vector<PotentialData::Table> wanted;
    for (const MixtureState& f : states)
        if (f.model.potential()) {
            check_potentials(f);
            for (int pair = 0; pair < 3; ++pair)
                wanted.push_back({f.model.binary_potential(pair), kT_of(f, pair), order});
        }
    data.tables(wanted, threads, interrupt);
}

DiffusionSystem potential_diffusion_system(const MixtureState& f, int N, int vanishing, PotentialData& data,
                                           const InterruptPoll& interrupt, int threads) {
    check_order(N, accurate_max_order);
    check_accurate_inputs(f);
    check_potentials(f);
    if (interrupt && interrupt()) throw Interrupted{};
    const auto& unlike = f.model.binary_potential(0);
    const auto& like1 = f.model.binary_potential(1);
    const auto& like2 = f.model.binary_potential(2);
    const int top = std::max(N, 1);
    const double kT0 = kT_of(f, 0);
    data.prepare({{PotentialData::Kind::ij, unlike, kT0, top},
                  {PotentialData::Kind::mixed, unlike, kT0, top, f.M1, f.M2},
                  {PotentialData::Kind::mixed, unlike, kT0, top, f.M2, f.M1},
                  {PotentialData::Kind::simple, like1, kT_of(f, 1), top},
                  {PotentialData::Kind::simple, like2, kT_of(f, 2), top}},
                 threads, interrupt);
    const BracketVariants& ij = data.ij(unlike, kT0, top, threads);
    const BracketVariants& i1 = data.mixed(unlike, kT0, top, f.M1, f.M2, threads);
    const BracketVariants& i2 = data.mixed(unlike, kT0, top, f.M2, f.M1, threads);
    const BracketVariants& s1 = data.simple(like1, kT_of(f, 1), top, threads);
    const BracketVariants& s2 = data.simple(like2, kT_of(f, 2), top, threads);
    if (interrupt && interrupt()) throw Interrupted{};

    // The factors of mixture/accurate_system.cpp: H_simple of species k takes
    // 8 sigma_k^2 sqrt(pi k_B T / m_k), H_ij 4 sigma12^2 sqrt(2 pi k_B T / m0)
    // M2^a M1^b, H_i 4 sigma12^2 sqrt(2 pi k_B T / (m0 M1 M2)) times its mass
    // factor.
    using LD = long double;
    const LD kT = static_cast<LD>(f.boltzmann) * f.T, m0 = f.m0, M1 = f.M1, M2 = f.M2;
    const LD pi_l = static_cast<LD>(pi);
    const LD z1 = 8 * static_cast<LD>(f.sigma1) * f.sigma1 * std::sqrt(pi_l * kT / static_cast<LD>(f.m1()));
    const LD z2 = 8 * static_cast<LD>(f.sigma2) * f.sigma2 * std::sqrt(pi_l * kT / static_cast<LD>(f.m2()));
    const LD z12 = 4 * static_cast<LD>(f.sigma12) * f.sigma12 * std::sqrt(2 * pi_l * kT / m0);
    const auto term = [&](const BlockTerm& t, Weight w) -> LD {
        const bool species2 = t.species == 2;
        LD factor;
        double value;
        if (t.integral == Integral::H_simple) {
            const BracketVariants& b = species2 ? s2 : s1;
            factor = species2 ? z2 : z1;
            value = b.value(t.a, t.b);
        } else if (t.integral == Integral::H_ij) {
            factor = z12 * std::pow(M2, static_cast<LD>(t.a)) * std::pow(M1, static_cast<LD>(t.b));
            value = ij.value(t.a, t.b);
        } else {
            const BracketVariants& b = species2 ? i2 : i1;
            const LD root = z12 / std::sqrt(M1 * M2);
            switch (w.mass) {
                case MassFactor::M1: factor = root * M1; break;
                case MassFactor::minus_sqrt_M2: factor = -root * std::sqrt(M2); break;
                case MassFactor::sqrt_M1: factor = root * std::sqrt(M1); break;
                default: factor = root; break;
            }
            value = b.value(t.a, t.b);
        }
        return factor * mole_weight(f, w) * static_cast<LD>(value);
    };

    const auto size = at(2 * N + 1);
    DiffusionSystem out;
    out.A_matrix.assign(size, std::vector<double>(size, 0.0));
    out.delta_vector.assign(size, 0.0);
    out.divided_species = vanishing;
    sum_blocks(N, vanishing, false, diffusion_block, term,
               [&](int row, int column, double value) { out.A_matrix[at(row + N)][at(column + N)] = value; });
    out.delta_vector[at(N)] =
        static_cast<double>(LD(1.5) * std::sqrt(2 * kT / (m0 * static_cast<LD>(f.n) * static_cast<LD>(f.n))));
    return out;
}

ViscositySystem potential_viscosity_system(const MixtureState& f, int N, int vanishing, PotentialData& data,
                                           const InterruptPoll& interrupt, int threads) {
    check_viscosity_order(N);
    check_accurate_inputs(f);
    check_potentials(f);
    if (interrupt && interrupt()) throw Interrupted{};
    const auto& unlike = f.model.binary_potential(0);
    const double kT0 = kT_of(f, 0);
    data.prepare({{PotentialData::Kind::cross, unlike, kT0, N, f.M1, f.M2},
                  {PotentialData::Kind::prime, unlike, kT0, N, f.M1, f.M2},
                  {PotentialData::Kind::prime, unlike, kT0, N, f.M2, f.M1},
                  {PotentialData::Kind::pure, f.model.binary_potential(1), kT_of(f, 1), N},
                  {PotentialData::Kind::pure, f.model.binary_potential(2), kT_of(f, 2), N}},
                 threads, interrupt);
    const BracketVariants& cross = data.cross(unlike, kT0, N, f.M1, f.M2, threads);
    const BracketVariants& prime1 = data.prime(unlike, kT0, N, f.M1, f.M2, threads);
    const BracketVariants& prime2 = data.prime(unlike, kT0, N, f.M2, f.M1, threads);
    const BracketVariants& pure1 = data.pure(f.model.binary_potential(1), kT_of(f, 1), N, threads);
    const BracketVariants& pure2 = data.pure(f.model.binary_potential(2), kT_of(f, 2), N, threads);
    if (interrupt && interrupt()) throw Interrupted{};

    // The factors of mixture/viscosity_system.cpp: pure of species k takes
    // sigma_k^2 sqrt(pi k_B T / m_k), prime sigma12^2 sqrt(pi k_B T / (2 m0 M1
    // M2)), cross the same times M1^b M2^a.
    using LD = long double;
    const LD kT = static_cast<LD>(f.boltzmann) * f.T, m0 = f.m0, M1 = f.M1, M2 = f.M2;
    const LD pi_l = static_cast<LD>(pi);
    const LD z1 = static_cast<LD>(f.sigma1) * f.sigma1 * std::sqrt(pi_l * kT / static_cast<LD>(f.m1()));
    const LD z2 = static_cast<LD>(f.sigma2) * f.sigma2 * std::sqrt(pi_l * kT / static_cast<LD>(f.m2()));
    const LD z12 = static_cast<LD>(f.sigma12) * f.sigma12 * std::sqrt(pi_l * kT / (2 * m0 * M1 * M2));
    const auto term = [&](const ViscosityTerm& t, Weight w) -> LD {
        const bool species2 = t.species == 2;
        const BracketVariants* b = nullptr;
        LD factor = z12;
        switch (t.integral) {
            case ViscosityIntegral::pure:
                b = species2 ? &pure2 : &pure1;
                factor = species2 ? z2 : z1;
                break;
            case ViscosityIntegral::prime: b = species2 ? &prime2 : &prime1; break;
            case ViscosityIntegral::cross:
                b = &cross;
                factor = z12 * std::pow(M1, static_cast<LD>(t.b)) * std::pow(M2, static_cast<LD>(t.a));
                break;
        }
        return factor * mole_weight(f, w) * static_cast<LD>(b->value(t.a, t.b));
    };

    const auto size = at(2 * N);
    ViscositySystem out;
    out.B_matrix.assign(size, std::vector<double>(size, 0.0));
    out.beta_vector.assign(size, 0.0);
    out.divided_species = vanishing;
    sum_blocks(N, vanishing, true, viscosity_block, term, [&](int row, int column, double value) {
        out.B_matrix[viscosity_index(row, N)][viscosity_index(column, N)] = value;
    });
    // beta_(+-1) = (5 / n) x, or 5 / n for a divided row.
    const double x1 = vanishing == 1 ? 1.0 : f.x1, x2 = vanishing == 2 ? 1.0 : f.x2;
    out.beta_vector[viscosity_index(1, N)] = static_cast<double>(LD(5) * x1 / static_cast<LD>(f.n));
    out.beta_vector[viscosity_index(-1, N)] = static_cast<double>(LD(5) * x2 / static_cast<LD>(f.n));
    return out;
}

}  // namespace viscora

// ------------------------------------------------------------ the solve

namespace viscora {

MixtureState two_species(const MixtureState& s) {
    MixtureState two = s;
    constexpr double trace = 0x1p-80;
    for (double& x : two.mole_fracs)
        if (x == 0) x = trace;
    two.x1 = two.mole_fracs[0];
    two.x2 = two.mole_fracs[1];
    two.mean_mass = two.x1 * s.m1() + two.x2 * s.m2();
    return two;
}

namespace {

// The highest order a converged run of potential pairs climbs to.
constexpr int potential_max_converged_order = 96;

FieldValues only_wanted(const FieldValues& v, FieldSet wanted) {
    FieldValues out;
    for (const FieldRow& row : field_table)
        if (wanted.test(static_cast<std::size_t>(row.field)) && v.has(row.field)) out.set(row.field, v[row.field]);
    return out;
}

// The binary fields' relative errors from the coefficients of the state
// as two species: D12 is the Maxwell-Stefan coefficient of the pair, k_T
// (and alpha_T = k_T / (x1 x2)) species 1's thermal diffusion ratio, D_T
// proportional to its thermal diffusion coefficient.
FieldValues binary_errors(const MixtureState& two, FieldSet wanted,
                          const std::vector<MulticomponentDiffusionSystem>* diffusion) {
    FieldValues out;
    if (diffusion != nullptr) {
        const MulticomponentCoefficients values =
            multicomponent_coefficients(two, diffusion->front(), nullptr, BOLTZMANN_SI);
        const MulticomponentCoefficients e = potential_multicomponent_errors(two, values, *diffusion, nullptr);
        out.set(Field::D12, e.maxwell_stefan[1]);
        if (needs(wanted, Reading::thermal) && !e.thermal_diffusion_ratios.empty()) {
            out.set(Field::k_T, e.thermal_diffusion_ratios[0]);
            out.set(Field::alpha_T, e.thermal_diffusion_ratios[0]);
            out.set(Field::D_T, e.thermal_diffusion[0]);
            out.set(Field::thermal_conductivity, e.thermal_conductivity);
        }
    }
    return out;
}

// The potential systems of order `top` that `wanted` needs: the binary's,
// which give the values, and those of the state as two species in their
// variants, which give the errors.
struct PotentialSystems {
    DiffusionSystem diffusion;
    ViscositySystem viscosity;
    std::vector<MulticomponentDiffusionSystem> two_diffusion;
    std::vector<MulticomponentViscositySystem> two_viscosity;
    bool diffusive = false, viscous = false;

    void build(const MixtureState& s, const MixtureState& two, FieldSet wanted, int top, PotentialData& data,
               const InterruptPoll& interrupt, int threads) {
        const int vanishing = divided_species(s);
        diffusive = needs(wanted, SystemKind::diffusion);
        viscous = needs(wanted, SystemKind::viscosity);
        const std::vector<int> divided = vanishing_species(two);
        const int d = divided.empty() ? -1 : divided.front();
        if (diffusive) {
            diffusion = potential_diffusion_system(s, top, vanishing, data, interrupt, threads);
            two_diffusion = potential_multicomponent_diffusion(two, top, reference_species(two), d, data, interrupt,
                                                               threads);
        }
        if (viscous) {
            viscosity = potential_viscosity_system(s, top, vanishing, data, interrupt, threads);
            two_viscosity = potential_multicomponent_viscosity(two, top, d, data, interrupt, threads);
        }
    }
    // The relative errors of the fields at order n <= top.
    FieldValues errors(const MixtureState& two, FieldSet wanted, int n) const {
        std::vector<MulticomponentDiffusionSystem> d;
        std::vector<MulticomponentViscositySystem> v;
        for (const auto& system : two_diffusion) d.push_back(leading_block(system, n));
        for (const auto& system : two_viscosity) v.push_back(leading_block(system, n));
        FieldValues out = binary_errors(two, wanted, diffusive ? &d : nullptr);
        if (viscous) {
            std::vector<double> eta;
            for (const MulticomponentViscositySystem& system : v)
                eta.push_back(multicomponent_viscosity(two, system, BOLTZMANN_SI));
            const double e = variant_error(eta) + 16 * unit_roundoff * std::fabs(eta.front());
            out.set(Field::viscosity, std::isfinite(e) ? e / std::fabs(eta.front()) : e);
        }
        return out;
    }
};

// Relative errors of the wanted fields, each against the larger of its
// value and its floor.
FieldValues relative_to_values(const MixtureState& s, const FieldValues& relative, const FieldValues& values,
                               FieldSet wanted) {
    FieldValues out;
    for (const FieldRow& row : field_table) {
        if (!wanted.test(static_cast<std::size_t>(row.field))) continue;
        const double v = std::fabs(values[row.field]);
        const double absolute = relative[row.field] * v;
        const double floor = row.error_floor(s, values);
        const double scale = std::max(v, floor);
        out.set(row.field, absolute == 0 ? 0.0 : scale > 0 ? absolute / scale : relative[row.field]);
    }
    return out;
}

}  // namespace

Solution potential_solve(const MixtureState& s, const Request& r, PotentialData& data, const InterruptPoll& interrupt,
                         int threads) {
    check_accurate_inputs(s);
    check_potentials(s);
    if (r.precision != Precision::accurate)
        throw std::invalid_argument("diameters: precision 'design' takes rigid spheres only; use precision='accurate'");
    PotentialSystems systems;
    const MixtureState two = two_species(s);
    Solution out;
    if (r.convergence) {
        SystemSource source;
        source.extend = [&](int highest, DiffusionSystem& d, ViscositySystem& v) {
            systems.build(s, two, r.fields, highest, data, interrupt, threads);
            d = systems.diffusion;
            v = systems.viscosity;
        };
        source.entry_errors = [&](int n) { return systems.errors(two, r.fields, n); };
        // Potential pairs converge within tens of orders, and their brackets'
        // cost grows as N^3 per energy node: a ladder from 8.
        const int max_order = std::min(r.convergence->max_order, potential_max_converged_order);
        // One table per pair for the rungs up to 32, each rung's brackets
        // from it: the cross sections are most of a rung's cost.
        data.least_table_order(converged_table_order(max_order));
        for (int n : {8, 12, 16, 24, 32, 48, 64})
            if (n < max_order) source.ladder.push_back(n);
        source.ladder.push_back(max_order);
        SharedTables unused;
        const ConvergedFields c = converged_fields(s, r.fields, r.convergence->rtol, max_order, unused,
                                                   interrupt, threads, &source);
        out.order = c.order;
        out.values = c.values;
        out.accuracy = Accuracy{c.errors, c.met, c.reached};
        return out;
    }
    systems.build(s, two, r.fields, r.order, data, interrupt, threads);
    out.order = r.order;
    out.values = only_wanted(read_fields(s, r.fields, systems.diffusive ? &systems.diffusion : nullptr,
                                         systems.viscous ? &systems.viscosity : nullptr),
                             r.fields);
    Accuracy a;
    a.errors = relative_to_values(s, systems.errors(two, r.fields, r.order), out.values, r.fields);
    a.met = true;
    for (const FieldRow& row : field_table)
        if (a.errors.has(row.field)) a.reached = std::max(a.reached, a.errors[row.field]);
    out.accuracy = a;
    return out;
}

}  // namespace viscora
