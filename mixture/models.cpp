// The exact pair integrals of a mixture's model.
#include "mixture/models.hpp"

#include "coefficients/collision.hpp"

namespace viscora {

accurate::MixtureIntegrals mixture_integrals(const CollisionModel& model, int top) {
    const auto pair = [&](int k) {
        const PairModel& p = model.pairs[k];
        return p == PairModel{} ? accurate::rigid_sphere_integrals(top)
                                : accurate::soft_sphere_integrals(p.omega, p.alpha, top);
    };
    return {pair(1), pair(2), pair(0)};
}

}  // namespace viscora
