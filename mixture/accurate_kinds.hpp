#pragma once
// The two accurate systems of a binary mixture as Kinds of the accurate
// assembly (mixture/accurate_assembly.hpp): the diffusion system with the
// bracket sums of coefficients/diffusion_sums.hpp and the table
// diffusion_block, the viscosity system with those of
// coefficients/viscosity_sums.hpp and the table viscosity_block. The
// K-species systems read the same Kinds, one set of tables per pair.

#include <mpfr.h>

#include <cstddef>
#include <cstdlib>  // std::abs
#include <vector>

#include "coefficients/diffusion_sums.hpp"
#include "coefficients/viscosity_sums.hpp"
#include "mixture/accurate_assembly.hpp"
#include "mixture/viscosity_system.hpp"  // check_viscosity_order, viscosity_index

namespace viscora {

struct DiffusionKind {
    using Weights = accurate::ExactWeights;
    using Sums = accurate::BracketSums;
    static constexpr bool without_zero = false;
    // The second pass of the tables may go into the assembly's loop
    // (Sums::rows()): a term reads one row of them.
    static constexpr bool deferred_rows = true;
    static std::size_t row_of(const Sums& sums, const BlockTerm& t) {
        return t.integral == Integral::H_i ? sums.H_i_row(t.a, t.b, t.species == 2) : sums.H_ij_row(t.a, t.b);
    }
    // The rows by n: every term of entry (p, q) is an integral of |p| and
    // |q|, which reads rows of n = |p| + |q| alone.
    static std::size_t groups(int N) { return static_cast<std::size_t>(2 * N + 1); }
    static std::size_t entry_group(int p, int q) { return static_cast<std::size_t>(std::abs(p) + std::abs(q)); }
    static std::size_t row_group(const Sums& sums, std::size_t r) { return static_cast<std::size_t>(sums.row_n(r)); }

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
    static void mass_term(const MixtureState& f, const Level<DiffusionKind>& level, const BlockTerm& t,
                          accurate::Approx& out) {
        const Sums& sums = level.sums;
        const accurate::Constants& k = level.constants;
        accurate::Factors w(sums.precision());
        accurate::Approx r(sums.precision());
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
    static void rhs_factors(const MixtureState& f, int, const accurate::Constants& c, std::size_t,
                            accurate::Factors& w) {
        w.times(3.0).times_two_power(-1).times_sqrt(c.two_k, f.T, {f.m0, f.n, f.n});
    }
};

struct ViscosityKind {
    using Weights = accurate::ViscosityWeights;
    using Sums = accurate::ViscositySums;
    static constexpr bool without_zero = true;
    static constexpr bool deferred_rows = false;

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
                          accurate::Approx& out) {
        const accurate::Constants& k = level.constants;
        accurate::Factors w(level.sums.precision());
        accurate::Approx r(level.sums.precision());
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
    static void rhs_factors(const MixtureState& f, int vanishing, const accurate::Constants&, std::size_t k,
                            accurate::Factors& w) {
        const int species = k == 0 ? 1 : 2;
        const double x = vanishing == species ? 1.0 : species == 1 ? f.x1 : f.x2;
        w.times(5.0).times(x).over(f.n);
    }
};

extern template class BracketTables<DiffusionKind>;
extern template class BracketTables<ViscosityKind>;

}  // namespace viscora
