#pragma once
// The systems of a binary mixture whose pairs interact through central
// potentials V(r): the same matrices and right-hand sides as the accurate
// systems (mixture/system.hpp, mixture/viscosity_system.hpp), with every
// bracket sum integrated over the collision energy
// (mixture/energy_brackets.hpp) from cross sections computed at the nodes
// of an energy rule (mixture/cross_sections.hpp), and each entry's error
// carried beside it.
//
// A pair's scale is Z = pi sigma^2 (k_B T / 2 pi mu)^(1/2) with sigma the
// potential's length (the state's diameter of the pair); its temperature
// dependence lies in the reduced cross sections f_l(s) = Q^(l)(s k_B T) /
// (2 pi sigma^2), which the brackets integrate.
//
// The error of a coefficient is estimated on the coefficient itself: every
// bracket comes in variants (BracketVariants), the systems are assembled from
// each variant (VariantPlan), and a coefficient's error is read from how it
// moves between them (variant_error):
//  - the energy rule's: the rule's tanh-sinh pieces are nested, so the
//    brackets of levels l - 2, l - 1 and l come from the same cross
//    sections, and so do those of its Gauss-Laguerre tail with n and 2n
//    nodes (the value takes the 2n);
//  - the cross sections' and the kernels': the rule's nodes fall into groups
//    (by piece and level, and the tail), and each group's part of every
//    bracket of one pair is raised in turn by the group's error (its nodes'
//    stated errors carried into the moments, and the kernels' rounding).

#include <map>
#include <memory>
#include <tuple>
#include <vector>

#include "mixture/deflection.hpp"
#include "mixture/energy_brackets.hpp"
#include "mixture/fields.hpp"
#include "mixture/interrupt.hpp"
#include "mixture/potential.hpp"
#include "mixture/solve.hpp"
#include "mixture/state.hpp"
#include "mixture/system.hpp"
#include "mixture/viscosity_system.hpp"

namespace viscora {

// The potential of one pair, in reduced units: V(r) = energy * curve(r /
// length). Immutable once made; models share it.
struct PairPotential {
    potential::Potential curve;
    double length;  // m: the pair's scale length sigma
    double energy;  // J
    deflection::Orbiting critical;  // of the reduced curve
};

// The Lennard-Jones 12-6 potential of depth epsilon (J) and zero sigma (m),
// both positive and finite (std::invalid_argument otherwise).
std::shared_ptr<const PairPotential> lennard_jones_pair(double epsilon, double sigma);
// A tabulated curve V(r_k) (m, J), as potential::tabulate takes it: its length
// is r_0 and its energy the well's depth (or, without a well, V at the middle
// knot). std::invalid_argument naming what is wrong.
std::shared_ptr<const PairPotential> tabulated_pair(const std::vector<double>& r, const std::vector<double>& V);

using SharedPotential = std::shared_ptr<const PairPotential>;

// A bracket of one pair at one temperature in its variants: [0] the value
// (the finest rule), [1], [2], [3] the tanh-sinh levels l - 2, l - 1, l with
// the tail of n nodes, and [4 + g] the value with the part of node group g
// raised by that group's error. `source` names the pair's collision data,
// which every bracket of the pair shares.
struct BracketVariants {
    const void* source = nullptr;
    std::vector<energy::Matrix> m;
    double value(int p, int q) const { return m[0](p, q); }
    int groups() const { return static_cast<int>(m.size()) - 4; }
};

// The variants of a system assembled from brackets of several pairs: 0 the
// value, 1 .. 3 the rule's (every pair at once), then one per group of
// nodes of each pair's collision data (that pair's alone).
struct VariantPlan {
    std::vector<const void*> sources;
    std::vector<int> first;  // the first variant of each source's groups
    int count = 4;
    void add(const BracketVariants& b);
    // The bracket that variant v of a system reads in place of b.
    const energy::Matrix& read(const BracketVariants& b, int v) const;
};

// A coefficient's absolute error from its values in the variants of its
// systems, values[0] its value: the rule's error from the changes of levels
// l - 2 -> l - 1 -> l (their geometric tail, magnified, and at least a
// hundredth of the last change), the tail's change from n to 2n nodes, and
// the sum of the groups' changes, the whole times 1.5. NaN where a value is
// not finite.
double variant_error(const std::vector<double>& values);

// The energy rule and the cross sections' tolerances of a table of
// collision data. The defaults are the solvers'; references take finer ones.
struct CollisionRule {
    int level = 3;            // tanh-sinh level of the finest rule
    int extra_laguerre = 16;  // tail nodes n beyond the table's order (the check takes 2n)
    double section_tolerance = 3e-5, angle_tolerance = 1e-7;
    int section_max_level = 10;
    bool operator==(const CollisionRule& o) const {
        return level == o.level && extra_laguerre == o.extra_laguerre && section_tolerance == o.section_tolerance &&
               angle_tolerance == o.angle_tolerance && section_max_level == o.section_max_level;
    }
};

// The collision data of the pairs of potentials, by potential, temperature
// and highest order: the cross sections at the nodes of the energy rules
// and the brackets from them, computed on first use and kept, so that every
// composition, order and state of a run or sweep at that temperature reads
// them. The cross sections of the process's last 32 (potential,
// temperature, order) are kept beyond the object too, for the next call
// that names the same potential or an equal one. Not safe between threads; its results may
// be shared.
class PotentialData {
public:
    explicit PotentialData(CollisionRule rule = {});
    ~PotentialData();
    PotentialData(const PotentialData&) = delete;
    PotentialData& operator=(const PotentialData&) = delete;

