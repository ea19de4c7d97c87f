// The pair integrals of a mixture's model.
#include "mixture/models.hpp"

#include <cmath>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <tuple>
#include <type_traits>  // std::is_same_v

#include "coefficients/collision.hpp"
#include "coefficients/inverse_power.hpp"

namespace viscora {

namespace {

// The angular integrals of inverse power laws cost seconds at the higher
// orders, and every system of a mixture (diffusion and viscosity, each call
// of a solver) asks for the same ones: they are kept for the process, by
// exponent and precision, the largest top asked for. A few dozen exponents
// at most are expected in one process; the store keeps the latest 16.
accurate::PairIntegrals inverse_power_pair(double nu, int top, mpfr_prec_t precision) {
    using Key = std::tuple<double, mpfr_prec_t>;
    static std::mutex lock;
    static std::map<Key, accurate::PairIntegrals> store;
    static std::map<Key, long> used;
    static long clock = 0;
    const Key key{nu, precision};
    {
        // Values of more bits serve a lower precision: the sums round them
        // and add their (smaller) error bound.
        const std::lock_guard<std::mutex> hold(lock);
        auto it = store.lower_bound(key);
        while (it != store.end() && std::get<0>(it->first) == nu && it->second.top() < top) ++it;
        if (it != store.end() && std::get<0>(it->first) == nu) {
            used[it->first] = ++clock;
            accurate::PairIntegrals out = it->second;
            out.f.resize(static_cast<std::size_t>(top + 1));
            out.y.resize(static_cast<std::size_t>(top + 1));
            return out;
        }
    }
    // Computed outside the lock: two threads may both compute one, with the
    // same result. The tops are taken half as large again and rounded up to
    // a multiple of 32, so that the rising orders of a converged run share
    // computations (the cost grows slowly with the top: the deflections at
    // the nodes are most of it).
    const int wanted = (top + top / 2 + 31) / 32 * 32;
    accurate::PairIntegrals computed = accurate::inverse_power_integrals(nu, wanted, precision);
    // The rules converge exponentially where the integrands are analytic:
    // for integer nu - 1 of moderate size. A non-integer nu - 1 makes
    // sin^(nu-1) phi non-analytic at the end phi = 0 of the inner rule, and
    // the convergence algebraic; such an exponent (or a very large one) is
    // refused when its integrals miss half the bits asked for, rather than
    // sent up the precision levels at a cost growing as their cube.
    if (computed.input_error.ceil_log2() > -static_cast<long>(precision) / 2)
        throw std::invalid_argument(
            "nu: the angular integrals of nu = " + std::to_string(nu) + " reach only 2^" +
            std::to_string(computed.input_error.ceil_log2()) + " at " + std::to_string(precision) +
            " bits; the model takes exponents with integer nu - 1 up to about 30, whose integrals converge fast");
    accurate::PairIntegrals out = computed;
    out.f.resize(static_cast<std::size_t>(top + 1));
    out.y.resize(static_cast<std::size_t>(top + 1));
    const std::lock_guard<std::mutex> hold(lock);
    if (store.size() >= 16 && store.find(key) == store.end()) {
        auto oldest = used.begin();
        for (auto it = used.begin(); it != used.end(); ++it)
            if (it->second < oldest->second) oldest = it;
        store.erase(oldest->first);
        used.erase(oldest);
    }
    store[key] = std::move(computed);
    used[key] = ++clock;
    return out;
}

}  // namespace

static_assert(std::is_same_v<mpfr_prec_t, long>, "mixture_integrals declares its precision a long");

accurate::MixtureIntegrals mixture_integrals(const CollisionModel& model, int top, long precision) {
    if (model.potential()) throw std::logic_error("a potential model has no separable integrals");
    const auto pair = [&](int k) {
        const PairModel p = model.binary_pair(k);
        if (model.inverse_power()) return inverse_power_pair(p.nu, top, precision);
        return p == PairModel{} ? accurate::rigid_sphere_integrals(top)
                                : accurate::soft_sphere_integrals(p.omega, p.alpha, top);
    };
    return {pair(1), pair(2), pair(0)};
}

}  // namespace viscora
