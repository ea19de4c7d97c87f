// The systems of a mixture with potential pairs, from energy brackets.
#define EIGEN_DONT_VECTORIZE
#define EIGEN_DONT_PARALLELIZE
#include "mixture/scaled_solve.hpp"
// (Eigen configured first)
#include "mixture/potential_system.hpp"

#include <algorithm>  // std::max, std::min
#include <cmath>
#include <limits>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>
#include <variant>

#include "mixture/blocks.hpp"
#include "mixture/constants.hpp"
#include "mixture/cross_sections.hpp"
#include "mixture/parallel.hpp"
#include "mixture/convergence.hpp"
#include "mixture/leading_block.hpp"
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

double BoundedBracket::bound(int p, int q) const { return error * std::sqrt(row[at(p)] * column[at(q)]); }

// ------------------------------------------------------------ collision data

namespace {

// The energy rule's tanh-sinh level, the extra Gauss–Laguerre nodes beyond
// the order and the cross sections' tolerances. Level 3 leaves about 1e-10
// of the rule (level 2 about 2e-7 near orbiting, measured at T* = 1.5).
constexpr int rule_level = 3;
constexpr int extra_laguerre = 16;
constexpr double section_tolerance = 3e-5, angle_tolerance = 1e-7;
constexpr int section_max_level = 10;

int laguerre_nodes(int top) { return std::min(250, top + extra_laguerre); }

// The cross sections serve every order up to a multiple of 16: the orders
// of a convergence run (and the fixed orders near them) share one table per
// pair and temperature.
constexpr int table_step = 16;
int table_top(int top) { return table_step * ((std::max(top, 1) + table_step - 1) / table_step); }

// The rows of `fine` at the nodes of `coarse` (which must be among them).
energy::Sections subset(const energy::Rule& fine, const energy::Sections& sections, const energy::Rule& coarse) {
    std::map<double, std::size_t> index;
    for (std::size_t j = 0; j < fine.s.size(); ++j) index.emplace(fine.s[j], j);
    energy::Sections out{sections.L, {}, {}};
    const auto L = at(sections.L);
    for (double s : coarse.s) {
        const auto it = index.find(s);
        if (it == index.end()) throw std::logic_error("the energy rules are not nested");
        out.f.insert(out.f.end(), sections.f.begin() + static_cast<long>(it->second * L),
                     sections.f.begin() + static_cast<long>((it->second + 1) * L));
        out.y.insert(out.y.end(), sections.y.begin() + static_cast<long>(it->second * L),
                     sections.y.begin() + static_cast<long>((it->second + 1) * L));
    }
    return out;
}

}  // namespace

// The cross sections of one pair at one temperature at the nodes of the
// nested rules of levels rule_level - 2 .. rule_level, up to l = top + 2,
// top a multiple of table_step.
struct PotentialData::Collision {
    energy::Rule rules[3];
    energy::Sections sections[3];
    double section_error;
    int top;
};

PotentialData::PotentialData() = default;
PotentialData::~PotentialData() = default;

long PotentialData::tables_computed() const { return computed_; }
void PotentialData::least_table_order(int order) { least_top_ = order; }
int converged_table_order(int max_order) { return std::min(32, max_order); }

namespace {

// The tables of the process's recent calls, so that a potential used again
// (the same object, or an equal one) at a temperature and order finds its
// cross sections.
struct Kept {
    std::shared_ptr<const PairPotential> pair;
    double kT;
    int top;
    std::shared_ptr<const PotentialData::Collision> collision;
};
constexpr std::size_t kept_tables = 32;
std::mutex kept_mutex;
std::vector<Kept> kept;  // the most recent last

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

std::shared_ptr<const PotentialData::Collision> kept_collision(const SharedPotential& pair,
                                                               double kT, int top) {
    const std::lock_guard<std::mutex> lock(kept_mutex);
    for (auto it = kept.begin(); it != kept.end(); ++it)
        if (it->kT == kT && it->top == top && same_potential(*it->pair, *pair)) {
            Kept found = *it;
            kept.erase(it);
            kept.push_back(found);
            return found.collision;
        }
    return nullptr;
}

void keep_collision(const SharedPotential& pair, double kT, int top,
                    const std::shared_ptr<const PotentialData::Collision>& c) {
    const std::lock_guard<std::mutex> lock(kept_mutex);
    if (kept.size() >= kept_tables) kept.erase(kept.begin());
    kept.push_back({pair, kT, top, c});
}

}  // namespace

