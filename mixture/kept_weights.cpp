#include "mixture/kept_weights.hpp"

#include <cstddef>
#include <deque>
#include <mutex>

#include "arith/process_kept.hpp"
#include "coefficients/diffusion_sums.hpp"
#include "coefficients/viscosity_sums.hpp"

namespace viscora {

namespace {

// Enough for a diffusion and a viscosity run side by side, each at two orders.
constexpr std::size_t kept_orders = 4;

template <class Weights>
struct Keeper {
    struct Kept {
        int N;
        CollisionModel model;
        std::shared_ptr<const Weights> weights;
    };
    std::mutex lock;
    std::deque<Kept> kept;  // the most recently asked for first
};

template <class Weights>
ProcessKept<Keeper<Weights>>& keeper() {
    static ProcessKept<Keeper<Weights>> k;
    return k;
}

}  // namespace

template <class Weights>
std::shared_ptr<const Weights> kept_weights(const CollisionModel& model, int N) {
    Keeper<Weights>& k = keeper<Weights>().get();
    {
        const std::lock_guard<std::mutex> guard(k.lock);
        for (std::size_t i = 0; i < k.kept.size(); ++i)
            if (k.kept[i].N == N && same_integrals(k.kept[i].model, model)) {
                auto found = k.kept[i];
                k.kept.erase(k.kept.begin() + static_cast<std::ptrdiff_t>(i));
                k.kept.push_front(found);
                return found.weights;
            }
    }
    // Built outside the lock: two threads asking at once may both build
    // them, and the same values are kept either way.
    auto weights = std::make_shared<const Weights>(N, mixture_integrals(model, N + 2));
    const std::lock_guard<std::mutex> guard(k.lock);
    k.kept.push_front({N, model, weights});
    if (k.kept.size() > kept_orders) k.kept.pop_back();
    return weights;
}

template std::shared_ptr<const accurate::ExactWeights> kept_weights(const CollisionModel&, int);
template std::shared_ptr<const accurate::ViscosityWeights> kept_weights(const CollisionModel&, int);

void kept_weights_after_fork() {
    keeper<accurate::ExactWeights>().renew();
    keeper<accurate::ViscosityWeights>().renew();
}

}  // namespace viscora
