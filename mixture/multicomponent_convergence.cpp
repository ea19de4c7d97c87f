// Converged multicomponent coefficients: every entry of every field a
// component of the one convergence loop (mixture/convergence.hpp).
#include "mixture/multicomponent_convergence.hpp"

#include <algorithm>  // std::max
#include <cmath>      // std::fabs, std::isfinite
#include <cstddef>
#include <limits>
#include <vector>

#include "mixture/constants.hpp"
#include "mixture/convergence.hpp"  // converge

namespace viscora {

namespace {

// Marks a component that has no value, such as a field that was not computed. It is distinct from
// 0, which is a legitimate coefficient.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// Entries that are NaN or infinite are skipped, so an uncomputed field cannot spoil the maximum.
// With no finite entry at all the result is 0.
double largest_finite(const std::vector<double>& v) {
    double m = 0;
    for (double x : v)
        if (std::isfinite(x)) m = std::max(m, std::fabs(x));
    return m;
}

// The coefficients as components, field by field in this order: the three
// K x K matrices, the two K-vectors, lambda, lambda' and eta.
using Matrix = std::vector<double> MulticomponentCoefficients::*;
using Scalar = double MulticomponentCoefficients::*;
// The position in this list is the field number that Components::offset and size take: 0 to 2 must
// stay the K x K matrices and 3 and 4 the K-vectors. The floors below also pick fields by these
// numbers.
constexpr Matrix arrays[] = {&MulticomponentCoefficients::maxwell_stefan, &MulticomponentCoefficients::diffusion_matrix,
                             &MulticomponentCoefficients::multicomponent_diffusion,
                             &MulticomponentCoefficients::thermal_diffusion_ratios,
                             &MulticomponentCoefficients::thermal_diffusion};
// Position 2 must remain the viscosity, because layout.scalar(2) stands for it throughout
// converged_multicomponent.
constexpr Scalar scalars[] = {&MulticomponentCoefficients::thermal_conductivity,
                              &MulticomponentCoefficients::thermal_conductivity_zero_forces,
                              &MulticomponentCoefficients::viscosity};

// The map between the coefficient fields and one flat vector. For K = 3 the matrices start at 0, 9
// and 18, the vectors at 27 and 30, the scalars sit at 33, 34 and 35, and count() is 36.
struct Components {
    std::size_t K;
    std::size_t offset(std::size_t field) const { return field < 3 ? field * K * K : 3 * K * K + (field - 3) * K; }
    std::size_t size(std::size_t field) const { return field < 3 ? K * K : K; }
    // With k = 3, one past the last scalar, this gives the total length, which is how count() uses
    // it.
    std::size_t scalar(std::size_t k) const { return 3 * K * K + 2 * K + k; }
    std::size_t count() const { return scalar(3); }