void PotentialData::tables(const std::vector<Table>& wanted, int threads, const InterruptPoll& interrupt) {
    cross_sections::Options options;
    options.tolerance = section_tolerance;
    options.angle.tolerance = angle_tolerance;
    options.max_level = section_max_level;
    // The tables to compute, each with its nodes' errors; then every node of
    // every table is one task, so that the tables' last nodes overlap.
    struct Work {
        Key key;
        std::shared_ptr<const PairPotential> pair;
        std::shared_ptr<Collision> c;
        std::vector<double> errors;
    };
    std::vector<Work> work;
    std::vector<std::pair<std::size_t, std::size_t>> tasks;  // (work, node)
    for (const Table& t : wanted) {
        const int top = table_top(std::max(t.top, least_top_));
        const Key key{t.pair.get(), t.kT, top};
        if (collisions_.count(key) != 0) continue;
        if (auto found = kept_collision(t.pair, t.kT, top)) {
            collisions_.emplace(key, found);
            continue;
        }
        bool listed = false;
        for (const Work& w : work) listed = listed || w.key == key;
        if (listed) continue;
        auto c = std::make_shared<Collision>();
        c->top = top;
        const double critical = t.pair->critical.energy / t.kT;
        for (int k = 0; k < 3; ++k)
            c->rules[k] = energy::composite_rule(laguerre_nodes(top), rule_level - 2 + k, critical);
        const std::size_t nodes = c->rules[2].s.size(), width = at(top + 2);
        c->sections[2] = {top + 2, std::vector<double>(nodes * width), std::vector<double>(nodes * width)};
        for (std::size_t j = 0; j < nodes; ++j) tasks.emplace_back(work.size(), j);
        work.push_back({key, t.pair, c, std::vector<double>(nodes)});
    }
    if (work.empty()) return;
    constexpr double unit = 1 / (2 * pi);  // f_l = Q^(l) / (2 pi sigma^2), sigma = 1
    parallel_for_interruptible(static_cast<long>(tasks.size()), team_size(threads, 1e9), interrupt, [&](long k, int) {
        const auto [w, n] = tasks[static_cast<std::size_t>(k)];
        Work& job = work[w];
        energy::Sections& sections = job.c->sections[2];
        const auto width = at(sections.L);
        const cross_sections::Result r = cross_sections::cross_sections(
            job.pair->curve, job.pair->critical, job.c->rules[2].s[n] * std::get<1>(job.key), sections.L, options);
        // A converged piece's error is about the square of its last change;
        // one that did not meet its tolerance keeps that change.
        job.errors[n] = r.converged ? r.error * r.error : r.error;
        for (std::size_t l = 0; l < width; ++l) {
            sections.f[n * width + l] = r.Q[l] * unit;
            sections.y[n * width + l] = r.Y[l] * unit;
        }
    });
    for (Work& job : work) {
        Collision& c = *job.c;
        const energy::Rule& rule = c.rules[2];
        const energy::Sections& sections = c.sections[2];
        const auto width = at(sections.L);
        // The nodes' errors carried into the moments the brackets are made of.
        c.section_error = 0;
        for (std::size_t l = 0; l < width; ++l)
            for (int power = 0; power <= 2 * sections.L; ++power) {
                double weighted = 0, total = 0;
                for (std::size_t j = 0; j < rule.s.size(); ++j) {
                    const double m = rule.w[j] * std::pow(rule.s[j], power) * sections.f[j * width + l];
                    weighted += m * job.errors[j];
                    total += m;
                }
                if (total > 0) c.section_error = std::max(c.section_error, weighted / total);
            }
        for (int k = 0; k < 2; ++k) c.sections[k] = subset(rule, sections, c.rules[k]);
        ++computed_;
        keep_collision(job.pair, std::get<1>(job.key), c.top, job.c);
        collisions_.emplace(job.key, job.c);
    }
}

