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
// The error of a bracket is stated normwise: |dH_pq| <= e sqrt(r_p c_q),
// r and c the largest magnitudes of its row p and column q, with e the sum of
//  - the energy rule's: the rule's tanh-sinh pieces are nested, so the
//    brackets of levels l - 2, l - 1 and l come from the same cross
//    sections; with d1, d2 the two changes, the tail d2 r / (1 - r),
//    r = d2 / d1, of a geometric convergence (d2 itself for r >= 1/2), and
//    at least d2 / 10 (the changes do not shrink by a steady ratio: the
//    next one measured up to 2.4e-2 d2);
//  - the cross sections': their stated change at the last tanh-sinh level
//    squared (the rule converges about quadratically there; measured:
//    tightening the tolerances from 1e-6 to 1e-9 moves brackets by 1e-15
//    where the stated change is 4e-7), times the order for the sum over l;
//  - the kernels' rounding: 2e-13 evaluated in double (orders up to 16,
//    measured 4e-14 at 20 against the closed forms), 8 units of 2^-53 in
//    multiple precision.
// An entry's error is the sum over its terms of |weight| times its bracket's
// bound, with 4 units of 2^-53 of the entry for its own rounding.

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

// A bracket matrix and its normwise error bound.
struct BoundedBracket {
    energy::Matrix value;
    std::vector<double> row, column;  // the largest |value| of each row and column
    double error = 0;                 // e: |dH_pq| <= e sqrt(row_p column_q)
    double bound(int p, int q) const;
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
    PotentialData();
    ~PotentialData();
    PotentialData(const PotentialData&) = delete;
    PotentialData& operator=(const PotentialData&) = delete;

    // The diffusion brackets of orders up to `top` (>= 0): H_simple of a like
    // pair, H_ij and H_i (species 1's form at M1, M2) of the unlike pair.
    const BoundedBracket& simple(const SharedPotential& pair, double kT, int top, int threads);
    const BoundedBracket& ij(const SharedPotential& pair, double kT, int top, int threads);
    const BoundedBracket& mixed(const SharedPotential& pair, double kT, int top, double M1, double M2, int threads);
    // The viscosity brackets (indices 1 .. top): pure of a like pair, prime
    // (species 1's form at M1, M2) and cross of the unlike pair.
    const BoundedBracket& pure(const SharedPotential& pair, double kT, int top, int threads);
    const BoundedBracket& prime(const SharedPotential& pair, double kT, int top, double M1, double M2, int threads);
    const BoundedBracket& cross(const SharedPotential& pair, double kT, int top, double M1, double M2, int threads);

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
    const BoundedBracket& bracket(Kind kind, const SharedPotential& pair, double kT, int top, double M1, double M2,
                                  int threads);
    using Key = std::tuple<const PairPotential*, double, int>;
    std::map<Key, std::shared_ptr<const Collision>> collisions_;
    long computed_ = 0;
    int least_top_ = 0;
    std::map<std::tuple<const PairPotential*, double, int, int, double, double>, BoundedBracket> brackets_;
};

// A system and, entry for entry, the bounds on its entries' absolute errors
// (a matrix of the same shape in the same layout, its right-hand side zero).
template <class System>
struct BoundedSystem {
    System system;
    System error;
};

// The diffusion system of a state with a potential model (every pair's
// potential set), order 0 .. accurate_max_order, its rows divided by x_s for
// `vanishing` = s as accurate_system divides them. Raises
// std::invalid_argument as check_accurate_inputs does.
// The tables of every pair of `states` (potential models) at the order a
// request starts from, computed at once.
void prepare_tables(const std::vector<MixtureState>& states, int order, PotentialData& data, int threads,
                    const InterruptPoll& interrupt = {});

// The highest order of the tables a converged run with this max_order
// reads up to its rung of 32.
int converged_table_order(int max_order);

BoundedSystem<DiffusionSystem> potential_diffusion_system(const MixtureState& state, int order, int vanishing,
                                                          PotentialData& data, const InterruptPoll& interrupt = {},
                                                          int threads = 0);
// The viscosity system likewise, order 1 .. accurate_max_order.
BoundedSystem<ViscositySystem> potential_viscosity_system(const MixtureState& state, int order, int vanishing,
                                                          PotentialData& data, const InterruptPoll& interrupt = {},
                                                          int threads = 0);

// First-order bounds on the absolute errors of the fields of `wanted` that
// the entries' errors cause: for a coefficient c^T x of the solution of
// A x = b, |d(c^T x)| <= sum_ij |z_i| E_ij |x_j| with A^T z = c (ratios add
// their parts' relative bounds). Systems not needed may be null.
FieldValues propagated_errors(const MixtureState& state, FieldSet wanted,
                              const BoundedSystem<DiffusionSystem>* diffusion,
                              const BoundedSystem<ViscositySystem>* viscosity);


// solve() of a state with a potential model (accurate precision, the
// request checked): the fields from the systems above through the common
// reading, with their propagated errors as the accuracy of a fixed order
// (met, with the largest as reached), or converged values through the
// common loop, the entries' errors joined to each value's rounding.
Solution potential_solve(const MixtureState& state, const Request& request, PotentialData& data,
                         const InterruptPoll& interrupt, int threads);

}  // namespace viscora
