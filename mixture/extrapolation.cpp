// The limit of a coefficient's sequence in the order, with its stated error.
#include "mixture/extrapolation.hpp"

#include <algorithm>  // std::max, std::sort, std::unique, std::lower_bound
#include <cmath>      // std::exp, std::fabs, std::lround, std::pow, std::sqrt
#include <optional>
#include <stdexcept>  // std::invalid_argument

#include <Eigen/Dense>

namespace viscora {

namespace {

constexpr int tail_steps = 4;         // the value's tail: N_hi q^-j, j = 0 .. 4
constexpr int aitken_from = 8;        // the lowest order along the grid that takes Aitken's
constexpr int richardson_steps = 4;   // Richardson's along the grid down to N_hi / 2
constexpr int richardson_from = 60;   // the lowest N_hi that takes Richardson's
constexpr int lowest_node = 4;        // no transformation reads orders below
constexpr double aitken_spacing = 0.15;  // sqrt N steps, as a fraction of sqrt M
constexpr int fit_from = 24;          // the lowest N_hi that takes the fitted tail
constexpr int fit_points = 8;         // the fewest steps a fit reads (and terms + 4)
constexpr double fit_noise = 1e3;     // steps read: above this many times their rounding
constexpr double fit_kappa = 3e-3;    // the fitted tail's error: at least this part of it,
constexpr int fit_kappa_below = 160;  // below this N_hi (the transition to the asymptotic regime)

// round(N q^-j), j = 0 .. steps, q = 2^(1/4); empty unless distinct and >= 1.
std::vector<int> grid(int highest, int steps) {
    std::vector<int> out;
    for (int j = 0; j <= steps; ++j) {
        const int n = static_cast<int>(std::lround(highest * std::pow(2.0, -0.25 * j)));
        if (n < 1 || (!out.empty() && n >= out.back())) return {};
        out.push_back(n);
    }
    return out;
}

// Aitken's three orders below M, equally spaced in sqrt N.
std::vector<int> aitken_nodes(int M) {
    const double t = std::sqrt(static_cast<double>(M)), h = aitken_spacing * t;
    std::vector<int> out;
    for (int i = 0; i < 3; ++i) {
        const int n = static_cast<int>(std::lround((t - i * h) * (t - i * h)));
        if (n < lowest_node || (!out.empty() && n >= out.back())) return {};
        out.push_back(n);
    }
    return out;
}

// Richardson's `count` orders M 2^(-i/2).
std::vector<int> richardson_nodes(int M, int count) {
    std::vector<int> out;
    for (int i = 0; i < count; ++i) {
        const int n = static_cast<int>(std::lround(M * std::pow(2.0, -0.5 * i)));
        if (n < lowest_node || (!out.empty() && n >= out.back())) return {};
        out.push_back(n);
    }
    return out;
}

// The orders' values and roundings, looked up by order.
struct Table {
    std::vector<int> orders;  // ascending
    std::vector<double> values, rounding;
    std::optional<std::size_t> find(int n) const {
        const auto it = std::lower_bound(orders.begin(), orders.end(), n);
        if (it == orders.end() || *it != n) return std::nullopt;
        return static_cast<std::size_t>(it - orders.begin());
    }
    double value(int n) const { return values[*find(n)]; }
    double round_of(int n) const { return rounding[*find(n)]; }
};

struct Transformed {
    double value, rounding;  // the estimate and the rounding it carries
};

// Lagrange's weights at 1/N = 0 turn the values' roundings into the estimate's.
Transformed richardson(const Table& t, const std::vector<int>& nodes) {
    double value = 0, rounding = 0;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        double w = 1;
        const double hi = 1.0 / nodes[i];
        for (std::size_t j = 0; j < nodes.size(); ++j)
            if (j != i) {
                const double hj = 1.0 / nodes[j];
                w *= hj / (hj - hi);
            }
        value += w * t.value(nodes[i]);
        rounding += std::fabs(w) * t.round_of(nodes[i]);
    }
    return {value, rounding};
}

// The limit of L + A exp(-c sqrt N) through the three orders, highest first,
// at their own sqrt N (rounded orders are not equally spaced): c solves
//   (f0 - f1) / (f1 - f2) = (b - a) / (1 - b),  a = e^(-c (t0 - t2)), b = e^(-c (t1 - t2)),
// whose right side falls from (t0 - t1) / (t1 - t2) at c = 0 to 0; then
// L = f0 + (f0 - f1) w, w = e0 / (1 - e0), e0 = e^(-c (t0 - t1)). Its rounding
// through the derivatives, bounded by (1 + 3 |w| + 2 w^2) times the values'.
// Empty where no c > 0 fits.
std::optional<Transformed> aitken(const Table& t, const std::vector<int>& nodes) {
    const double f0 = t.value(nodes[0]), f1 = t.value(nodes[1]), f2 = t.value(nodes[2]);
    const double e = t.round_of(nodes[0]) + t.round_of(nodes[1]) + t.round_of(nodes[2]);
    const double t0 = std::sqrt(static_cast<double>(nodes[0])), t1 = std::sqrt(static_cast<double>(nodes[1])),
                 t2 = std::sqrt(static_cast<double>(nodes[2]));
    const double d1 = f0 - f1, d2 = f1 - f2;
    if (d1 == 0) return Transformed{f0, e};
    if (d2 == 0) return std::nullopt;
    const double ratio = d1 / d2;
    if (!(ratio > 0) || !(ratio < (t0 - t1) / (t1 - t2))) return std::nullopt;
    const auto side = [&](double c) {
        const double a = std::exp(-c * (t0 - t2)), b = std::exp(-c * (t1 - t2));
        return (b - a) / (1 - b);
    };
    double lo = 1e-9, hi = 1.0;
    while (side(hi) > ratio) {
        lo = hi;
        hi *= 2;
        if (hi > 1e3) return std::nullopt;
    }
    for (int i = 0; i < 100 && hi - lo > 1e-15 * hi; ++i) {
        const double mid = 0.5 * (lo + hi);
        (side(mid) > ratio ? lo : hi) = mid;
    }
    const double e0 = std::exp(-0.5 * (lo + hi) * (t0 - t1)), w = e0 / (1 - e0);
    return Transformed{f0 + d1 * w, e * (1 + 3 * std::fabs(w) + 2 * w * w)};
}

// The fitted tail: log|f(n) - f(n-1)| over n = lo .. hi by least squares
// in 1, ln n, sqrt n, 1/sqrt n, 1/n (the first `terms`), the form of
// A n^b exp(-c sqrt n) (1 + ...) and of the algebraic a n^-b alike; the
// steps of the same sign, and those within fit_noise of their rounding left
// out. The limit is f(hi) plus the fitted steps beyond hi, summed to 8 hi
// and integrated past it. Empty where too few steps are left, their sign
// changes, or the fitted tail is not summable to double precision.
struct TailFit {
    double value, tail;  // the limit and |limit - f(hi)|
    Eigen::VectorXd p;   // log|step| = sum_k p_k basis_k
};

double basis(Eigen::Index k, double n) {
    switch (k) {
        case 0: return 1;
        case 1: return std::log(n);
        case 2: return std::sqrt(n);
        case 3: return 1 / std::sqrt(n);
        default: return 1 / n;
    }
}

// The fitted steps past `hi`, or NaN where they are not summable.
double fitted_beyond(const Eigen::VectorXd& p, int hi) {
    const auto step = [&](double m) {
        double e = 0;
        for (Eigen::Index k = 0; k < p.size(); ++k) e += p(k) * basis(k, m);
        return std::exp(e);
    };
    double tail = 0;
    for (int m = hi + 1; m <= 8 * hi; ++m) tail += step(m);
    // Past 8 hi: the integral from 8 hi + 1/2 (the sum's midpoint rule), by
    // Simpson's rule in ln m over twelve e-folds; the integrand must have
    // fallen to nothing by their end.
    const double u0 = std::log(8.0 * hi + 0.5), h = 12.0 / 4000;
    double integral = 0;
    for (int i = 0; i <= 4000; ++i) {
        const double m = std::exp(u0 + i * h), g = m * step(m);
        integral += (i == 0 || i == 4000 ? 1 : i % 2 == 1 ? 4 : 2) * g;
        if (i == 4000 && !(g <= 1e-12 * tail)) return std::nan("");
    }
    tail += integral * h / 3;
    return std::isfinite(tail) ? tail : std::nan("");
}

// The fit reads the steps at hi, hi - stride, ... (each f(n) - f(n-1)):
// one in four past N_hi = 128, every one below 64, so that the orders
// solved grow as 0.3 N_hi.
int fit_stride(int highest) { return std::max(1, std::min(4, highest / 32)); }

// N_hi lowered by about `fraction`, on the fit's lattice of steps.
int lowered(int highest, double fraction) {
    const int stride = fit_stride(highest);
    return highest - stride * static_cast<int>(std::lround(fraction * highest / stride));
}

std::optional<TailFit> tail_fit(const Table& t, int lo, int hi, int terms, int stride) {
    if (lo < 2) return std::nullopt;
    std::vector<int> n;
    std::vector<double> y;
    double sign = 0;
    for (int k = hi; k >= lo; k -= stride) {
        if (!t.find(k) || !t.find(k - 1)) return std::nullopt;
        const double d = t.value(k) - t.value(k - 1);
        if (!(std::fabs(d) > fit_noise * (t.round_of(k) + t.round_of(k - 1)))) continue;
        if (sign != 0 && (d > 0) != (sign > 0)) return std::nullopt;
        sign = d > 0 ? 1 : -1;
        n.push_back(k);
        y.push_back(std::log(std::fabs(d)));
    }
    if (static_cast<int>(n.size()) < std::max(fit_points, terms + 4)) return std::nullopt;
    Eigen::MatrixXd a(static_cast<Eigen::Index>(n.size()), terms);
    Eigen::VectorXd b(static_cast<Eigen::Index>(n.size()));
    for (std::size_t i = 0; i < n.size(); ++i) {
        const auto r = static_cast<Eigen::Index>(i);
        for (Eigen::Index k = 0; k < terms; ++k) a(r, k) = basis(k, n[i]);
        b(r) = y[i];
    }
    TailFit out;
    out.p = a.colPivHouseholderQr().solve(b);
    out.tail = fitted_beyond(out.p, hi);
    if (std::isnan(out.tail)) return std::nullopt;
    out.value = t.value(hi) + sign * out.tail;
    return out;
}

// The fitted tail at N_hi through [N_hi/2, N_hi], its error the largest
// change under another node set (the upper 30 % of the window alone, a fifth
// term, N_hi lowered by 10 and 20 %), and below N_hi = 160 at least
// fit_kappa of the tail: the fitted form is not the exact one (the steps
// carry a slow oscillation in sqrt n some 1e-5 deep, and their exponents
// drift), and in the transition to the asymptotic regime, near N = 100, a
// fit stable under those changes was measured up to 2.6e-3 of its tail off.
std::optional<Extrapolated> fitted(const Table& t, int highest) {
    if (highest < fit_from) return std::nullopt;
    const int stride = fit_stride(highest);
    const std::optional<TailFit> main = tail_fit(t, highest / 2, highest, 4, stride);
    if (!main) return std::nullopt;
    double spread = 0;
    const int lower[] = {lowered(highest, 0.1), lowered(highest, 0.2)};
    const std::optional<TailFit> others[] = {
        tail_fit(t, static_cast<int>(std::lround(0.7 * highest)), highest, 4, stride),
        tail_fit(t, highest / 2, highest, 5, stride), tail_fit(t, lower[0] / 2, lower[0], 4, stride),
        tail_fit(t, lower[1] / 2, lower[1], 4, stride)};
    for (const auto& o : others) {
        if (!o) return std::nullopt;
        spread = std::max(spread, std::fabs(o->value - main->value));
    }
    Extrapolated out;
    out.method = ExtrapolationMethod::fitted_tail;
    out.value = main->value;
    out.error = std::max(spread, highest < fit_kappa_below ? fit_kappa * main->tail : 0.0) + t.round_of(highest);
    return out;
}

Table table_of(const std::vector<int>& orders, const std::vector<double>& values,
               const std::vector<double>& rounding) {
    if (orders.size() != values.size() || orders.size() != rounding.size())
        throw std::invalid_argument("extrapolate: orders, values and rounding differ in length");
    std::vector<std::size_t> index(orders.size());
    for (std::size_t i = 0; i < index.size(); ++i) index[i] = i;
    std::sort(index.begin(), index.end(), [&](std::size_t a, std::size_t b) { return orders[a] < orders[b]; });
    Table t;
    for (std::size_t i : index) {
        t.orders.push_back(orders[i]);
        t.values.push_back(values[i]);
        t.rounding.push_back(rounding[i]);
    }
    return t;
}

// The error of the first of a monotone sequence x_0, x_1, ... taken along
// the grid (highest first): its steps d_j = |x_j - x_(j+1)| contract by r
// per step, the slowest contraction seen bounds those to come, each step is
// carried forward at it, and the tail d r / (1 - r) is the error. A
// sequence that is not monotone or hardly contracts states ten times its
// largest step. Sets `contraction`.
double tail_error(const std::vector<double>& x, double* contraction) {
    *contraction = 1;
    double largest = 0;
    bool monotone = true;
    std::vector<double> d;
    for (std::size_t j = 0; j + 1 < x.size(); ++j) {
        const double step = x[j] - x[j + 1];
        if (!d.empty() && step != 0 && x[0] != x[1] && (step > 0) != (x[0] - x[1] > 0)) monotone = false;
        d.push_back(std::fabs(step));
        largest = std::max(largest, d.back());
    }
    if (largest == 0) return 0;
    double r = 0;
    for (std::size_t j = 0; j + 1 < d.size(); ++j) r = std::max(r, d[j + 1] > 0 ? d[j] / d[j + 1] : 1.0);
    if (!monotone || r >= 0.9) return 10 * largest;
    *contraction = r;
    double projected = 0;
    for (std::size_t j = 0; j < d.size(); ++j) projected = std::max(projected, d[j] * std::pow(r, j));
    return projected * r / (1 - r);
}

// The value at N_hi with the error of its tail.
Extrapolated value_at_highest(const Table& t, int highest) {
    Extrapolated out;
    out.value = t.value(highest);
    const std::vector<int> m = grid(highest, tail_steps);
    if (m.empty()) {
        // Too few orders for a tail: ten times the largest step seen, at
        // least the value itself where there is no step.
        double step = std::fabs(out.value);
        for (int n = highest - 1; n >= std::max(1, highest - 4); --n)
            step = std::max(step, std::fabs(t.value(n) - out.value));
        out.error = 10 * step;
        return out;
    }
    std::vector<double> x;
    for (int n : m) x.push_back(t.value(n));
    out.error = tail_error(x, &out.contraction);
    return out;
}

// Aitken's limits along the grid, as a sequence of their own: the error of
// the first is that sequence's tail. Empty if one cannot be formed.
std::optional<Extrapolated> aitken_along_grid(const Table& t, int highest) {
    const std::vector<int> m = grid(highest, tail_steps);
    if (m.empty() || m.back() < aitken_from) return std::nullopt;
    std::vector<double> x;
    double rounding = 0;
    for (int M : m) {
        const std::vector<int> nodes = aitken_nodes(M);
        if (nodes.empty()) return std::nullopt;
        const std::optional<Transformed> a = aitken(t, nodes);
        if (!a) return std::nullopt;
        if (x.empty()) rounding = a->rounding;
        x.push_back(a->value);
    }
    Extrapolated out;
    out.method = ExtrapolationMethod::aitken_sqrt_order;
    out.value = x[0];
    double r = 1;
    out.error = tail_error(x, &r) + rounding;
    return out;
}

// A transformation checked over N_hi lowered `steps` times along the grid:
// its largest change is its error. Empty if it cannot be formed.
template <class Nodes, class Transform>
std::optional<Extrapolated> checked(const Table& t, int highest, int steps, ExtrapolationMethod method,
                                    Nodes nodes_of, Transform transform) {
    const std::vector<int> m = grid(highest, steps);
    if (m.empty()) return std::nullopt;
    Extrapolated out;
    out.method = method;
    double change = 0, rounding = 0;
    std::vector<double> x;
    for (std::size_t j = 0; j < m.size(); ++j) {
        const std::vector<int> nodes = nodes_of(m[j]);
        if (nodes.empty()) return std::nullopt;
        const Transformed y = transform(t, nodes);
        if (j == 0) {
            out.value = y.value;
            rounding = y.rounding;
        } else {
            change = std::max(change, std::fabs(y.value - out.value));
        }
        x.push_back(y.value);
    }
    double r = 1;
    out.error = std::min(change, tail_error(x, &r)) + rounding;
    return out;
}

}  // namespace