    // The diffusion brackets of orders up to `top` (>= 0): H_simple of a like
    // pair, H_ij and H_i (species 1's form at M1, M2) of the unlike pair.
    const BracketVariants& simple(const SharedPotential& pair, double kT, int top, int threads);
    const BracketVariants& ij(const SharedPotential& pair, double kT, int top, int threads);
    const BracketVariants& mixed(const SharedPotential& pair, double kT, int top, double M1, double M2, int threads);
    // The viscosity brackets (indices 1 .. top): pure of a like pair, prime
    // (species 1's form at M1, M2) and cross of the unlike pair.
    const BracketVariants& pure(const SharedPotential& pair, double kT, int top, int threads);
    const BracketVariants& prime(const SharedPotential& pair, double kT, int top, double M1, double M2, int threads);
    const BracketVariants& cross(const SharedPotential& pair, double kT, int top, double M1, double M2, int threads);

    // Computes the brackets named, those not yet kept, side by side (each
    // on one thread, the cross sections first, on every thread).
    enum class Kind { simple, ij, mixed, pure, prime, cross };
    struct Wanted {
        Kind kind;
        SharedPotential pair;
        double kT;
        int top;
        double M1 = 0, M2 = 0;  // of the unlike pair's mass-dependent brackets
    };
    void prepare(const std::vector<Wanted>& wanted, int threads, const InterruptPoll& interrupt = {});
    // The bracket named, of any kind (computed if not yet kept).
    const BracketVariants& bracket(const Wanted& wanted, int threads);

    // Computes the cross-section tables of the pairs at the temperatures
    // and orders named, those not yet kept, all nodes of all of them side by
    // side (a temperature sweep's states at once).
    struct Table {
        SharedPotential pair;
        double kT;
        int top;
    };
    void tables(const std::vector<Table>& wanted, int threads, const InterruptPoll& interrupt = {});

    // The least highest order of the tables computed from here on: a
    // converged run sets it to its ladder's reach (converged_table_order),
    // so that its rungs read one table rather than one per multiple of 16.
    void least_table_order(int order);

    // How many cross-section tables this object computed (each once per
    // potential, temperature and highest order; none for those kept).
    long tables_computed() const;

    struct Collision;

private:
    const Collision& collision(const SharedPotential& pair, double kT, int top, int threads,
                               const InterruptPoll& interrupt = {});
    using Key = std::tuple<const PairPotential*, double, int>;
    CollisionRule rule_;
    std::map<Key, std::shared_ptr<const Collision>> collisions_;
    long computed_ = 0;
    int least_top_ = 0;
    std::map<std::tuple<const PairPotential*, double, int, int, double, double>, BracketVariants> brackets_;
};

// The tables of every pair of `states` (potential models) at the order a
// request starts from, computed at once.
void prepare_tables(const std::vector<MixtureState>& states, int order, PotentialData& data, int threads,
                    const InterruptPoll& interrupt = {});

// The highest order of the tables a converged run with this max_order
// reads up to its rung of 32.
int converged_table_order(int max_order);

// The diffusion system of a state with a potential model (every pair's
// potential set), order 0 .. accurate_max_order, its rows divided by x_s for
// `vanishing` = s as accurate_system divides them. Raises
// std::invalid_argument as check_accurate_inputs does.
DiffusionSystem potential_diffusion_system(const MixtureState& state, int order, int vanishing, PotentialData& data,
                                           const InterruptPoll& interrupt = {}, int threads = 0);
// The viscosity system likewise, order 1 .. accurate_max_order.
ViscositySystem potential_viscosity_system(const MixtureState& state, int order, int vanishing, PotentialData& data,
                                           const InterruptPoll& interrupt = {}, int threads = 0);

// The binary state as a mixture of two species (the same potentials,
// masses, diameters and density), whose systems give the binary's errors.
// A species of mole fraction 0 takes 2^-80 there, where its rows are
// divided as at 0 and its thermal diffusion ratio k_T = x alpha keeps the
// relative error of its factor alpha.
MixtureState two_species(const MixtureState& state);

// The process keeps the cross sections of its recent calls behind a lock;
// a child made by fork() (which has only the forking thread, and the lock
// perhaps held by another) starts with none.
void potential_tables_after_fork();
// How many tables the process keeps.
int potential_tables_kept();

// solve() of a state with a potential model (accurate precision, the
// request checked): the fields from the systems above through the common
// reading, with the errors of the same state as two species
// (mixture/potential_multicomponent.hpp) as the accuracy of a fixed order
// (met, with the largest as reached), or converged values through the
// common loop, those errors joined to each value's rounding.
Solution potential_solve(const MixtureState& state, const Request& request, PotentialData& data,
                         const InterruptPoll& interrupt, int threads);

}  // namespace viscora
