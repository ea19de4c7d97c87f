#include "mixture/kept_weights.hpp"

#include <memory>

#include "arith/process_kept.hpp"
#include "coefficients/diffusion_sums.hpp"
#include "coefficients/viscosity_sums.hpp"

namespace viscora {

namespace {

template <class Weights>
struct Kept {
    int N;
    CollisionModel model;
    std::shared_ptr<const Weights> weights;
};

// Enough for a diffusion and a viscosity run side by side, each at two orders.
template <class Weights>
using Keeper = RecentlyKept<Kept<Weights>, 4>;

template <class Weights>
ProcessKept<Keeper<Weights>>& keeper() {
    static ProcessKept<Keeper<Weights>> k;
    return k;
}

}  // namespace

template <class Weights>
std::shared_ptr<const Weights> kept_weights(const CollisionModel& model, int N) {
    Keeper<Weights>& k = keeper<Weights>().get();
    if (auto found = k.find([&](const Kept<Weights>& e) { return e.N == N && same_integrals(e.model, model); }))
        return found->weights;
    // Built outside the keeper's lock: two threads asking at once may both
    // build them, and the same values are kept either way.
    auto weights = std::make_shared<const Weights>(N, mixture_integrals(model, N + 2));
    k.add({N, model, weights});
    return weights;
}

template std::shared_ptr<const accurate::ExactWeights> kept_weights(const CollisionModel&, int);
template std::shared_ptr<const accurate::ViscosityWeights> kept_weights(const CollisionModel&, int);

void kept_weights_after_fork() {
    keeper<accurate::ExactWeights>().renew();
    keeper<accurate::ViscosityWeights>().renew();
}

}  // namespace viscora
