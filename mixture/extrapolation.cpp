// The limit of a coefficient's sequence in the order, with its stated error.
#include "mixture/extrapolation.hpp"

#include <algorithm>  // std::max, std::sort, std::unique, std::lower_bound
#include <cmath>      // std::fabs, std::lround, std::pow, std::sqrt
#include <optional>
#include <stdexcept>  // std::invalid_argument

namespace viscora {

namespace {

constexpr int tail_steps = 4;         // the value's tail: N_hi q^-j, j = 0 .. 4
constexpr int aitken_steps = 2;       // Aitken's estimate checked down to N_hi / sqrt 2
constexpr int richardson_steps = 4;   // Richardson's down to N_hi / 2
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

// f0 - d1^2 / (d1 - d2) for the three orders highest first; its rounding
// through the derivatives, bounded by the sum of their magnitudes.
Transformed aitken(const Table& t, const std::vector<int>& nodes) {
    const double f0 = t.value(nodes[0]), f1 = t.value(nodes[1]), f2 = t.value(nodes[2]);
    const double e = t.round_of(nodes[0]) + t.round_of(nodes[1]) + t.round_of(nodes[2]);
    const double d1 = f0 - f1, d2 = f1 - f2, den = d1 - d2;
    if (den == 0) return {f0, e};
    const double x = d1 / den;  // |dA/df| <= 1 + 3 |x| + 2 x^2
    return {f0 - d1 * x, e * (1 + 3 * std::fabs(x) + 2 * x * x)};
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
    double d[tail_steps], largest = 0;
    bool monotone = true;
    for (int j = 0; j < tail_steps; ++j) {
        const double step = t.value(m[static_cast<std::size_t>(j)]) - t.value(m[static_cast<std::size_t>(j) + 1]);
        if (j > 0 && (step > 0) != (d[0] > 0) && step != 0 && d[0] != 0) monotone = false;
        d[j] = std::fabs(step);
        largest = std::max(largest, d[j]);
    }
    if (largest == 0) return out;
    double r = 0;
    for (int j = 0; j + 1 < tail_steps; ++j) r = std::max(r, d[j + 1] > 0 ? d[j] / d[j + 1] : 1.0);
    out.contraction = std::min(r, 1.0);
    if (!monotone || r >= 0.9) {
        out.error = 10 * largest;
        return out;
    }
    double projected = 0;  // each step carried forward at the slowest contraction
    for (int j = 0; j < tail_steps; ++j) projected = std::max(projected, d[j] * std::pow(r, j));
    out.error = projected * r / (1 - r);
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
    for (std::size_t j = 0; j < m.size(); ++j) {
        const std::vector<int> nodes = nodes_of(m[j]);
        if (nodes.empty()) return std::nullopt;
        const Transformed x = transform(t, nodes);
        if (j == 0) {
            out.value = x.value;
            rounding = x.rounding;
        } else {
            change = std::max(change, std::fabs(x.value - out.value));
        }
    }
    out.error = change + rounding;
    return out;
}

}  // namespace

std::vector<int> extrapolation_orders(int highest) {
    std::vector<int> out;
    for (int n = highest; n >= std::max(1, highest - 6); --n) out.push_back(n);
    const std::vector<int> tail = grid(highest, tail_steps);
    out.insert(out.end(), tail.begin(), tail.end());
    for (int M : grid(highest, aitken_steps)) {
        const std::vector<int> nodes = aitken_nodes(M);
        out.insert(out.end(), nodes.begin(), nodes.end());
    }
    if (highest >= richardson_from)
        for (int M : grid(highest, richardson_steps))
            for (int count : {4, 5}) {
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
    consider(checked(t, highest, aitken_steps, ExtrapolationMethod::aitken_sqrt_order, aitken_nodes, aitken));
    if (highest >= richardson_from)
        for (int count : {4, 5})
            consider(checked(
                t, highest, richardson_steps,
                count == 4 ? ExtrapolationMethod::richardson_4 : ExtrapolationMethod::richardson_5,
                [count](int M) { return richardson_nodes(M, count); }, richardson));
    best.contraction = contraction;
    best.error += 2 * jitter;
    best.rounding = own + 2 * jitter;
    if (highest < 24) best.error *= 2;
    return best;
}

}  // namespace viscora
