// The accurate diffusion system: the bracket sums against their definitions
// in exact rationals (each sum within its own error bound, and the bound small
// enough to round from), the bound arithmetic, and the assembly's threads,
// interruption and argument checks.
#include <gtest/gtest.h>
#include <gmpxx.h>

#include <cmath>
#include <stdexcept>
#include <string>
#include <utility>  // std::pair
#include <vector>

#include "coefficients/diffusion_sums.hpp"
#include "mixture/accurate_kinds.hpp"
#include "mixture/blocks.hpp"
#include "mixture/system.hpp"
#include "mixture/viscora.hpp"
#include "test_support.hpp"

namespace {

using viscora::accurate::Approx;
using viscora::accurate::Bound;
using viscora::accurate::BracketSums;
using viscora::accurate::ExactWeights;
using viscora::testing::case_name;
using viscora::testing::identical;

// ------------------------------------------------ definitions, exactly

const mpz_class& fact(int n) {
    // Built once, at the first call, and shared by the definitions below. It holds 0! to 399!. The
    // largest argument they ask for is 2(p + q) + 4, reached at i = 0, so the table serves p + q
    // up to 197 (2 * 197 + 4 = 398).
    static const std::vector<mpz_class> table = [] {
        std::vector<mpz_class> t(400);
        t[0] = 1;
        for (std::size_t k = 1; k < t.size(); ++k) t[k] = t[k - 1] * static_cast<unsigned long>(k);
        return t;
    }();
    // A negative n turns into a huge index, so at() throws std::out_of_range both for it and for n
    // above 399. A wrong summation limit therefore fails loudly instead of reading outside the
    // table.
    return table.at(static_cast<std::size_t>(n));
}

// x^0, x^1, ..., x^count.
std::vector<mpq_class> powers(const mpq_class& x, int count) {
    // Holds count + 1 entries, so that index k is the k-th power. With x = 0 the result is 1, 0,
    // 0, ..., which makes the zeroth power 1, as the sums for equal masses need.
    std::vector<mpq_class> out{mpq_class(1)};
    for (int k = 0; k < count; ++k) out.push_back(out.back() * x);
    return out;
}

// The two-argument constructor of mpq_class does not reduce the fraction, and GMP's rational
// arithmetic and comparison expect reduced operands with a positive denominator, hence
// canonicalize(). `den` must not be zero.
mpq_class ratio(const mpz_class& num, const mpz_class& den) {
    mpq_class q(num, den);
    q.canonicalize();
    return q;
}

// Odd l gives 1/2 whatever its size; even l gives l / (2(l + 1)), for example 2/6 = 1/3 for l = 2
// and 4/10 = 2/5 for l = 4.
mpq_class f_order(int l) { return l % 2 != 0 ? ratio(1, 2) : ratio(l, 2 * (l + 1)); }

// Returned as an mpz_class because it stands first in the long products below: evaluated from the
// left, they are then in big integers from the first factor on and cannot overflow an int.
mpz_class sign(int k) { return k % 2 != 0 ? -1 : 1; }

// A finite sum over i. Starting at l - 1 keeps (i - l + 1)! defined, and the upper limit keeps p -
// i, q - i, r - i and p + q + 1 - r - i at zero or above; where the limits cross, the sum is empty
// and the coefficient 0. For p = q = 0, r = l = 1 there is the one term i = 0, with c = -1: the
// numerator is -(2! * 4! * 4) = -192 and the denominator 4! * 2! * 4 = 192, which gives -1.
mpq_class coeff_a(int p, int q, int r, int l) {
    mpq_class total = 0;
    for (int i = l - 1; i <= std::min({p, q, r, p + q + 1 - r}); ++i) {
        const int c = (i - l + 1) * (p + q + 1 - r - i) - l * (r - i);
        total += ratio(sign(r + l + i) * (mpz_class(1) << (3 * i)) * fact(p + q - 2 * i) * fact(r + 1) *
                           fact(2 * p + 2 * q + 4 - 2 * i) * (mpz_class(1) << (2 * r)) * c,
                       fact(p - i) * fact(q - i) * fact(l) * fact(i - l + 1) * fact(r - i) * fact(p + q + 1 - r - i) *
                           fact(2 * r + 2) * fact(p + q + 2 - i) * (mpz_class(1) << (2 * (p + q + 1))));
    }
    return total;
}

// Reuses coeff_a, which is possible because only even l gets past the first line: there
// (-1)^(r+l+i) equals (-1)^(r+i). The remaining factor is 2 / 2^(p+q+1), so 1/4 for p = q = 1.
mpq_class coeff_a3(int p, int q, int r, int l) {
    if (p == 0 || q == 0 || l % 2 != 0) return 0;
    // 2 (-1)^(r+i) in place of (-1)^(r+l+i), 2^(2r) for 4^r, then (1/2)^(p+q+1).
    return 2 * coeff_a(p, q, r, l) / (mpz_class(1) << (p + q + 1));
}

// The powers of D, S, M1 and M2 that A' takes, up to p + q.
struct MassPowers {
    // In the initialisers M1 and M2 are the constructor's parameters, and both must be nonzero
    // since D and S divide by them. Exchanging the two leaves S as it is but changes D, so each
    // species needs a MassPowers of its own. Equal masses give D = 0 and S = 1, which leaves only
    // the k = 0 terms of A'.
    MassPowers(const mpq_class& M1, const mpq_class& M2, int top)
        : M1(M1), M2(M2), D(powers((M1 - M2) / M2, top)), S(powers((M1 * M1 + M2 * M2) / ((M1 + M1) * M2), top)),
          m1(powers(M1, top)), m2(powers(M2, top)) {}
    mpq_class M1, M2;
    std::vector<mpq_class> D, S, m1, m2;
};

// The triple sum over i, j and k. `m` must hold powers up to p + q at least, the largest index
// used being p + q - i - k into m2. For p = q = 0, r = l = 1 only i = j = k = 0 remains: the
// fraction is -192/192 = -1 and E is -M2, so the coefficient is M2.
mpq_class coeff_a_prime(int p, int q, int r, int l, const MassPowers& m) {
    const mpq_class &M1 = m.M1, &M2 = m.M2;
    const auto at = [](int k) { return static_cast<std::size_t>(k); };
    // The limits on i + k: they keep the arguments p - i - k, q - i - k and p + q + 1 - r - i - k
    // of the factorials in the denominator from going negative.
    const int upper_k = std::min({p, q, p + q + 1 - r});
    mpq_class total = 0;
    for (int i = l - 1; i <= std::min({p, q, r, p + q + 1 - r}); ++i)
        for (int j = l - 1; j <= std::min(i, l); ++j)
            for (int k = 0; k <= upper_k - i; ++k) {
                // j takes at most the two values l - 1 and l, and each has its own mass factor.
                // Both branches are wrapped in mpq_class because GMP's operators return expression
                // types that differ between them, and the conditional needs one common type.
                const mpq_class E = j == l ? mpq_class((p + q + 1 - r - i - k) * M1) : mpq_class(-(r - i) * M2);
                total += ratio(sign(r + i) * (mpz_class(1) << (3 * i + 2 * (r + k))) * fact(p + q - 2 * i - k) *
                                   fact(r + 1) * fact(2 * (p + q + 2 - i - k)),
                               (mpz_class(1) << (2 * (p + q + 1))) * fact(p - i - k) * fact(q - i - k) * fact(r - i) *
                                   fact(p + q + 1 - r - i - k) * fact(2 * r + 2) * fact(p + q + 2 - i - k) * fact(j) *
                                   fact(i - j) * fact(k)) *
                         m.S[at(i - j)] * m.D[at(k)] * m.m1[at(i)] * m.m2[at(p + q - i - k)] * E;
            }
    return total;
}

// sum over l and r of f_l (r+1)! coefficient(p, q, r, l).
template <class Coefficient>
mpq_class bracket(int p, int q, int l_first, int l_step, Coefficient coefficient) {
    // The limits leave out nothing but zeros. The coefficients start their sum at i = l - 1, which
    // may exceed neither min(p, q) nor p + q + 1 - r; this bounds l and r from above. At r = l - 1
    // the single term left has r - i = 0 and vanishes, so r may start at l. For p = q = 0 with
    // coeff_a the result is 1/2 * 2! * (-1) = -1.
    mpq_class total = 0;
    for (int l = l_first; l <= std::min(p, q) + 1; l += l_step)
        for (int r = l; r <= p + q + 2 - l; ++r) total += f_order(l) * fact(r + 1) * coefficient(p, q, r, l);
    return total;
}

// |value - exact| <= error, and the error leaves at least `bits` correct bits.
::testing::AssertionResult within_bound(const Approx& got, const mpq_class& exact, long bits) {
    // The conversion from MPFR to a rational is exact, so `miss` is the true error of the computed
    // value, with no rounding of the comparison itself.
    mpq_class value;
    mpfr_get_q(value.get_mpq_t(), got.value);
    const mpq_class miss = abs(value - exact);
    mpq_class bound = 1;
    const long e = got.error.ceil_log2();
    // The bound is compared as the power of two 2^e. Shift counts cannot be negative, so an
    // exponent below zero is built as 1 / 2^(-e).
    if (e >= 0) bound = mpq_class(mpz_class(1) << static_cast<mp_bitcnt_t>(e));
    else bound = ratio(1, mpz_class(1) << static_cast<mp_bitcnt_t>(-e));
    if (miss > bound)
        return ::testing::AssertionFailure() << "off by " << miss.get_d() << " beyond the bound 2^" << e;
    // Relative accuracy means nothing for an exact zero; having met the absolute bound is enough.
    if (exact == 0) return ::testing::AssertionSuccess();
    // An MPFR exponent E places the value in [2^(E-1), 2^E), so e - E says how far the bound lies
    // below the value's leading bit. A value of 0.75 (E = 0) with a bound of 2^-70 gives -70 and
    // passes for 64 bits; a bound of 2^-60 does not.
    const long lost = e - mpfr_get_exp(got.value);
    if (lost > -bits) return ::testing::AssertionFailure() << "the bound leaves only " << -lost << " bits";
    return ::testing::AssertionSuccess();
}

// ------------------------------------------------------- bracket sums

struct MassCase {
    const char* name;
    double M1, M2;
};
// Found by GoogleTest through argument-dependent lookup, so that a failing case is printed by its
// name and not as raw bytes.
void PrintTo(const MassCase& c, std::ostream* os) { *os << c.name; }

// Ratios of 1e6 drive D to about -1 for one species and about 1e6 for the other, which tests both
// ends of the cancellation. The last pair adds up to 0.75: a sum that took 1 - M1 for M2 would
// give 0.7 instead of 0.45 already at p = q = 0.
const MassCase mass_cases[] = {
    {"Sample", 5.5 / 15.6, 10.1 / 15.6},
    {"Equal", 0.5, 0.5},
    {"Light1to65", 1.0 / 66.0, 65.0 / 66.0},
    {"Trace1to1e6", 1e-6 / (1 + 1e-6), 1 / (1 + 1e-6)},
    {"Heavy1e6to1", 1 / (1 + 1e-6), 1e-6 / (1 + 1e-6)},
    {"NotSummingToOne", 0.3, 0.45},
};

class BracketSumsMatchDefinitions : public ::testing::TestWithParam<MassCase> {};

// Every (p, q) of a small system, at the lowest precision the assembly uses.
TEST_P(BracketSumsMatchDefinitions, WithinTheirBounds) {
    const MassCase& c = GetParam();
    const int N = 5;
    const ExactWeights exact(N);
    // The sums work with 128 bits and the checks below ask for 64 correct ones, so rounding and
    // cancellation together may use up half of the precision.
    const BracketSums sums(exact, c.M1, c.M2, 128);
    // A double converts to a rational exactly, so the definitions see the very masses that the
    // sums were given. The power 2N is the largest p + q of the loops. m21 has the masses
    // exchanged, for the sums of species 2.
    const MassPowers m12(mpq_class(c.M1), mpq_class(c.M2), 2 * N), m21(mpq_class(c.M2), mpq_class(c.M1), 2 * N);
    Approx got(128);
    for (int p = 0; p <= N; ++p)
        for (int q = 0; q <= N; ++q) {
            SCOPED_TRACE("p = " + std::to_string(p) + ", q = " + std::to_string(q));
            sums.H_i(p, q, false, got);
            EXPECT_TRUE(within_bound(got, bracket(p, q, 1, 1, [&](int a, int b, int r, int l) {
                                         return coeff_a_prime(a, b, r, l, m12);
                                     }), 64));
            sums.H_i(p, q, true, got);
            EXPECT_TRUE(within_bound(got, bracket(p, q, 1, 1, [&](int a, int b, int r, int l) {
                                         return coeff_a_prime(a, b, r, l, m21);
                                     }), 64));
            sums.H_ij(p, q, got);
            EXPECT_TRUE(within_bound(got, bracket(p, q, 1, 1, coeff_a), 64));
            // The like-pair sums have no row or column zero: their definition is 0 there, so they
            // are asked for from p = q = 1 on.
            if (p > 0 && q > 0) {
                sums.H_simple(p, q, got);
                EXPECT_TRUE(within_bound(got, bracket(p, q, 2, 2, coeff_a3), 64));
            }
        }
}

INSTANTIATE_TEST_SUITE_P(Masses, BracketSumsMatchDefinitions, ::testing::ValuesIn(mass_cases),
                         case_name<MassCase>);

// Separable models: the same definitions summed with the pairs' own f_l and
// (a)_r in place of the rigid-sphere f_l and (r+1)!.
struct ModelCase {
    const char* name;
    double omega1, omega2, omega12, alpha1, alpha2, alpha12;
};
void PrintTo(const ModelCase& c, std::ostream* os) { *os << c.name; }

// Takes the same ranges of l and r as bracket(), so the coefficients can be shared and only the
// weights differ. With a = 2 the rising factorial 2 * 3 * ... * (r + 1) is (r + 1)! again, the
// rigid-sphere weight.
template <class Coefficient>
mpq_class model_bracket(const viscora::accurate::PairIntegrals& pair, int p, int q, int l_first, int l_step,
                        Coefficient coefficient) {
    mpq_class total = 0;
    for (int l = l_first; l <= std::min(p, q) + 1; l += l_step)
        for (int r = l; r <= p + q + 2 - l; ++r)
            total += pair.f[static_cast<std::size_t>(l)] * viscora::accurate::rising(pair.a, r) * coefficient(p, q, r, l);
    return total;
}

class ModelBracketSumsMatchDefinitions : public ::testing::TestWithParam<ModelCase> {};

TEST_P(ModelBracketSumsMatchDefinitions, WithinTheirBounds) {
    const ModelCase& c = GetParam();
    const int N = 4;
    using viscora::accurate::soft_sphere_integrals;
    // The pairs go in as species 1, species 2, unlike. The unlike pair enters H_i and H_ij, the
    // like pairs enter H_simple.
    const viscora::accurate::MixtureIntegrals pairs{soft_sphere_integrals(c.omega1, c.alpha1, N + 2),
                                                   soft_sphere_integrals(c.omega2, c.alpha2, N + 2),
                                                   soft_sphere_integrals(c.omega12, c.alpha12, N + 2)};
    const double M1 = 5.5 / 15.6, M2 = 10.1 / 15.6;
    // The models' integrals are handed to the exact weights and not to BracketSums, whose
    // construction from masses and precision stays as for rigid spheres.
    const ExactWeights exact(N, pairs);
    const BracketSums sums(exact, M1, M2, 128);
    const MassPowers m12(mpq_class(M1), mpq_class(M2), 2 * N), m21(mpq_class(M2), mpq_class(M1), 2 * N);
    Approx got(128);
    for (int p = 0; p <= N; ++p)
        for (int q = 0; q <= N; ++q) {
            SCOPED_TRACE("p = " + std::to_string(p) + ", q = " + std::to_string(q));
            sums.H_i(p, q, false, got);
            EXPECT_TRUE(within_bound(got, model_bracket(pairs.unlike, p, q, 1, 1, [&](int a, int b, int r, int l) {
                                         return coeff_a_prime(a, b, r, l, m12);
                                     }), 64));
            sums.H_i(p, q, true, got);
            EXPECT_TRUE(within_bound(got, model_bracket(pairs.unlike, p, q, 1, 1, [&](int a, int b, int r, int l) {
                                         return coeff_a_prime(a, b, r, l, m21);
                                     }), 64));
            sums.H_ij(p, q, got);
            EXPECT_TRUE(within_bound(got, model_bracket(pairs.unlike, p, q, 1, 1, coeff_a), 64));
            if (p > 0 && q > 0) {
                // Here the flag selects the like pair of species 1 or 2, whose integrals may
                // differ; the rigid-sphere test above calls the form without it.
                sums.H_simple(p, q, false, got);
                EXPECT_TRUE(within_bound(got, model_bracket(pairs.like1, p, q, 2, 2, coeff_a3), 64));
                sums.H_simple(p, q, true, got);
                EXPECT_TRUE(within_bound(got, model_bracket(pairs.like2, p, q, 2, 2, coeff_a3), 64));
            }
        }
}

// In the first two cases the three pairs are equal, so taking the wrong pair would go unnoticed.
// The last two give each pair its own values and would show it; their unlike values are the means
// of the like ones, such as (0.81 + 0.6) / 2 = 0.705.
INSTANTIATE_TEST_SUITE_P(
    Models, ModelBracketSumsMatchDefinitions,
    ::testing::Values(ModelCase{"HardSpheresThreeQuarters", 0.75, 0.75, 0.75, 1, 1, 1},
                      ModelCase{"MaxwellHardSpheres", 1, 1, 1, 1, 1, 1},
                      ModelCase{"SoftSpheresOwnPairs", 0.70, 0.80, 0.75, 1.4, 1.6, 1.5},
                      ModelCase{"SoftSpheresDyadicDoubles", 0.81, 0.6, 0.705, 1.37, 2.3, 1.835}),
    case_name<ModelCase>);

// The most cancelling sums, at orders where double keeps few digits.
struct HighCase {
    const char* name;
    int p, q;
    bool species2;
};
void PrintTo(const HighCase& c, std::ostream* os) { *os << c.name; }

class HighOrderMixedSums : public ::testing::TestWithParam<HighCase> {};

TEST_P(HighOrderMixedSums, MatchTheDefinitionWithinTheirBound) {
    const HighCase& c = GetParam();
    const double M1 = 1e-6 / (1 + 1e-6), M2 = 1 / (1 + 1e-6);
    // The weights are built for order p alone, so a case must have q <= p, as those listed below
    // do.
    const ExactWeights exact(c.p);
    const BracketSums sums(exact, M1, M2, 128);
    // For species 2 the masses are exchanged, as H_i does on its flag. D is then about 1e6 instead
    // of about -1. The powers are needed up to p + q, which is 35 for the largest case.
    const MassPowers m(mpq_class(c.species2 ? M2 : M1), mpq_class(c.species2 ? M1 : M2), c.p + c.q);
    Approx got(128);
    sums.H_i(c.p, c.q, c.species2, got);
    // Asks for 53 bits, the significand of a double, where the small orders ask for 64: more of
    // the 128 bits may cancel here.
    EXPECT_TRUE(within_bound(got, bracket(c.p, c.q, 1, 1, [&](int a, int b, int r, int l) {
                                 return coeff_a_prime(a, b, r, l, m);
                             }), 53));
}

INSTANTIATE_TEST_SUITE_P(Trace, HighOrderMixedSums,
                         ::testing::Values(HighCase{"Light16x16", 16, 16, false}, HighCase{"Light16x13", 16, 13, false},
                                           HighCase{"Heavy16x16", 16, 16, true}, HighCase{"Light18x17", 18, 17, false}),
                         case_name<HighCase>);

TEST(BracketSums, CrossAndLikeAtTheLargestOrder) {
    // The definitions need factorials up to 2(N + 40) + 4, so the table of fact() is large enough
    // while N is at most 157. A higher max_order than that needs a longer table, or this test ends
    // in std::out_of_range.
    const int N = viscora::max_order;
    const ExactWeights exact(N);
    // Both masses are exact in binary. The precision is raised to 320 bits with the order, and 200
    // correct bits are required of the result.
    const BracketSums sums(exact, 0.25, 0.75, 320);
    Approx got(320);
    for (int p : {1, 7, 40}) {
        sums.H_ij(N, p, got);
        EXPECT_TRUE(within_bound(got, bracket(N, p, 1, 1, coeff_a), 200)) << p;
        sums.H_simple(N, p, got);
        EXPECT_TRUE(within_bound(got, bracket(N, p, 2, 2, coeff_a3), 200)) << p;
    }
}

// Tables whose second pass is left to the caller: an integral of p and q
// needs only the rows it names, and they give it every bit of the tables
// built whole.
TEST(BracketSums, ADeferredIntegralNeedsOnlyTheRowsItNames) {
    const int N = 20;
    const double M1 = 5.5 / 15.6, M2 = 10.1 / 15.6;
    const ExactWeights exact(N);
    const BracketSums whole(exact, M1, M2, 192);
    Approx want(192), got(192);
    // Compares values for equality and not within their bounds, since both ways of building must
    // go through the same roundings. The error bounds are compared by their exponent.
    const auto same = [&](const char* what) {
        EXPECT_TRUE(mpfr_equal_p(got.value, want.value) != 0) << what;
        EXPECT_EQ(got.error.ceil_log2(), want.error.ceil_log2()) << what;
    };
    // Covers the corner, a lopsided pair, both indices zero, and q = 0, where H_simple is not
    // asked for.
    for (const auto& [p, q] : std::vector<std::pair<int, int>>{{N, N}, {N, 3}, {7, 0}, {0, 0}, {1, 1}}) {
        SCOPED_TRACE("p = " + std::to_string(p) + ", q = " + std::to_string(q));
        // Built anew for each pair, so that a row filled for an earlier pair cannot hide one that
        // this pair failed to name. The last argument leaves the filling of the rows to
        // fill_row().
        BracketSums rows(exact, M1, M2, 192, true);
        // The three rows belong to the two H_i sums and to H_ij. H_simple names none of its own,
        // so the comparison below also shows that it needs nothing beyond these.
        for (std::size_t r : {rows.H_i_row(p, q, false), rows.H_i_row(p, q, true), rows.H_ij_row(p, q)})
            rows.fill_row(r);
        for (bool species2 : {false, true}) {
            whole.H_i(p, q, species2, want);
            rows.H_i(p, q, species2, got);
            same("H_i");
            if (p > 0 && q > 0) {
                whole.H_simple(p, q, species2, want);
                rows.H_simple(p, q, species2, got);
                same("H_simple");
            }
        }
        whole.H_ij(p, q, want);
        rows.H_ij(p, q, got);
        same("H_ij");
    }
}

// The assembly's groups: every term of entry (p, q) reads rows of the
// entry's group alone, so that a task that fills a group's rows may then do
// its entries without waiting; every row is in a group.
TEST(BracketSums, EveryTermOfAnEntryReadsTheRowsOfItsGroup) {
    using Kind = viscora::DiffusionKind;
    for (int N : {1, 6, 13}) {
        const ExactWeights exact(N);
        const BracketSums sums(exact, 0.3, 0.7, 128, true);
        // A row whose group were outside 0 to groups(N) - 1 would be filled by no group's task.
        for (std::size_t r = 0; r < sums.rows(); ++r) EXPECT_LT(Kind::row_group(sums, r), Kind::groups(N)) << r;
        // Indices run from -N to N and only q <= p is visited, one triangle of the matrix with its
        // diagonal.
        for (int p = -N; p <= N; ++p)
            for (int q = -N; q <= p; ++q) {
                const auto block = Kind::block(p, q);
                for (int t = 0; t < block.count; ++t)
                    EXPECT_EQ(Kind::row_group(sums, Kind::row_of(sums, block.terms[t])), Kind::entry_group(p, q))
                        << "N = " << N << ", entry (" << p << ", " << q << "), term " << t;
            }
    }
}

// -------------------------------------------------------------- Bound

TEST(Bound, SumsAndProductsOfPowersOfTwo) {
    Bound b = Bound::pow2(10);
    EXPECT_EQ(b.ceil_log2(), 10);
    b += Bound::pow2(10);
    EXPECT_EQ(b.ceil_log2(), 11);
    b += Bound::pow2(-5000);  // far below: absorbed
    EXPECT_EQ(b.ceil_log2(), 11);
    // The exponent -7000 is far below what a double can hold (its smallest positive value is
    // 2^-1074), so the range of the bound must not be that of a double.
    EXPECT_EQ((Bound::pow2(-3000) * Bound::pow2(-4000)).ceil_log2(), -7000);
    // 3 * 2^-2000 lies between 2^-1999 and 2^-1998, and the logarithm is rounded up, to -1998.
    EXPECT_EQ(Bound::pow2(-2000).scaled(3.0).ceil_log2(), -1998);
    EXPECT_TRUE(Bound().zero());
    EXPECT_TRUE((Bound() * Bound::pow2(3)).zero());
    // Adding to a zero bound must give the other operand exactly, since sums of errors start from
    // zero.
    Bound zero;
    zero += Bound::pow2(-1);
    EXPECT_EQ(zero.ceil_log2(), -1);
}

TEST(Bound, AboveAValueIsItsExponent) {
    // MPFR writes a value as a fraction in [1/2, 1) times a power of two: 0.75 has exponent 0,
    // while -1 is -1/2 * 2^1 and has exponent 1. The bound of -1 is therefore 2 and not 1,
    // strictly above its magnitude. Zero has no exponent and needs a case of its own.
    viscora::accurate::Real x(64);
    mpfr_set_d(x, 0.75, MPFR_RNDN);
    EXPECT_EQ(Bound::above(x).ceil_log2(), 0);
    mpfr_set_d(x, -1.0, MPFR_RNDN);
    EXPECT_EQ(Bound::above(x).ceil_log2(), 1);
    mpfr_set_zero(x, 1);
    EXPECT_TRUE(Bound::above(x).zero());
}

// ------------------------------------------------------------ assembly

viscora::MixtureState trace_state() {
    // A light trace species: a mass ratio of 1e6 together with a mole fraction of 1e-6, so that
    // entries of very different sizes meet in one matrix.
    return viscora::mixture_state({1.6e-30, 1.6e-24}, {{2e-10, 3e-10}, {3e-10, 4e-10}}, {1e-6, 1 - 1e-6}, 300, 1e5);
}

TEST(AccurateSystem, DoesNotDependOnTheThreadCount) {
    const int N = 24;
    const viscora::MixtureState state = trace_state();
    const viscora::DiffusionSystem one = viscora::accurate_system(state, N, 0, {}, 1);
    for (int threads : {2, 5, 0}) {
        // Compared bit for bit and not within a tolerance, so the division of the work among
        // threads may not change the order of any rounding. The matrix has 2N + 1 = 49 rows;
        // ASSERT stops at the first difference instead of reporting up to 2401.
        const viscora::DiffusionSystem many = viscora::accurate_system(state, N, 0, {}, threads);
        for (std::size_t i = 0; i < one.A_matrix.size(); ++i)
            for (std::size_t j = 0; j < one.A_matrix.size(); ++j)
                ASSERT_TRUE(identical(one.A_matrix[i][j], many.A_matrix[i][j])) << threads << ": " << i << ", " << j;
        EXPECT_EQ(one.delta_vector, many.delta_vector);
    }
}

// Works on both the diffusion and the viscosity system through matrix() and rhs(). The sizes are
// asserted first because the loops index both matrices by the size of `a`. A failed ASSERT leaves
// this helper only; the calling test goes on to its next comparison.
template <class System>
void expect_same_system(const System& a, const System& b, const char* what) {
    ASSERT_EQ(a.matrix().size(), b.matrix().size()) << what;
    for (std::size_t i = 0; i < a.matrix().size(); ++i)
        for (std::size_t j = 0; j < a.matrix().size(); ++j)
            ASSERT_TRUE(identical(a.matrix()[i][j], b.matrix()[i][j])) << what << ": " << i << ", " << j;
    EXPECT_EQ(a.rhs(), b.rhs()) << what;
}

// The lists of an order's entries are kept for the process, one set for
// each kind of system, order, order of the tables, previous order and
// division. Called in an order where a set kept for another would be
// found first, each system still gives the bits it gives on its own.
TEST(AccurateSystem, ListsKeptForOtherSystemsAreNotTaken) {
    const int N = 10;
    const viscora::MixtureState state = trace_state();
    // Species 1 is absent here (x1 = 0), the limit in which its rows are assembled already divided
    // by the mole fraction.
    const viscora::MixtureState without_1 =
        viscora::mixture_state({1.6e-30, 1.6e-24}, {{2e-10, 3e-10}, {3e-10, 4e-10}}, {0.0, 1.0}, 300, 1e5);
    // Tables of order 14 for systems of order 10 and 6: an entry list made for one order of tables
    // must not be used with tables of another.
    const viscora::DiffusionTables wide(state, N + 4);
    const viscora::ViscositySystem viscosity = viscora::viscosity_system(state, N);
    const viscora::DiffusionSystem divided = viscora::accurate_system(without_1, N, 1);
    const viscora::DiffusionSystem plain = viscora::accurate_system(state, N);
    const viscora::DiffusionSystem low = viscora::accurate_system(state, N - 4, 0, wide);
    // Extends the order 6 system to order 10 from the same tables. `low` is passed by address and
    // has to outlive the call.
    const viscora::DiffusionSystem grown = viscora::accurate_system(state, N, 0, wide, &low);
    const viscora::DiffusionSystem from_wide = viscora::accurate_system(state, N, 0, wide);
    expect_same_system(from_wide, plain, "tables of a higher order");
    expect_same_system(grown, plain, "over a previous system");
    // Assembled a second time, now that the lists of the other kinds exist, and compared with the
    // first result; the viscosity system below is treated likewise.
    expect_same_system(viscora::accurate_system(without_1, N, 1), divided, "divided");
    expect_same_system(viscora::viscosity_system(state, N), viscosity, "viscosity");
}

// On one thread the largest order takes seconds, the poll comes every 50 ms.
TEST(AccurateSystem, StopsWhenThePollSaysSo) {
    const int N = viscora::max_order;
    int polls = 0;
    // The second poll returns true, and the count must then stay at 2: once told to stop, the
    // assembly does not ask again. The plain int needs no synchronisation, as the assembly runs on
    // one thread.
    EXPECT_THROW(viscora::accurate_system(trace_state(), N, 0, [&] { return ++polls == 2; }, 1), viscora::Interrupted);
    EXPECT_EQ(polls, 2);
}

// An assembly interrupted while it builds its tables leaves nothing half
// built in them: the next assembly from the same tables gives every bit of
// one from fresh tables.
TEST(AccurateSystem, AnInterruptedAssemblyLeavesItsTablesWhole) {
    const int N = viscora::max_order;
    const viscora::MixtureState state = trace_state();
    const viscora::DiffusionTables tables(state, N);
    int polls = 0;
    // The tables are passed in from outside and so survive the exception, in whatever state the
    // interrupted assembly left them; the next call has to complete them.
    EXPECT_THROW(viscora::accurate_system(state, N, 0, tables, nullptr, [&] { return ++polls == 2; }, 1),
                 viscora::Interrupted);
    const viscora::DiffusionSystem again = viscora::accurate_system(state, N, 0, tables, nullptr, {}, 0);
    const viscora::DiffusionSystem fresh = viscora::accurate_system(state, N, 0, {}, 0);
    for (std::size_t i = 0; i < fresh.A_matrix.size(); ++i)
        for (std::size_t j = 0; j < fresh.A_matrix.size(); ++j)
            ASSERT_TRUE(identical(again.A_matrix[i][j], fresh.A_matrix[i][j])) << i << ", " << j;
    EXPECT_EQ(again.delta_vector, fresh.delta_vector);
}

// Both precisions start from the one state and refuse orders alike; the
// accurate one, which has no factor lists, goes further.
TEST(AccurateSystem, SharesTheStateAndTheOrderChecksOfTheMixture) {
    const std::vector<double> m{5.5, 10.1}, x{0.3, 0.7};
    const std::vector<std::vector<double>> d{{1.5, 2.0}, {2.0, 2.5}};
    const viscora::MixtureState state = viscora::mixture_state(m, d, x, 300, 1e5);
    // A negative order and one that is too large are told apart by the exception type:
    // std::length_error for the first, std::invalid_argument for the second.
    EXPECT_THROW(viscora::accurate_system(state, -1), std::length_error);
    EXPECT_THROW(viscora::accurate_system(state, viscora::accurate_max_order + 1), std::invalid_argument);
    EXPECT_THROW(viscora::Viscora(m, d, x, 300, 1e5, viscora::max_order + 1), std::invalid_argument);
    // One order above what Viscora accepts must still assemble: a system of order N has 2N + 1
    // rows, and N = max_order + 1 makes that 2 * max_order + 3.
    EXPECT_EQ(viscora::accurate_system(state, viscora::max_order + 1).A_matrix.size(),
              static_cast<std::size_t>(2 * viscora::max_order + 3));
    EXPECT_THROW(viscora::mixture_state({5.5}, d, x, 300, 1e5), std::invalid_argument);
    const viscora::Viscora reference(m, d, x, 300, 1e5, 7);
    // The first element is spelled std::pair so that the type of the list can be deduced; the
    // braced ones after it convert to that type.
    for (auto [a, b] : {std::pair{state.n, reference.n}, {state.m0, reference.m0}, {state.M1, reference.M1},
                        {state.M2, reference.M2}, {state.x1, reference.x1}, {state.sigma12, reference.sigma12}})
        EXPECT_TRUE(identical(a, b));
}

struct StateCase {
    const char* name;
    std::vector<double> masses;
    double temperature, pressure;
};
void PrintTo(const StateCase& c, std::ostream* os) { *os << c.name; }

class UnphysicalState : public ::testing::TestWithParam<StateCase> {};

TEST_P(UnphysicalState, IsRefused) {
    const StateCase& c = GetParam();
    // Built outside EXPECT_THROW, because the refusal is expected from accurate_system:
    // mixture_state has to accept these values, although it does reject a wrong number of masses.
    const viscora::MixtureState state =
        viscora::mixture_state(c.masses, {{1.5, 2.0}, {2.0, 2.5}}, {0.3, 0.7}, c.temperature, c.pressure);
    EXPECT_THROW(viscora::accurate_system(state, 1), std::invalid_argument);
}

// NaN compares false with every number, so a check written as `pressure <= 0` would let it pass,
// and an infinite mass is positive; both need more than a test of the sign.
INSTANTIATE_TEST_SUITE_P(States, UnphysicalState,
                         ::testing::Values(StateCase{"NegativeMass", {-5.5, 10.1}, 300, 1e5},
                                           StateCase{"ZeroMass", {5.5, 0.0}, 300, 1e5},
                                           StateCase{"InfiniteMass", {5.5, INFINITY}, 300, 1e5},
                                           StateCase{"ZeroTemperature", {5.5, 10.1}, 0.0, 1e5},
                                           StateCase{"NegativePressure", {5.5, 10.1}, 300, -1e5},
                                           StateCase{"NaNPressure", {5.5, 10.1}, 300, NAN}),
                         case_name<StateCase>);

// ------------------------------------------------ rows divided at dilution

// With x_s a power of two, dividing a row by it is exact, so the divided
// assembly must equal the plain one scaled by 1 / x_s, bit for bit, in both
// precisions: rows of species s and row 0 scaled, the others untouched.
struct DividedCase {
    const char* name;
    int species;
    bool accurate;
};
void PrintTo(const DividedCase& c, std::ostream* os) { *os << c.name; }

class DividedRows : public ::testing::TestWithParam<DividedCase> {};

TEST_P(DividedRows, AreThePlainRowsScaledExactly) {
    const DividedCase& c = GetParam();
    // 2^-20. Its complement 1 - 2^-20 is exact in a double too, so the state is built from mole
    // fractions without rounding.
    const double small = std::ldexp(1.0, -20);
    const std::vector<double> x = c.species == 1 ? std::vector<double>{small, 1 - small}
                                                 : std::vector<double>{1 - small, small};
    const viscora::MixtureState state =
        viscora::mixture_state({1e-27, 6.5e-26}, {{3e-10, 3.5e-10}, {3.5e-10, 4e-10}}, x, 300, 1e5);
    const int N = 4;
    // Gives one matrix type from either precision, as a lambda with two returns requires.
    // `vanishing` is the species whose rows are divided by its mole fraction, 0 for none.
    const auto build = [&](int vanishing) {
        if (c.accurate) return viscora::accurate_system(state, N, vanishing).A_matrix;
        return viscora::design_matrix(state, viscora::DesignPowers(state, N), N, vanishing);
    };
    const auto plain = build(0), divided = build(c.species);
    // The accurate system also records which species it divided by. The design matrix carries no
    // such record, so for it the comparison holds trivially.
    EXPECT_EQ(c.accurate ? viscora::accurate_system(state, N, c.species).divided_species : c.species, c.species);
    for (int p = -N; p <= N; ++p)
        for (int q = -N; q <= N; ++q) {
            const auto i = static_cast<std::size_t>(p + N), j = static_cast<std::size_t>(q + N);
            // Whether a row is divided depends on p alone, not on the column. Division by 2^-20
            // only raises the exponent by 20, so the expected value carries no rounding and can be
            // compared bit for bit.
            const double expected = viscora::row_vanishes_with(c.species, p) ? plain[i][j] / small : plain[i][j];
            EXPECT_TRUE(identical(divided[i][j], expected)) << p << ", " << q;
        }
}

INSTANTIATE_TEST_SUITE_P(Precisions, DividedRows,
                         ::testing::Values(DividedCase{"DesignSpecies1", 1, false},
                                           DividedCase{"DesignSpecies2", 2, false},
                                           DividedCase{"AccurateSpecies1", 1, true},
                                           DividedCase{"AccurateSpecies2", 2, true}),
                         case_name<DividedCase>);

}  // namespace
