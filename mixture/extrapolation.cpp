// The limit of a coefficient's sequence in the order, with its stated error.
#include "mixture/extrapolation.hpp"

#include <algorithm>  // std::max, std::sort, std::unique, std::lower_bound
#include <cmath>      // std::exp, std::fabs, std::lround, std::pow, std::sqrt
#include <optional>
#include <stdexcept>  // std::invalid_argument

namespace viscora {

namespace {

constexpr int tail_steps = 4;         // the value's tail: N_hi q^-j, j = 0 .. 4
constexpr int aitken_from = 8;        // the lowest order along the grid that takes Aitken's
constexpr int richardson_steps = 4;   // Richardson's along the grid down to N_hi / 2
constexpr int richardson_from = 60;   // the lowest N_hi that takes Richardson's
constexpr int lowest_node = 4;        // no transformation reads orders below
constexpr double aitken_spacing = 0.15;  // sqrt N steps, as a fraction of sqrt M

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

std::vector<int> extrapolation_orders(int highest) {
    std::vector<int> out;
    for (int n = highest; n >= std::max(1, highest - 6); --n) out.push_back(n);
    const std::vector<int> tail = grid(highest, tail_steps);
    out.insert(out.end(), tail.begin(), tail.end());
    for (int M : grid(highest, tail_steps)) {
        const std::vector<int> nodes = aitken_nodes(M);
        out.insert(out.end(), nodes.begin(), nodes.end());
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
    best.contraction = contraction;
    best.error += 2 * jitter;
    best.rounding = own + 2 * jitter;
    // Below N_hi = 48 a tail can still slow down (the viscosity and the
    // conductivity of some mixtures plateau near N = 40): measured up to 4
    // times under.
    if (highest < 48) best.error *= 4;
    return best;
}

}  // namespace viscora
