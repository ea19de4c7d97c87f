// The accurate diffusion system: an instance of the accurate assembly
// (mixture/accurate_assembly.hpp) with the bracket sums of
// coefficients/diffusion_sums.hpp and the table diffusion_block.

#include <mpfr.h>

#include <cstddef>
#include <string>
#include <vector>

#include "coefficients/diffusion_sums.hpp"
#include "mixture/accurate_assembly.hpp"
#include "mixture/system.hpp"

namespace viscora {

using accurate::Approx;
using accurate::Factors;

struct DiffusionKind {
    using Weights = accurate::ExactWeights;
    using Sums = accurate::BracketSums;
    static constexpr bool without_zero = false;

    // 96 bits and 9/4 bits per order: the cancellation of H_i grows by about
    // two bits per order, and a base level that rounds every entry (measured
    // to N = 300 for mass ratios 1 to 1e6) spares building a second one.
    static mpfr_prec_t base_precision(int N) { return 64 * ((96 + 9 * N / 4 + 63) / 64); }
    static void check_order(int N) { viscora::check_order(N, accurate_max_order); }
    static Block block(int p, int q) { return diffusion_block(p, q); }
    static int size(int N) { return 2 * N + 1; }
    static std::size_t index(int p, int N) { return static_cast<std::size_t>(p + N); }

    // A term of a table entry is S M R at the precision of a level: R its
    // bracket sum, M the factors that depend on the masses alone and S those
    // of the state. With Z12 = (sigma12^2 / 2) sqrt(2 pi k_B T / (m0 M1 M2))
    // and Zk = sigma_k^2 sqrt(pi k_B T / m_k) (times the model's temperature
    // factor, which S carries), an integral is 8 Z times its bracket sum,
    // H_ij also times M2^(a+1/2) M1^(b+1/2); the half powers of M1 and M2 of
    // the weights and of H_ij are taken into the square root of Z12, and
    // sqrt(T) into S. This is M R, with its error bound.
    static void mass_term(const MixtureState& f, const Level<DiffusionKind>& level, const BlockTerm& t, Approx& out) {
        const Sums& sums = level.sums;
        const accurate::Constants& k = level.constants;
        Factors w(sums.precision());
        Approx r(sums.precision());
        const bool species2 = t.species == 2;
        if (t.integral == Integral::H_simple) {
            w.times_two_power(3).times_sqrt(k.pi_k, 1.0, {species2 ? f.m2() : f.m1()});
            sums.H_simple(t.a, t.b, species2, r);
        } else if (t.integral == Integral::H_ij) {
            w.times_two_power(2).times_power(f.M2, t.a).times_power(f.M1, t.b).times_sqrt(k.two_pi_k, 1.0, {f.m0});
            sums.H_ij(t.a, t.b, r);
        } else {
            w.times_two_power(2);
            switch (t.weight.mass) {
                case MassFactor::M1: w.times(f.M1).times_sqrt(k.two_pi_k, 1.0, {f.m0, f.M1, f.M2}); break;
                case MassFactor::minus_sqrt_M2: w.times(-1.0).times_sqrt(k.two_pi_k, 1.0, {f.m0, f.M1}); break;
                case MassFactor::sqrt_M1: w.times_sqrt(k.two_pi_k, 1.0, {f.m0, f.M2}); break;
                case MassFactor::one: w.times_sqrt(k.two_pi_k, 1.0, {f.m0, f.M1, f.M2}); break;
            }
            sums.H_i(t.a, t.b, species2, r);
        }
        accurate::product(w, r, out);
    }

    // delta_vector[N] = (3 / (n + n)) sqrt(2 k_B T / m0) = (3/2) sqrt(2 k_B T / (m0 n n)).
    static std::vector<std::size_t> rhs_rows(int N) { return {index(0, N)}; }
    static bool rhs_entry(const MixtureState& f, int, const Level<DiffusionKind>& level, std::size_t, double& out) {
        const mpfr_prec_t P = level.sums.precision();
        accurate::Entry entry(P);
        Factors w(P);
        w.times(3.0).times_two_power(-1).times_sqrt(level.constants.two_k, f.T, {f.m0, f.n, f.n});
        entry.add(w);
        return entry.round(out);
    }
};

template class BracketTables<DiffusionKind>;

DiffusionSystem accurate_system(const MixtureState& f, int N, int vanishing, const InterruptPoll& interrupt,
                                int threads) {
    check_order(N, accurate_max_order);
    DiffusionTables tables(f, N);
    return accurate_system(f, N, vanishing, tables, nullptr, interrupt, threads);
}

DiffusionSystem accurate_system(const MixtureState& f, int N, int vanishing, const DiffusionTables& tables,
                                const DiffusionSystem* previous, const InterruptPoll& interrupt, int threads) {
    return assemble(f, N, vanishing, tables, previous, interrupt, threads, "accurate_system");
}

}  // namespace viscora
