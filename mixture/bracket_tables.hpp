#pragma once
// The bracket sums of one accurate system (diffusion or viscosity) for one
// mixture's mass fractions and pair models and orders up to `order`, at
// every working precision as it is needed, with the state-free parts of the
// entries' terms. They do not depend on the mole fractions, temperature,
// pressure or diameters, so one set serves every state of a sweep, and may
// be shared between threads: what is built on first use is built once (a
// precision level) or under a lock (the terms' cache).

#include <memory>

#include "mixture/state.hpp"

namespace viscora {

namespace accurate {
class TermCache;
}

template <class Kind>
class BracketTables {
public:
    // With `sibling`, tables of the same order whose pair models have the
    // same integrals (the other pairs of a K-species mixture), the mass-free
    // weights are shared with it; it must outlive these, whose inverse-power
    // weights it builds.
    BracketTables(const MixtureState& state, int order, const BracketTables* sibling = nullptr);
    ~BracketTables();
    BracketTables(const BracketTables&) = delete;
    BracketTables& operator=(const BracketTables&) = delete;
    int order() const { return order_; }
    double M1() const { return M1_; }
    double M2() const { return M2_; }
    // The same mass fractions and pair models, and an order up to theirs.
    bool serve(const MixtureState& state, int order) const {
        return order <= order_ && state.M1 == M1_ && state.M2 == M2_ && same_integrals(state.model, model_);
    }

    // Of the assembly (mixture/accurate_assembly.hpp).
    class Levels;
    Levels& levels() const { return *levels_; }
    accurate::TermCache& terms() const { return *terms_; }

private:
    double M1_, M2_;
    int order_;
    CollisionModel model_;
    std::unique_ptr<Levels> levels_;
    std::unique_ptr<accurate::TermCache> terms_;
};

struct DiffusionKind;
struct ViscosityKind;
using DiffusionTables = BracketTables<DiffusionKind>;
using ViscosityTables = BracketTables<ViscosityKind>;

}  // namespace viscora
