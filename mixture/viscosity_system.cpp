// The accurate viscosity system: an instance of the accurate assembly
// (mixture/accurate_assembly.hpp) with the bracket sums of
// coefficients/viscosity_sums.hpp and the table viscosity_block.
#include "mixture/viscosity_system.hpp"

#include <mpfr.h>

#include <cstddef>
#include <stdexcept>
#include <string>
#include <vector>

#include "coefficients/viscosity_sums.hpp"
#include "mixture/accurate_assembly.hpp"

namespace viscora {

using accurate::Approx;
using accurate::Factors;

struct ViscosityKind {
    using Weights = accurate::ViscosityWeights;
    using Sums = accurate::ViscositySums;
    static constexpr bool without_zero = true;

    // The prime sums lose about one bit per order at equal masses, the others
    // stay within 30 bits to N = 200: 128 + N bits round every entry at the
    // first level.
    static mpfr_prec_t base_precision(int N) { return 64 * ((128 + N + 63) / 64); }
    static void check_order(int N) { check_viscosity_order(N); }
    static ViscosityBlock block(int p, int q) { return viscosity_block(p, q); }
    static int size(int N) { return 2 * N; }
    static std::size_t index(int p, int N) { return viscosity_index(p, N); }

    // A term is S M R: R its bracket sum, M the factors of the masses alone
    // and S those of the state (mole fractions, diameters, the temperature).
    // This is M R, with its error bound.
    static void mass_term(const MixtureState& f, const Level<ViscosityKind>& level, const ViscosityTerm& t,
                          Approx& out) {
        const accurate::Constants& k = level.constants;
        Factors w(level.sums.precision());
        Approx r(level.sums.precision());
        const bool species2 = t.species == 2;
        switch (t.integral) {
            case ViscosityIntegral::pure:
                w.times_sqrt(k.pi_k, 1.0, {species2 ? f.m2() : f.m1()});
                level.sums.pure(t.a, t.b, species2, r);
                break;
            case ViscosityIntegral::cross:
                w.times_sqrt(k.half_pi_k, 1.0, {f.m0, f.M1, f.M2}).times_power(f.M1, t.b).times_power(f.M2, t.a);
                level.sums.cross(t.a, t.b, r);
                break;
            case ViscosityIntegral::prime:
                w.times_sqrt(k.half_pi_k, 1.0, {f.m0, f.M1, f.M2});
                level.sums.prime(t.a, t.b, species2, r);
                break;
        }
        accurate::product(w, r, out);
    }

    // beta_(+-1) = (5 / n) x, or 5 / n for a divided row.
    static std::vector<std::size_t> rhs_rows(int N) { return {index(1, N), index(-1, N)}; }
    static bool rhs_entry(const MixtureState& f, int vanishing, const Level<ViscosityKind>& level, std::size_t k,
                          double& out) {
        const int species = k == 0 ? 1 : 2;
        const double x = vanishing == species ? 1.0 : species == 1 ? f.x1 : f.x2;
        accurate::Entry entry(level.sums.precision());
        Factors w(level.sums.precision());
        w.times(5.0).times(x).over(f.n);
        entry.add(w);
        return entry.round(out);
    }
};

template class BracketTables<ViscosityKind>;

void check_viscosity_order(int order) {
    check_order(order, accurate_max_order);
    if (order < 1)
        throw std::invalid_argument("order: the viscosity needs order >= 1 (N = 1 is its first approximation), got " +
                                    std::to_string(order));
}

ViscositySystem viscosity_system(const MixtureState& f, int N, int vanishing, const InterruptPoll& interrupt,
                                 int threads) {
    check_viscosity_order(N);
    ViscosityTables tables(f, N);
    return viscosity_system(f, N, vanishing, tables, nullptr, interrupt, threads);
}

ViscositySystem viscosity_system(const MixtureState& f, int N, int vanishing, const ViscosityTables& tables,
                                 const ViscositySystem* previous, const InterruptPoll& interrupt, int threads) {
    return assemble(f, N, vanishing, tables, previous, interrupt, threads, "viscosity_system");
}

}  // namespace viscora
