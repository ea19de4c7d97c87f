#pragma once
// The transport cross sections of a collision in a central potential,
//
//   Q^(l)(E) = 2 pi integral_0^infinity (1 - cos^l chi(b, E)) b db,  l = 1, ..., L,
//   Y^(m)(E) = 2 pi integral_0^infinity (1 - cos chi(b, E))^m b db,  m = 1, ..., L,
//
// (the second family is the binomial transform of the first, Q^(l) =
// sum_m (-1)^(m+1) C(l, m) Y^(m); both are integrated directly, because the
// transform cancels: the brackets need alternating sums of the Q^(l), which
// are single Y^(m) without cancellation)
//
// in the potential's units (its length squared), all orders from the same
// deflections. The b range is split where the integrand has its features, so
// that each sits at an end of a tanh-sinh rule: at the orbiting impact
// parameter b_o below the critical energy (or, above it, at the impact
// parameter of the barrier's peak, where chi dips ever deeper as E -> E_c),
// and at the radius where V = E (the repulsive core's size). The last piece,
// out to infinity, is mapped to b = b_2 / w, w in (0, 1].
//
// 1 - cos^l chi is formed from chi/2 and pi/2 - chi/2 by expm1 and log1p, so
// that it keeps its relative precision where chi -> 0 (grazing) and, for
// even l, where chi -> pi (head-on).

#include <map>
#include <vector>

#include "mixture/deflection.hpp"
#include "mixture/energy_brackets.hpp"
#include "mixture/interrupt.hpp"

namespace viscora::cross_sections {

using deflection::Angle;
using deflection::Orbiting;
using potential::Potential;

struct Options {
    deflection::AngleOptions angle;
    double tolerance = 1e-8;  // between tanh-sinh levels, per order l
    int max_level = 8;
    // A bound on the deflections of one energy's sections, beyond which they
    // stop with std::runtime_error: the curves the route takes need up to
    // about 17000 (at max_level 10), so that only a curve whose features the
    // split points miss, and whose rules then refine to their last level on
    // every piece, reaches it.
    long max_deflections = 200000;
};

struct Result {
    std::vector<double> Q;  // Q^(l) at index l - 1
    std::vector<double> Y;  // Y^(m) at index m - 1
    int level;              // the deepest level any piece needed
    bool converged;         // every piece met the tolerance
    long deflections;       // how many deflection angles were computed
    // The largest relative change of any piece at its last level: the
    // integrands are positive, so this bounds the relative error of every
    // Q^(l) and Y^(m) (conservatively: the error after a converged level is
    // nearer the square of the change).
    double error;
};

// E > 0, L >= 1. Inside a loop of mixture/parallel.hpp it stops with
// Interrupted when the loop does (loop_interrupted, asked at every
// deflection).
Result cross_sections(const Potential& potential, const Orbiting& critical, double E, int L,
                      const Options& options = {});

// The reduced cross sections f_l(s_j) = Q^(l)(s_j kT) / (2 pi sigma^2) and
// y_m(s_j) likewise, l, m = 1, ..., L, at the nodes of a rule: the collision
// data of a pair at one temperature, shared by every order <= L - 1 and
// every composition. Nodes are shared out among `threads` (0: as
// team_size decides, every thread for this much work); the interrupt poll
// may stop it (mixture/parallel.hpp).
struct Table {
    energy::Sections sections;
    bool converged;    // every cross section met its tolerance
    long deflections;  // in total
    // The nodes' errors carried into the moments: the largest over l <= L and
    // r <= 2L of sum_j w_j s_j^r f_l(s_j) e_j / sum_j w_j s_j^r f_l(s_j), with
    // e_j the error of node j's cross sections. Energy brackets built from
    // the table inherit about this relative error (their integrands do not
    // cancel), besides the rule's own.
    double error;
    // Node j's sections' relative error: 3 change^1.5 + 100 angle.tolerance^2
    // of the last change of their rules where all converged (measured to
    // cover the error after a converged level), the change itself where one
    // did not.
    std::vector<double> node_error;
};
// Cross sections kept by collision energy, for the tables of one pair at
// other temperatures: a pair's cross sections depend on E alone, and the
// composite rule's nodes below the critical energy, s = (E_c / kT) x_k, sit
// at the same E = E_c x_k at every temperature (of one level): the costliest
// nodes, where the collisions orbit. A node takes a kept entry within 1e-13
// of its energy (the rounding of s kT), of at least its order L and computed
// to tolerances at least as tight as it needs, so that a table with a cache
// may hold sections more accurate than one without (and then depends on
// what the cache held). One cache serves one potential; it is not for use
// by two tables at once.
struct SectionCache {
    struct Entry {
        Result result;
        double tolerance, angle_tolerance;
    };
    std::map<double, Entry> by_energy;
    long hits = 0;
};

Table table(const Potential& potential, const Orbiting& critical, const energy::Rule& rule, double kT, double sigma,
            int L, const Options& options = {}, int threads = 0, const InterruptPoll& interrupt = {},
            SectionCache* cache = nullptr);

// 1 - cos^l chi at index l - 1 and (1 - cos chi)^m at index L + m - 1,
// l, m = 1, ..., L.
void angular_weights(const Angle& angle, int L, double* out);

}  // namespace viscora::cross_sections