    // Copies as many entries as each field actually holds, so an empty field leaves its slots NaN
    // while the later fields keep their places. A field must not hold more than size(f) entries,
    // or it would run into the next one.
    std::vector<double> flat(const MulticomponentCoefficients& c) const {
        std::vector<double> out(count(), nan);
        for (std::size_t f = 0; f < 5; ++f)
            for (std::size_t k = 0; k < (c.*arrays[f]).size(); ++k) out[offset(f) + k] = (c.*arrays[f])[k];
        for (std::size_t k = 0; k < 3; ++k) out[scalar(k)] = c.*scalars[k];
        return out;
    }
    // The inverse of flat, except that every field comes back at full size: one that was empty
    // returns filled with whatever its slots hold.
    MulticomponentCoefficients unflat(const std::vector<double>& v, int order) const {
        MulticomponentCoefficients c;
        c.order = order;
        c.K = static_cast<int>(K);
        for (std::size_t f = 0; f < 5; ++f)
            (c.*arrays[f]).assign(v.begin() + static_cast<std::ptrdiff_t>(offset(f)),
                                  v.begin() + static_cast<std::ptrdiff_t>(offset(f) + size(f)));
        for (std::size_t k = 0; k < 3; ++k) c.*scalars[k] = v[scalar(k)];
        return c;
    }
};

}  // namespace

// Sets up the callbacks of the convergence loop over flat vectors and turns the result back into
// fields. The systems come from `source` if one is given, otherwise they are assembled from the
// shared tables. The callbacks capture the locals here by reference, so `problem` must not outlive
// this call.
ConvergedMulticomponent converged_multicomponent(const MixtureState& s, int divided, double rtol,
                                                 int max_order, SharedTables& tables,
                                                 const InterruptPoll& interrupt, int threads, bool viscosity,
                                                 const MulticomponentSource* source) {
    // Chosen once, so that every extension of the diffusion system is built with the same
    // reference species as the part it starts from.
    const int r = reference_species(s);
    const Components layout{s.masses.size()};
    MulticomponentDiffusionSystem diffusion;
    MulticomponentViscositySystem viscous;
    ConvergenceProblem problem;
    problem.components = layout.count();
    // The viscosity, whose system costs the most (K (K - 1) prime sums per
    // entry of a species' own block), usually converges first: its system is
    // then not grown further, as the diffusion system is not once all its
    // fields are within rtol.
    problem.groups = 2;  // 0: the diffusion system's fields, 1: the viscosity
    problem.group.assign(layout.count(), 0);
    problem.group[layout.scalar(2)] = 1;
    problem.extend = [&](int highest, const std::vector<char>& frozen) {
        if (source != nullptr) {
            source->extend(highest, !frozen[0], viscosity && !frozen[1], diffusion, viscous);
            return;
        }
        MulticomponentTables& t = tables.multicomponent(s, highest);
        // An empty A means nothing has been assembled yet, so the first call passes no earlier
        // system. Later calls hand over the smaller system to grow from, and the assignment
        // replaces it only after the call has returned.
        if (!frozen[0])
            diffusion = multicomponent_diffusion_system(s, highest, r, divided, t,
                                                        diffusion.A.empty() ? nullptr : &diffusion, interrupt, threads);
        if (viscosity && !frozen[1])
            viscous = multicomponent_viscosity_system(s, highest, divided, t, viscous.B.empty() ? nullptr : &viscous,
                                                      interrupt, threads);
    };
    // Cuts order n out of the systems already grown, so extend must have reached at least n for
    // each group that is not frozen.
    problem.sample = [&](int n, const std::vector<char>& frozen) {
        const bool viscous_read = viscosity && !frozen[1];
        // With the diffusion fields frozen, its system may be smaller than order n and is not
        // read. Only the viscosity slot is filled and the others stay NaN.
        if (frozen[0]) {
            std::vector<double> out(layout.count(), nan);
            out[layout.scalar(2)] = multicomponent_viscosity(s, leading_block(viscous, n), BOLTZMANN_SI);
            return out;
        }
        const MulticomponentDiffusionSystem d = leading_block(diffusion, n);
        if (!viscous_read) return layout.flat(multicomponent_coefficients(s, d, nullptr, BOLTZMANN_SI));
        const MulticomponentViscositySystem v = leading_block(viscous, n);
        return layout.flat(multicomponent_coefficients(s, d, &v, BOLTZMANN_SI));
    };
    problem.scales = [&](const std::vector<double>&) { return std::vector<double>(layout.count(), 0.0); };
    // Thermal diffusion of species i is measured against 1e-12 of its
    // natural scale x_i (1 - x_i) (it vanishes for identical species), the
    // matrices against 1e-12 of their largest entry, the Maxwell-Stefan
    // diffusivities and the scalars against their own values.
    problem.floors = [&](const std::vector<double>& top, const std::vector<double>&) {
        std::vector<double> out(layout.count(), 0.0);
        const auto largest = [&](std::size_t f) {
            return largest_finite(std::vector<double>(top.begin() + static_cast<std::ptrdiff_t>(layout.offset(f)),
                                                      top.begin() + static_cast<std::ptrdiff_t>(layout.offset(f) +
                                                                                                layout.size(f))));
        };
        // The 1e-12 is already in fick and ch but not in ms, which is a plain diffusivity that
        // enters the thermal diffusion floor below, where the factor is applied.
        const double fick = 1e-12 * largest(1), ch = 1e-12 * largest(2), ms = largest(0);
        for (std::size_t k = 0; k < layout.size(1); ++k) {
            out[layout.offset(1) + k] = fick;
            out[layout.offset(2) + k] = ch;
        }
        for (std::size_t i = 0; i < layout.K; ++i) {
            // For example, x_i = 0.5 gives 0.25 and so a floor of 2.5e-13 for the ratio. A pure or
            // absent species gives 0.
            const double natural = s.mole_fracs[i] * (1 - s.mole_fracs[i]);
            out[layout.offset(3) + i] = 1e-12 * natural;
            // The factor n m_i D, a partial-density-like mass times a diffusivity, brings the
            // dimensionless ratio to the units of a thermal diffusion coefficient, kg/(m s).
            out[layout.offset(4) + i] = 1e-12 * natural * s.n * s.masses[i] * ms;
        }
        return out;
    };
    if (source != nullptr) {
        problem.carried = [&](int n, const std::vector<char>& frozen) {
            std::vector<double> out = layout.flat(source->entry_errors(n, !frozen[0], viscosity && !frozen[1]));
            // Slots that flat left NaN, those of fields the source gave no errors for, count as
            // carrying none. A NaN would otherwise spread through any sum it entered.
            for (double& e : out)
                if (!std::isfinite(e)) e = 0;
            return out;
        };
        problem.ladder = source->ladder;
        problem.keep_best = true;
    }
    problem.wanted.assign(layout.count(), 1);
    // The slot stays in the layout even when no viscosity is asked for, so the offsets are the
    // same in both cases.
    problem.wanted[layout.scalar(2)] = viscosity ? 1 : 0;
    problem.vanishes.assign(layout.count(), 0);
    const ConvergedComponents c = converge(problem, rtol, max_order, interrupt, threads);
    ConvergedMulticomponent out;
    out.value = layout.unflat(c.values, c.order);
    // The errors take the same shape as the values, so each entry's error is found at the same
    // field and index.
    out.errors = layout.unflat(c.errors, c.order);
    out.met = c.met;
    out.reached = c.reached;
    return out;
}

}  // namespace viscora