const PotentialData::Collision& PotentialData::collision(const SharedPotential& pair, double kT,
                                                         int top, int threads, const InterruptPoll& interrupt) {
    tables({{pair, kT, top}}, threads, interrupt);
    return *collisions_.at(Key{pair.get(), kT, table_top(std::max(top, least_top_))});
}

namespace {

// Multiple precision where double kernels lose more than 2e-13: orders
// above 16, and the mixed bracket of a lighter species (its D^k alternate).
constexpr int double_kernel_top = 16;
mpfr_prec_t kernel_precision(int top, bool alternating) {
    if (top <= double_kernel_top && !alternating) return 0;
    return 64 * ((96 + 9 * top / 4 + 63) / 64);
}

// A bracket and its error from the matrices of the three nested rules.
BoundedBracket bounded(const PotentialData::Collision& c, mpfr_prec_t precision, const energy::Matrix (&m)[3]) {
    BoundedBracket out;
    out.value = m[2];
    const int N = m[2].N;
    out.row.assign(at(N + 1), 0.0);
    out.column.assign(at(N + 1), 0.0);
    for (int p = 0; p <= N; ++p)
        for (int q = 0; q <= N; ++q) {
            const double v = std::fabs(m[2](p, q));
            out.row[at(p)] = std::max(out.row[at(p)], v);
            out.column[at(q)] = std::max(out.column[at(q)], v);
        }
    double d1 = 0, d2 = 0;
    for (int p = 0; p <= N; ++p)
        for (int q = 0; q <= N; ++q) {
            const double norm = std::sqrt(out.row[at(p)] * out.column[at(q)]);
            if (!(norm > 0)) continue;
            d1 = std::max(d1, std::fabs(m[1](p, q) - m[0](p, q)) / norm);
            d2 = std::max(d2, std::fabs(m[2](p, q) - m[1](p, q)) / norm);
        }
    // The changes do not shrink by a steady ratio: the first is mostly the
    // truncation of tanh-sinh's range, and the next change after d2 stood at
    // 1e-3 to 2.4e-2 of d2 (levels 1 to 4, a Lennard-Jones binary's brackets
    // at orders 16 and 24, where the geometric tail understated it up to 250
    // times). A tenth of d2 covers that with a margin of 4.
    const double ratio = d1 > 0 ? d2 / d1 : 1.0;
    const double rule = std::max(ratio < 0.5 ? d2 * ratio / (1 - ratio) : d2, 0.1 * d2);
    const double kernel = precision == 0 ? 2e-13 : 16 * unit_roundoff;
    out.error = rule + c.section_error + kernel;
    return out;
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
    // Three rules per bracket, each a task; the largest rule first.
    std::vector<energy::Matrix> m(3 * missing.size());
    const long tasks = static_cast<long>(m.size());
    parallel_for_interruptible(tasks, team_size(threads, static_cast<double>(tasks) * serial_work_limit), interrupt,
                               [&](long k, int) {
                                   const auto b = static_cast<std::size_t>(k) % missing.size();
                                   const auto level = 2 - static_cast<std::size_t>(k) / missing.size();
                                   m[3 * b + level] = compute(missing[b], collisions[b]->rules[level],
                                                              collisions[b]->sections[level]);
                               });
    for (std::size_t b = 0; b < missing.size(); ++b) {
        const energy::Matrix three[3] = {m[3 * b], m[3 * b + 1], m[3 * b + 2]};
        brackets_.emplace(key_of(missing[b]), bounded(*collisions[b], precision_of(missing[b]), three));
    }
}

const BoundedBracket& PotentialData::bracket(Kind kind, const SharedPotential& pair, double kT,
                                             int top, double M1, double M2, int threads) {
    const Wanted w{kind, pair, kT, top, M1, M2};
    prepare({w}, threads);
    return brackets_.at(key_of(w));
}

const BoundedBracket& PotentialData::simple(const SharedPotential& pair, double kT, int top, int threads) {
    return bracket(Kind::simple, pair, kT, top, 0, 0, threads);
}
const BoundedBracket& PotentialData::ij(const SharedPotential& pair, double kT, int top, int threads) {
    return bracket(Kind::ij, pair, kT, top, 0, 0, threads);
}
const BoundedBracket& PotentialData::mixed(const SharedPotential& pair, double kT, int top, double M1, double M2,
                                           int threads) {
    return bracket(Kind::mixed, pair, kT, top, M1, M2, threads);
}
const BoundedBracket& PotentialData::pure(const SharedPotential& pair, double kT, int top, int threads) {
    return bracket(Kind::pure, pair, kT, top, 0, 0, threads);
}
const BoundedBracket& PotentialData::prime(const SharedPotential& pair, double kT, int top, double M1, double M2,
                                           int threads) {
    return bracket(Kind::prime, pair, kT, top, M1, M2, threads);
}
const BoundedBracket& PotentialData::cross(const SharedPotential& pair, double kT, int top, double M1, double M2,
                                           int threads) {
    return bracket(Kind::cross, pair, kT, top, M1, M2, threads);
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

BoundedSystem<DiffusionSystem> potential_diffusion_system(const MixtureState& f, int N, int vanishing,
                                                          PotentialData& data, const InterruptPoll& interrupt,
                                                          int threads) {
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
    const BoundedBracket& ij = data.ij(unlike, kT_of(f, 0), top, threads);
    const BoundedBracket& i1 = data.mixed(unlike, kT_of(f, 0), top, f.M1, f.M2, threads);
    const BoundedBracket& i2 = data.mixed(unlike, kT_of(f, 0), top, f.M2, f.M1, threads);
    const BoundedBracket& s1 = data.simple(like1, kT_of(f, 1), top, threads);
    const BoundedBracket& s2 = data.simple(like2, kT_of(f, 2), top, threads);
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
    const auto term = [&](const BlockTerm& t, Weight w, LD& bound) -> LD {
        const bool species2 = t.species == 2;
        LD factor;
        double value, error;
        if (t.integral == Integral::H_simple) {
            const BoundedBracket& b = species2 ? s2 : s1;
            factor = species2 ? z2 : z1;
            value = b.value(t.a, t.b);
            error = b.bound(t.a, t.b);
        } else if (t.integral == Integral::H_ij) {
            factor = z12 * std::pow(M2, static_cast<LD>(t.a)) * std::pow(M1, static_cast<LD>(t.b));
            value = ij.value(t.a, t.b);
            error = ij.bound(t.a, t.b);
        } else {
            const BoundedBracket& b = species2 ? i2 : i1;
            const LD root = z12 / std::sqrt(M1 * M2);
            switch (w.mass) {
                case MassFactor::M1: factor = root * M1; break;
                case MassFactor::minus_sqrt_M2: factor = -root * std::sqrt(M2); break;
                case MassFactor::sqrt_M1: factor = root * std::sqrt(M1); break;
                default: factor = root; break;
            }
            value = b.value(t.a, t.b);
            error = b.bound(t.a, t.b);
        }
        const LD weight = factor * mole_weight(f, w);
        bound += std::fabs(weight) * static_cast<LD>(error);
        return weight * static_cast<LD>(value);
    };

    const auto size = at(2 * N + 1);
    BoundedSystem<DiffusionSystem> out;
    out.system.A_matrix.assign(size, std::vector<double>(size, 0.0));
    out.error.A_matrix.assign(size, std::vector<double>(size, 0.0));
    out.system.delta_vector.assign(size, 0.0);
    out.error.delta_vector.assign(size, 0.0);
    out.system.divided_species = out.error.divided_species = vanishing;
    for (int p = -N; p <= N; ++p)
        for (int q = -N; q <= p; ++q) {
            const Block block = diffusion_block(p, q);
            LD plain = 0, divided = 0, plain_bound = 0, divided_bound = 0;
            for (int t = 0; t < block.count; ++t) {
                const BlockTerm& bt = block.terms[t];
                plain += term(bt, bt.weight, plain_bound);
                if (vanishing != 0) divided += term(bt, divided_by_mole_fraction(bt.weight, vanishing), divided_bound);
            }
            const auto put = [&](int row, int column) {
                const bool d = vanishing != 0 && row_vanishes_with(vanishing, row);
                const LD v = d ? divided : plain;
                const LD e = d ? divided_bound : plain_bound;
                out.system.A_matrix[at(row + N)][at(column + N)] = static_cast<double>(v);
                out.error.A_matrix[at(row + N)][at(column + N)] =
                    static_cast<double>(e + 4 * unit_roundoff * std::fabs(v));
            };
            put(p, q);
            put(q, p);
        }
    out.system.delta_vector[at(N)] =
        static_cast<double>(LD(1.5) * std::sqrt(2 * kT / (m0 * static_cast<LD>(f.n) * static_cast<LD>(f.n))));
    return out;
}

BoundedSystem<ViscositySystem> potential_viscosity_system(const MixtureState& f, int N, int vanishing,
                                                          PotentialData& data, const InterruptPoll& interrupt,
                                                          int threads) {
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
    const BoundedBracket& cross = data.cross(unlike, kT_of(f, 0), N, f.M1, f.M2, threads);
    const BoundedBracket& prime1 = data.prime(unlike, kT_of(f, 0), N, f.M1, f.M2, threads);
    const BoundedBracket& prime2 = data.prime(unlike, kT_of(f, 0), N, f.M2, f.M1, threads);
    const BoundedBracket& pure1 = data.pure(f.model.binary_potential(1), kT_of(f, 1), N, threads);
    const BoundedBracket& pure2 = data.pure(f.model.binary_potential(2), kT_of(f, 2), N, threads);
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
    const auto term = [&](const ViscosityTerm& t, Weight w, LD& bound) -> LD {
        const bool species2 = t.species == 2;
        const BoundedBracket* b = nullptr;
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
        const LD weight = factor * mole_weight(f, w);
        bound += std::fabs(weight) * static_cast<LD>(b->bound(t.a, t.b));
        return weight * static_cast<LD>(b->value(t.a, t.b));
    };

    const auto size = at(2 * N);
    BoundedSystem<ViscositySystem> out;
    out.system.B_matrix.assign(size, std::vector<double>(size, 0.0));
    out.error.B_matrix.assign(size, std::vector<double>(size, 0.0));
    out.system.beta_vector.assign(size, 0.0);
    out.error.beta_vector.assign(size, 0.0);
    out.system.divided_species = out.error.divided_species = vanishing;
    for (int p = -N; p <= N; ++p)
        for (int q = -N; q <= p; ++q) {
            if (p == 0 || q == 0) continue;
            const ViscosityBlock block = viscosity_block(p, q);
            LD plain = 0, divided = 0, plain_bound = 0, divided_bound = 0;
            for (int t = 0; t < block.count; ++t) {
                const ViscosityTerm& vt = block.terms[t];
                plain += term(vt, vt.weight, plain_bound);
                if (vanishing != 0) divided += term(vt, divided_by_mole_fraction(vt.weight, vanishing), divided_bound);
            }
            const auto put = [&](int row, int column) {
                const bool d = vanishing != 0 && row_vanishes_with(vanishing, row);
                const LD v = d ? divided : plain;
                const LD e = d ? divided_bound : plain_bound;
                out.system.B_matrix[viscosity_index(row, N)][viscosity_index(column, N)] = static_cast<double>(v);
                out.error.B_matrix[viscosity_index(row, N)][viscosity_index(column, N)] =
                    static_cast<double>(e + 4 * unit_roundoff * std::fabs(v));
            };
            put(p, q);
            put(q, p);
        }
    // beta_(+-1) = (5 / n) x, or 5 / n for a divided row.
    const double x1 = vanishing == 1 ? 1.0 : f.x1, x2 = vanishing == 2 ? 1.0 : f.x2;
    out.system.beta_vector[viscosity_index(1, N)] = static_cast<double>(LD(5) * x1 / static_cast<LD>(f.n));
    out.system.beta_vector[viscosity_index(-1, N)] = static_cast<double>(LD(5) * x2 / static_cast<LD>(f.n));
    return out;
}

// ------------------------------------------------------------ propagated errors

namespace {

using Matrix = Eigen::MatrixXd;

Eigen::VectorXd solution(const Matrix& a, const Eigen::VectorXd& b) {
    const ScaledSolution s = scaled_solve(a, b, "the system");
    Eigen::VectorXd x(a.rows());
    for (Eigen::Index k = 0; k < a.rows(); ++k) x(k) = s.x(k, 0);
    return x;
}

// sum_ij |z_i| E_ij |x_j|, A^T z = c.
double first_order(const Matrix& a, const Matrix& e, const Eigen::VectorXd& c, const Eigen::VectorXd& x) {
    const Eigen::VectorXd z = solution(a.transpose(), c);
    return (z.cwiseAbs().transpose() * e * x.cwiseAbs())(0, 0);
}

}  // namespace

FieldValues propagated_errors(const MixtureState& s, FieldSet wanted, const BoundedSystem<DiffusionSystem>* diffusion,
                              const BoundedSystem<ViscositySystem>* viscosity) {
    FieldValues out;
    if (needs(wanted, SystemKind::diffusion)) {
        const DiffusionSystem& d = diffusion->system;
        const int N = d.order();
        const Matrix a = matrix_of(d.A_matrix, -1), e = matrix_of(diffusion->error.A_matrix, -1);
        const auto n = a.rows();
        Eigen::VectorXd delta = Eigen::VectorXd::Zero(n), unit = Eigen::VectorXd::Zero(n);
        delta(N) = d.delta_vector[at(N)];
        unit(N) = 1;
        const Eigen::VectorXd x = solution(a, delta);
        const double rel_d0 = first_order(a, e, unit, x) / std::fabs(x(N));
        out.set(Field::D12, rel_d0);
        if (needs(wanted, Reading::thermal) && N >= 1) {
            const double x1 = d.divided_species == 1 ? 1.0 : s.x1, x2 = d.divided_species == 2 ? 1.0 : s.x2;
            Eigen::VectorXd alpha = Eigen::VectorXd::Zero(n);
            alpha(N + 1) = -2.5 * x1 * delta(N) / std::sqrt(s.M1);
            alpha(N - 1) = -2.5 * x2 * delta(N) / std::sqrt(s.M2);
            const Eigen::VectorXd y = solution(a, alpha);
            const double abs_a0 = first_order(a, e, unit, y);
            const double rel_a0 = abs_a0 / std::fabs(y(N));
            out.set(Field::D_T, rel_a0);
            out.set(Field::k_T, rel_a0 + rel_d0);
            out.set(Field::alpha_T, rel_a0 + rel_d0);
            // lambda from the system without row and column 0.
            const Matrix ar = matrix_of(d.A_matrix, N), er = matrix_of(diffusion->error.A_matrix, N);
            Eigen::VectorXd br(2 * N), c = Eigen::VectorXd::Zero(2 * N);
            for (Eigen::Index k = 0; k < 2 * N; ++k) br(k) = alpha(k < N ? k : k + 1);
            const Eigen::VectorXd xr = solution(ar, br);
            c(N) = s.x1 / std::sqrt(s.M1);
            c(N - 1) = s.x2 / std::sqrt(s.M2);
            out.set(Field::thermal_conductivity, first_order(ar, er, c, xr) / std::fabs(c.dot(xr)));
        }
    }
    if (needs(wanted, SystemKind::viscosity)) {
        const ViscositySystem& v = viscosity->system;
        const int N = v.order();
        const Matrix a = matrix_of(v.B_matrix, -1), e = matrix_of(viscosity->error.B_matrix, -1);
        Eigen::VectorXd beta(a.rows()), c = Eigen::VectorXd::Zero(a.rows());
        for (Eigen::Index k = 0; k < a.rows(); ++k) beta(k) = v.beta_vector[at(static_cast<int>(k))];
        const Eigen::VectorXd x = solution(a, beta);
        c(static_cast<Eigen::Index>(viscosity_index(1, N))) = s.x1;
        c(static_cast<Eigen::Index>(viscosity_index(-1, N))) = s.x2;
        out.set(Field::viscosity, first_order(a, e, c, x) / std::fabs(c.dot(x)));
    }
    return out;
}

}  // namespace viscora

// ------------------------------------------------------------ the solve

namespace viscora {

namespace {

// The highest order a converged run of potential pairs climbs to.
constexpr int potential_max_converged_order = 96;

FieldValues only_wanted(const FieldValues& v, FieldSet wanted) {
    FieldValues out;
    for (const FieldRow& row : field_table)
        if (wanted.test(static_cast<std::size_t>(row.field)) && v.has(row.field)) out.set(row.field, v[row.field]);
    return out;
}

// The potential systems of order `top` that `wanted` needs.
struct PotentialSystems {
    BoundedSystem<DiffusionSystem> diffusion;
    BoundedSystem<ViscositySystem> viscosity;
    bool diffusive = false, viscous = false;

