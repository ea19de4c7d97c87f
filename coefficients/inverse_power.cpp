// Angular integrals of inverse-power-law pairs (see inverse_power.hpp).
#include "coefficients/inverse_power.hpp"

#include <algorithm>  // std::max
#include <cmath>      // std::cos, std::fabs, std::log, std::ceil
#include <cstddef>
#include <stdexcept>

namespace viscora::accurate {

namespace {

std::size_t at(int i) { return static_cast<std::size_t>(i); }

// The n-point Gauss-Legendre rule on [0, pi/2] at precision P: nodes phi_k
// with cos phi_k, sin phi_k, and weights. Newton's iteration from the usual
// double guesses, to the precision.
struct Rule {
    std::vector<Real> cos_phi, g, weight;  // g = 1 - sin^(nu-1) phi
};

Rule legendre_rule(int n, double nu, mpfr_prec_t P) {
    Rule rule;
    Real nu_1(P);  // nu - 1, from the exact double
    mpfr_set_d(nu_1, nu, MPFR_RNDN);
    mpfr_sub_ui(nu_1, nu_1, 1, MPFR_RNDN);
    Real x(P), p0(P), p1(P), p2(P), dp(P), t(P), u(P), quarter_pi(P);
    mpfr_const_pi(quarter_pi, MPFR_RNDN);
    mpfr_div_2ui(quarter_pi, quarter_pi, 2, MPFR_RNDN);
    for (int k = 1; k <= n; ++k) {
        mpfr_set_d(x, std::cos(3.14159265358979323846 * (k - 0.25) / (n + 0.5)), MPFR_RNDN);
        for (int iteration = 0; iteration < 100; ++iteration) {
            // P_n(x) and P_n'(x) by the three-term recurrence.
            mpfr_set_ui(p0, 1, MPFR_RNDN);
            mpfr_set(p1, x, MPFR_RNDN);
            for (int j = 2; j <= n; ++j) {
                mpfr_mul(p2, x, p1, MPFR_RNDN);
                mpfr_mul_ui(p2, p2, static_cast<unsigned long>(2 * j - 1), MPFR_RNDN);
                mpfr_mul_ui(t, p0, static_cast<unsigned long>(j - 1), MPFR_RNDN);
                mpfr_sub(p2, p2, t, MPFR_RNDN);
                mpfr_div_ui(p2, p2, static_cast<unsigned long>(j), MPFR_RNDN);
                mpfr_swap(p0, p1);
                mpfr_swap(p1, p2);
            }
            // P_n' = n (x P_n - P_(n-1)) / (x^2 - 1)
            mpfr_mul(dp, x, p1, MPFR_RNDN);
            mpfr_sub(dp, dp, p0, MPFR_RNDN);
            mpfr_mul_ui(dp, dp, static_cast<unsigned long>(n), MPFR_RNDN);
            mpfr_sqr(t, x, MPFR_RNDN);
            mpfr_sub_ui(t, t, 1, MPFR_RNDN);
            mpfr_div(dp, dp, t, MPFR_RNDN);
            mpfr_div(t, p1, dp, MPFR_RNDN);
            mpfr_sub(x, x, t, MPFR_RNDN);
            if (mpfr_zero_p(t) || mpfr_get_exp(t) < -static_cast<mpfr_exp_t>(P) + 2) break;
        }
        // weight 2 / ((1 - x^2) P_n'(x)^2), times pi/4 for [0, pi/2]
        rule.weight.emplace_back(P);
        mpfr_sqr(t, x, MPFR_RNDN);
        mpfr_ui_sub(t, 1, t, MPFR_RNDN);
        mpfr_sqr(u, dp, MPFR_RNDN);
        mpfr_mul(t, t, u, MPFR_RNDN);
        mpfr_ui_div(rule.weight.back(), 2, t, MPFR_RNDN);
        mpfr_mul(rule.weight.back(), rule.weight.back(), quarter_pi, MPFR_RNDN);
        // phi = (pi/4)(1 + x)
        Real phi(P), s(P), c(P);
        mpfr_add_ui(phi, x, 1, MPFR_RNDN);
        mpfr_mul(phi, phi, quarter_pi, MPFR_RNDN);
        mpfr_sin_cos(s, c, phi, MPFR_RNDN);
        // 1 - sin^(nu-1) phi = -expm1((nu-1) log sin phi), log sin phi from
        // log1p(-cos^2) near pi/2, where sin phi is near 1.
        if (mpfr_cmp_d(c, 0.5) < 0) {
            mpfr_sqr(t, c, MPFR_RNDN);
            mpfr_neg(t, t, MPFR_RNDN);
            mpfr_log1p(t, t, MPFR_RNDN);
            mpfr_div_2ui(t, t, 1, MPFR_RNDN);
        } else {
            mpfr_log(t, s, MPFR_RNDN);
        }
        mpfr_mul(t, t, nu_1, MPFR_RNDN);
        mpfr_expm1(t, t, MPFR_RNDN);
        rule.g.emplace_back(P);
        mpfr_neg(rule.g.back(), t, MPFR_RNDN);
        rule.cos_phi.emplace_back(P);
        mpfr_set(rule.cos_phi.back(), c, MPFR_RNDN);
    }
    return rule;
}

// sin(chi/2) and cos(chi/2) at eps by the rule.
void half_angle(const Rule& rule, mpfr_srcptr eps, mpfr_ptr s, mpfr_ptr c, mpfr_prec_t P) {
    Real S(P), t(P), u(P), sum(P);
    const bool grazing = mpfr_cmp_ui(eps, 1) < 0;
    mpfr_set_zero(sum, 1);
    for (std::size_t k = 0; k < rule.weight.size(); ++k) {
        mpfr_mul(t, eps, rule.g[k], MPFR_RNDN);  // eps (1 - sin^(nu-1))
        mpfr_sqr(S, rule.cos_phi[k], MPFR_RNDN);
        mpfr_add(S, S, t, MPFR_RNDN);
        mpfr_sqrt(S, S, MPFR_RNDN);
        if (grazing) {
            mpfr_add(u, S, rule.cos_phi[k], MPFR_RNDN);
            mpfr_mul(u, u, S, MPFR_RNDN);
            mpfr_div(t, t, u, MPFR_RNDN);
        } else {
            mpfr_div(t, rule.cos_phi[k], S, MPFR_RNDN);
        }
        mpfr_mul(t, t, rule.weight[k], MPFR_RNDN);
        mpfr_add(sum, sum, t, MPFR_RNDN);
    }
    if (grazing) {
        mpfr_sin_cos(s, c, sum, MPFR_RNDN);  // sum = chi/2
    } else {
        mpfr_sin_cos(c, s, sum, MPFR_RNDN);  // sum = theta0 = pi/2 - chi/2
    }
}

double relative(mpfr_srcptr a, mpfr_srcptr b, mpfr_prec_t P) {
    Real d(P);
    mpfr_sub(d, a, b, MPFR_RNDN);
    if (mpfr_zero_p(a)) return mpfr_zero_p(d) ? 0.0 : 1.0;
    mpfr_div(d, d, a, MPFR_RNDN);
    return std::fabs(mpfr_get_d(d, MPFR_RNDN));
}

}  // namespace

AngularIntegrals inverse_power_angular(double nu, int top, mpfr_prec_t precision) {
    if (!(nu >= 3) || !std::isfinite(nu)) throw std::invalid_argument("inverse_power_angular: nu >= 3 and finite");
    if (top < 1) throw std::invalid_argument("inverse_power_angular: top >= 1");
    const mpfr_prec_t P = precision + 48;  // guard bits for the nodes near the ends
    const double bits = static_cast<double>(precision);
    const int n = std::max(32, static_cast<int>(precision) / 2 + 16);
    const Rule rule = legendre_rule(n, nu, P), coarse = legendre_rule(n / 2, nu, P);

    // The trapezoid step in t = ln eps: its error falls as exp(-5.7 / h)
    // (measured), so h = 8.3 / bits reaches the precision; the rule runs at
    // h / 2 and compares with h. The ends: the integrand decays as
    // exp((2 - 2/(nu-1)) t) (times l) below and exp(-t) above.
    const double h = 8.3 / bits / 2;
    const double decay = 2 - 2 / (nu - 1);
    const double t_low = -(bits * 0.6931471805599453 + std::log(static_cast<double>(top)) + 12) / decay;
    const double t_high = bits * 0.6931471805599453 + 12;
    const long steps = static_cast<long>(std::ceil((t_high - t_low) / h / 2)) * 2;

    AngularIntegrals out;
    std::vector<Real> A_fine, B_fine, A_coarse, B_coarse;
    for (int l = 0; l <= top; ++l) {
        A_fine.emplace_back(P);
        B_fine.emplace_back(P);
        A_coarse.emplace_back(P);
        B_coarse.emplace_back(P);
        mpfr_set_zero(A_fine.back(), 1);
        mpfr_set_zero(B_fine.back(), 1);
        mpfr_set_zero(A_coarse.back(), 1);
        mpfr_set_zero(B_coarse.back(), 1);
    }
    Real t(P), eps(P), w(P), s(P), c(P), s2(P), c2(P), L(P), v(P), term(P), power(P), log_scale(P);
    Real cos_abs(P), geometric(P), c_power(P);
    // The constants of the double nu, formed at the working precision:
    // 2 / (nu - 1), (nu - 3) / 2, ln(2 / (nu - 1)).
    Real two_over(P), half_excess(P), nu_1(P);
    mpfr_set_d(nu_1, nu, MPFR_RNDN);
    mpfr_sub_ui(nu_1, nu_1, 1, MPFR_RNDN);
    mpfr_ui_div(two_over, 2, nu_1, MPFR_RNDN);
    mpfr_set_d(half_excess, nu, MPFR_RNDN);
    mpfr_sub_ui(half_excess, half_excess, 3, MPFR_RNDN);
    mpfr_div_2ui(half_excess, half_excess, 1, MPFR_RNDN);
    mpfr_log(log_scale, two_over, MPFR_RNDN);
    double inner = 0;
    for (long j = 0; j <= steps; ++j) {
        mpfr_set_d(t, t_low, MPFR_RNDN);
        mpfr_set_d(v, h, MPFR_RNDN);
        mpfr_mul_si(v, v, j, MPFR_RNDN);
        mpfr_add(t, t, v, MPFR_RNDN);
        mpfr_exp(eps, t, MPFR_RNDN);
        // v0^2 = exp((2/(nu-1)) (ln(2/(nu-1)) - t - ((nu-3)/2) log1p(eps))), and
        // v0 dv0 = v0^2 (1/(nu-1)) (1 + ((nu-3)/2) eps/(1+eps)) dt in magnitude.
        mpfr_log1p(v, eps, MPFR_RNDN);
        mpfr_mul(v, v, half_excess, MPFR_RNDN);
        mpfr_add(v, v, t, MPFR_RNDN);
        mpfr_sub(v, log_scale, v, MPFR_RNDN);
        mpfr_mul(v, v, two_over, MPFR_RNDN);
        mpfr_exp(w, v, MPFR_RNDN);
        mpfr_add_ui(v, eps, 1, MPFR_RNDN);
        mpfr_div(v, eps, v, MPFR_RNDN);
        mpfr_mul(v, v, half_excess, MPFR_RNDN);
        mpfr_add_ui(v, v, 1, MPFR_RNDN);
        mpfr_mul(w, w, v, MPFR_RNDN);
        mpfr_div(w, w, nu_1, MPFR_RNDN);
        mpfr_mul_d(w, w, h, MPFR_RNDN);
        if (j == 0 || j == steps) mpfr_div_2ui(w, w, 1, MPFR_RNDN);

        half_angle(rule, eps, s, c, P);
        if (j % 64 == 0) {  // the inner rule against one of half the nodes
            Real s_c(P), c_c(P);
            half_angle(coarse, eps, s_c, c_c, P);
            inner = std::max({inner, relative(s, s_c, P), relative(c, c_c, P)});
        }
        mpfr_sqr(s2, s, MPFR_RNDN);
        mpfr_sqr(c2, c, MPFR_RNDN);
        const bool forward = mpfr_cmp(s2, c2) <= 0;  // cos chi >= 0
        // 1 - cos^l chi without cancellation: with c = |cos chi| and
        // d = 1 - c (2 s^2, or 2 c^2 past chi = pi/2, both of full relative
        // precision), 1 - c^l = d (1 + c + ... + c^(l-1)), a sum of positive
        // terms, and past pi/2 an odd l gives 1 + c^l.
        mpfr_mul_2ui(L, forward ? s2 : c2, 1, MPFR_RNDN);  // d
        mpfr_ui_sub(cos_abs, 1, L, MPFR_RNDN);              // c
        mpfr_set_ui(geometric, 0, MPFR_RNDN);
        mpfr_set_ui(c_power, 1, MPFR_RNDN);
        mpfr_mul_2ui(power, s2, 1, MPFR_RNDN);  // 1 - cos chi = 2 s^2
        mpfr_set(v, power, MPFR_RNDN);
        for (int l = 1; l <= top; ++l) {
            mpfr_mul(geometric, geometric, cos_abs, MPFR_RNDN);  // 1 + c + ... + c^(l-1)
            mpfr_add_ui(geometric, geometric, 1, MPFR_RNDN);
            mpfr_mul(c_power, c_power, cos_abs, MPFR_RNDN);      // c^l
            if (!forward && l % 2 != 0) {
                mpfr_add_ui(term, c_power, 1, MPFR_RNDN);
            } else {
                mpfr_mul(term, geometric, L, MPFR_RNDN);
            }
            mpfr_mul(term, term, w, MPFR_RNDN);
            mpfr_add(A_fine[at(l)], A_fine[at(l)], term, MPFR_RNDN);
            if (j % 2 == 0) {
                mpfr_mul_2ui(term, term, 1, MPFR_RNDN);  // the coarse step and its end weights
                mpfr_add(A_coarse[at(l)], A_coarse[at(l)], term, MPFR_RNDN);
            }
            mpfr_mul(term, v, w, MPFR_RNDN);  // (1 - cos chi)^l
            mpfr_add(B_fine[at(l)], B_fine[at(l)], term, MPFR_RNDN);
            if (j % 2 == 0) {
                mpfr_mul_2ui(term, term, 1, MPFR_RNDN);
                mpfr_add(B_coarse[at(l)], B_coarse[at(l)], term, MPFR_RNDN);
            }
            mpfr_mul(v, v, power, MPFR_RNDN);
        }
    }
    double outer = 0;
    for (int l = 0; l <= top; ++l) {
        out.A.emplace_back(precision);
        out.B.emplace_back(precision);
        mpfr_set(out.A.back(), A_fine[at(l)], MPFR_RNDN);
        mpfr_set(out.B.back(), B_fine[at(l)], MPFR_RNDN);
        if (l > 0) outer = std::max({outer, relative(A_fine[at(l)], A_coarse[at(l)], P),
                                     relative(B_fine[at(l)], B_coarse[at(l)], P)});
    }
    out.relative_error = std::max({outer, inner, std::ldexp(1.0, -static_cast<int>(precision))});
    return out;
}

PairIntegrals inverse_power_integrals(double nu, int top, mpfr_prec_t precision) {
    const AngularIntegrals angles = inverse_power_angular(nu, top, precision);
    PairIntegrals p;
    p.a = 2 - mpq_class(2) / (mpq_class(nu) - 1);
    p.f.assign(at(top + 1), 0);
    p.y.assign(at(top + 1), 0);
    p.y[0] = mpq_class(1, 2);
    mpq_class v;
    for (int l = 1; l <= top; ++l) {
        mpfr_get_q(v.get_mpq_t(), angles.A[at(l)]);
        p.f[at(l)] = v / 2;
        mpfr_get_q(v.get_mpq_t(), angles.B[at(l)]);
        p.y[at(l)] = v / 2;
    }
    // The estimate (a double, far from underflow at the precisions a system
    // asks for) and the rounding of the values to `precision` bits.
    p.input_error = Bound::pow2(0).scaled(2.0 * angles.relative_error);
    p.input_error += Bound::pow2(1 - precision);
    return p;
}

}  // namespace viscora::accurate