int order_for_error(const std::vector<int>& orders, const std::vector<double>& values,
                    const std::vector<double>& rounding, int highest, double target) {
    if (highest < fit_from || !(target > 0)) return 0;
    const Table t = table_of(orders, values, rounding);
    const std::optional<TailFit> fit = tail_fit(t, highest / 2, highest, 4, fit_stride(highest));
    if (!fit) return 0;
    for (int n = highest + 4; n <= 4 * highest; n += 4) {
        const double tail = fitted_beyond(fit->p, n);
        if (std::isnan(tail)) return 0;
        if (2 * fit_kappa * tail <= target) return n;
    }
    return 0;
}

std::vector<int> extrapolation_orders(int highest) {
    std::vector<int> out;
    for (int n = highest; n >= std::max(1, highest - 6); --n) out.push_back(n);
    const std::vector<int> tail = grid(highest, tail_steps);
    out.insert(out.end(), tail.begin(), tail.end());
    for (int M : grid(highest, tail_steps)) {
        const std::vector<int> nodes = aitken_nodes(M);
        out.insert(out.end(), nodes.begin(), nodes.end());
    }
    if (highest >= fit_from)
        for (int n = highest; n >= std::max(2, lowered(highest, 0.2) / 2); n -= fit_stride(highest)) {
            out.push_back(n);
            out.push_back(n - 1);
        }
    if (highest >= richardson_from)
        for (int M : grid(highest, richardson_steps))
            for (int count : {4, 5, 6}) {
                const std::vector<int> nodes = richardson_nodes(M, count);
                out.insert(out.end(), nodes.begin(), nodes.end());
            }
    std::sort(out.begin(), out.end(), [](int a, int b) { return a > b; });
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

Extrapolated extrapolate(const std::vector<int>& orders, const std::vector<double>& values,
                         const std::vector<double>& rounding, int highest) {
    const Table t = table_of(orders, values, rounding);
    for (int n : extrapolation_orders(highest))
        if (!t.find(n)) throw std::invalid_argument("extrapolate: a needed order was not sampled");

    // The jitter of the last orders, rounding that no smooth tail has: the
    // sixth difference of N_hi .. N_hi - 6 (binomial weights summing to 64
    // in magnitude), which takes a smooth tail's a/N^2 down to 5040 a/N^8.
    double jitter = 0;
    if (highest >= 7) {
        double sixth = 0, binomial = 1;
        for (int i = 0; i <= 6; ++i) {
            sixth += (i % 2 == 0 ? binomial : -binomial) * t.value(highest - i);
            binomial = binomial * (6 - i) / (i + 1);
        }
        jitter = std::fabs(sixth) / 20;
    }
    const double own = t.round_of(highest);

    Extrapolated best = value_at_highest(t, highest);
    best.error += own;
    const double contraction = best.contraction;
    const double bound = best.error;  // what the value at N_hi leaves open
    const auto consider = [&](const std::optional<Extrapolated>& x) {
        if (!x) return;
        if (std::fabs(x->value - t.value(highest)) > bound) return;  // outside the value's own error
        if (x->error < best.error) best = *x;
    };
    consider(aitken_along_grid(t, highest));
    if (highest >= richardson_from)
        for (int count : {4, 5, 6})
            consider(checked(
                t, highest, richardson_steps,
                static_cast<ExtrapolationMethod>(static_cast<int>(ExtrapolationMethod::richardson_4) + count - 4),
                [count](int M) { return richardson_nodes(M, count); }, richardson));
    consider(fitted(t, highest));
    best.contraction = contraction;
    best.error += 2 * jitter;
    best.rounding = own + 2 * jitter;
    // Below N_hi = 48 a tail can still slow down (the viscosity and the
    // conductivity of some mixtures plateau near N = 40): measured up to 4
    // times under.
    if (highest < 48) best.error *= 4;
    return best;
}

Extrapolated geometric_limit(const std::vector<int>& orders, const std::vector<double>& values,
                             const std::vector<double>& rounding, int highest) {
    constexpr int steps = 4;
    double f[steps + 1], r_top = 0;
    for (int k = 0; k <= steps; ++k) {
        const auto it = std::find(orders.begin(), orders.end(), highest - k);
        if (it == orders.end() || highest - k < 1) return extrapolate(orders, values, rounding, highest);
        const auto i = static_cast<std::size_t>(it - orders.begin());
        f[k] = values[i];
        if (k == 0) r_top = rounding[i];
    }
    double s[steps], largest = 0;
    for (int k = 0; k < steps; ++k) {
        s[k] = std::fabs(f[k] - f[k + 1]);
        largest = std::max(largest, s[k]);
    }
    double r = 0.25;
    for (int k = 0; k + 1 < steps; ++k)
        if (s[k + 1] > 0) r = std::max(r, s[k] / s[k + 1]);
    // Contracting by less than half: the slower regimes, extrapolate's.
    if (r > 0.5) return extrapolate(orders, values, rounding, highest);
    Extrapolated out;
    out.value = f[0];
    out.method = ExtrapolationMethod::value_at_highest;
    out.rounding = r_top;
    out.contraction = r;
    // The next step, and those after it as exp(-c sqrt n) contracts them:
    // r = exp(-c / (2 sqrt n)) at n = highest, the ratio rising towards 1.
    double next = 0, power = r;
    for (int k = 0; k < steps; ++k, power *= r) next = std::max(next, s[k] * power);
    const double c = -2 * std::sqrt(static_cast<double>(highest)) * std::log(r);
    double tail = 0, step = next;
    for (int j = 1; j <= 100000 && step > 1e-6 * next; ++j) {
        tail += step;
        step *= std::exp(-c / (2 * std::sqrt(static_cast<double>(highest + j))));
    }
    out.error = 10 * tail + r_top;
    return out;
}

}  // namespace viscora