    void build(const MixtureState& s, FieldSet wanted, int top, PotentialData& data, const InterruptPoll& interrupt,
               int threads) {
        const int vanishing = divided_species(s);
        diffusive = needs(wanted, SystemKind::diffusion);
        viscous = needs(wanted, SystemKind::viscosity);
        if (diffusive) diffusion = potential_diffusion_system(s, top, vanishing, data, interrupt, threads);
        if (viscous) viscosity = potential_viscosity_system(s, top, vanishing, data, interrupt, threads);
    }
    // The errors of the fields at order n <= top.
    FieldValues errors(const MixtureState& s, FieldSet wanted, int n) const {
        BoundedSystem<DiffusionSystem> d;
        BoundedSystem<ViscositySystem> v;
        if (diffusive) d = {leading_block(diffusion.system, n), leading_block(diffusion.error, n)};
        if (viscous) v = {leading_block(viscosity.system, n), leading_block(viscosity.error, n)};
        return propagated_errors(s, wanted, diffusive ? &d : nullptr, viscous ? &v : nullptr);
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
    Solution out;
    if (r.convergence) {
        SystemSource source;
        source.extend = [&](int highest, DiffusionSystem& d, ViscositySystem& v) {
            systems.build(s, r.fields, highest, data, interrupt, threads);
            d = systems.diffusion.system;
            v = systems.viscosity.system;
        };
        source.entry_errors = [&](int n) { return systems.errors(s, r.fields, n); };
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
    systems.build(s, r.fields, r.order, data, interrupt, threads);
    out.order = r.order;
    out.values = only_wanted(read_fields(s, r.fields, systems.diffusive ? &systems.diffusion.system : nullptr,
                                         systems.viscous ? &systems.viscosity.system : nullptr),
                             r.fields);
    Accuracy a;
    a.errors = relative_to_values(s, systems.errors(s, r.fields, r.order), out.values, r.fields);
    a.met = true;
    for (const FieldRow& row : field_table)
        if (a.errors.has(row.field)) a.reached = std::max(a.reached, a.errors[row.field]);
    out.accuracy = a;
    return out;
}

}  // namespace viscora
