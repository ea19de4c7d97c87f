// Exact angular and speed factors of the separable collision models.
#include "coefficients/collision.hpp"

#include <cstddef>

namespace viscora::accurate {

namespace {

// Fills the tables of angular factors f_l and y_m and the speed exponent a of each collision model
// in GMP rationals, so nothing is rounded; index 0 is set apart and the loops start at l = 1.
std::size_t at(int i) { return static_cast<std::size_t>(i); }

mpq_class fraction(long num, long den) {
    mpq_class q(num, den);
    // GMP arithmetic and comparison expect lowest terms, which the two-argument constructor does
    // not ensure: 2/6 becomes 1/3 here.
    q.canonicalize();
    return q;
}

}  // namespace

mpq_class rising(const mpq_class& x, int k) {
    mpq_class out = 1;
    for (int j = 0; j < k; ++j) out *= x + j;
    return out;
}

PairIntegrals rigid_sphere_integrals(int top) {
    PairIntegrals p;
    p.a = 2;
    p.f.assign(at(top + 1), 0);
    p.y.assign(at(top + 1), 0);
    p.y[0] = fraction(1, 2);
    for (int l = 1; l <= top; ++l) {
        p.f[at(l)] = l % 2 != 0 ? fraction(1, 2) : fraction(l, 2L * (l + 1));
        p.y[at(l)] = mpq_class(mpz_class(1) << static_cast<mp_bitcnt_t>(l - 1), mpz_class(l + 1));
        // Needed for l = 3, for example, where the quotient is 4/4.
        p.y[at(l)].canonicalize();
    }
    return p;
}

PairIntegrals soft_sphere_integrals(double omega, double alpha, int top) {
    PairIntegrals p;
    const mpq_class w(omega), al(alpha);
    p.a = fraction(5, 2) - w;
    p.f.assign(at(top + 1), 0);
    p.y.assign(at(top + 1), 0);
    p.y[0] = fraction(1, 2);
    mpq_class J = 1 / al;  // J_0
    mpq_class y = fraction(1, 2);
    for (int l = 1; l <= top; ++l) {
        // The J on the right is still J_(l-1), so f_l must be read after this step; with alpha =
        // 1, J runs 1, 0, 1/3 and f_2 = 1/3.
        J = (1 - l * J) / (l + al);
        p.f[at(l)] = (1 - al * J) / 2;
        y *= mpq_class(2 * l) / (al + l);  // y_l = y_(l-1) 2 l / (alpha + l)
        p.y[at(l)] = y;
    }
    return p;
}

MixtureIntegrals rigid_sphere_mixture(int top) {
    // One table serves all three pairs, as molecule sizes enter only through the scale Z.
    PairIntegrals rs = rigid_sphere_integrals(top);
    return {rs, rs, rs};
}

}  // namespace viscora::accurate
