#pragma once
// The diffusion and viscosity systems of a mixture of K >= 2 species in the
// accurate precision: every entry the exact value of its formula on the
// state's doubles (and the exact SI k_B and pi), rounded once. Each pair
// (i, k) collides by its own model (MixtureState::model): its bracket
// sums are those of the binary mixture of i and k under that model, its
// scale sigma_ik^2 replaced as in the binary (mixture/models.hpp).
//
// Diffusion basis, species-resolved: S^(p)_{3/2}(c_i^2) c_i on species i for
// p >= 1, and at order 0 w_i = (m_i / m0)^(1/2) c_i. The total momentum
// sum_i w_i is a collision invariant, so the order-0 function of one
// reference species r is dropped (its coefficient is a gauge, 0). Layout:
// species-major, (i, 0 .. N), the reference species (r, 1 .. N), size
// K (N + 1) - 1. With a, b >= 1, i != k, every entry is a sum of pair
// integrals of the binary tables of the pair (i, k) (species 1 = i):
//
//   (i, a), (i, b)   sum_{k != i} x_i x_k H_i^(ik)(a, b) + x_i^2 H_simple^(i)(a, b)
//   (i, a), (k, b)   x_i x_k H_ij^(ik)(a, b)
//   (i, 0), (i, 0)   M_i sum_{k != i} x_i x_k H_i^(ik)(0, 0)
//   (i, 0), (i, b)   M_i^(1/2) sum_{k != i} x_i x_k H_i^(ik)(b, 0)
//   (i, 0), (k, b)   -M_k^(1/2) x_i x_k H_i^(ki)(0, b)
//   (i, 0), (j, 0)   -M_i x_i x_j H_i^(ij)(0, 0)              (i < j)
//
// with M_i = m_i / m0 the mixture's mass fraction, m0 = sum_k m_k, while the
// integrals read the pair's own M_i^(ik) = m_i / (m_i + m_k) and reduced mass.
// The right-hand side of a force d with sum_i d_i = 0 is delta0 d_i at (i, 0),
// delta0 = (3 / (2 n)) (2 k_B T / m0)^(1/2). For K = 2 and r = 1 (the second
// species) the table is the binary's entry for entry, bit for bit.
//
// Viscosity basis S^(p-1)_{5/2}(c_i^2) c_i°c_i, p = 1 .. N, at i N + p - 1:
//
//   (i, a), (i, b)   x_i^2 Z_i pure(a, b) + sum_{k != i} x_i x_k Z_ik prime^(ik)(a, b)
//   (i, a), (k, b)   x_i x_k Z_ik (M_i^(ik))^b (M_k^(ik))^a cross(a, b)
//   beta_(i, 1)      (5 / n) x_i
//
// (coefficients/viscosity_sums.hpp; Z_ik of the pair's reduced mass).
//
// A species s below 2^-64 in mole fraction has its rows divided by x_s
// (`divided`), which at x_s = 0 is the limit of infinite dilution; the
// reference species is never one (it is the most abundant).

#include <memory>
#include <mutex>  // std::once_flag
#include <vector>

#include "mixture/interrupt.hpp"
#include "mixture/state.hpp"

namespace viscora {

// The most unknowns of a diffusion system, K (N + 1) - 1 (its dense matrix
// then takes 128 MiB), and the largest order it allows for K species.
inline constexpr int multicomponent_max_unknowns = 4096;
int multicomponent_max_order(int species);

// The unknowns (species, order) of the diffusion system and their rows.
struct MulticomponentLayout {
    int K, N, r;
    int size() const { return K * (N + 1) - 1; }
    // Row of (i, p); (r, 0) has none.
    int index(int i, int p) const { return i * (N + 1) + p - (i > r || (i == r && p > 0) ? 1 : 0); }
    int species_of(int row) const;
    int order_of(int row) const;
};

struct MulticomponentDiffusionSystem {
    MulticomponentLayout layout{0, 0, 0};
    int divided = -1;  // the species whose rows are divided by its mole fraction; -1: none
    std::vector<std::vector<double>> A;
    double delta0 = 0;  // (3 / (2 n)) (2 k_B T / m0)^(1/2), rounded once
    int order() const { return layout.N; }
};

struct MulticomponentViscositySystem {
    int K = 0, N = 0;
    int divided = -1;  // as for diffusion, right-hand side included
    std::vector<std::vector<double>> B;  // K N square, (i, p) at i N + p - 1
    std::vector<double> beta;
    int order() const { return N; }
};

// The bracket tables of every unordered pair of the given masses and model,
// orders up to `order`: K (K - 1) / 2 sets of the binary tables
// (mixture/bracket_tables.hpp), each of its pair's two masses and three pair
// models, pairs of the same models sharing one set of mass-free weights,
// each with its precision levels and the kept M R of its terms.
// Independent of mole fractions, temperature, pressure, diameters, T_ref and
// force constants; shared by the states of a sweep, also between threads
// (what is built on first use is built once).
class MulticomponentTables {
public:
    MulticomponentTables(const std::vector<double>& masses, int order, const CollisionModel& model = {});
    ~MulticomponentTables();
    MulticomponentTables(const MulticomponentTables&) = delete;
    MulticomponentTables& operator=(const MulticomponentTables&) = delete;
    int order() const { return order_; }
    const std::vector<double>& masses() const { return masses_; }
    const CollisionModel& model() const { return model_; }

    class Diffusion;
    class Viscosity;
    Diffusion& diffusion();
    Viscosity& viscosity();

private:
    std::vector<double> masses_;
    int order_;
    CollisionModel model_;
    std::once_flag diffusion_once_, viscosity_once_;
    std::unique_ptr<Diffusion> diffusion_;
    std::unique_ptr<Viscosity> viscosity_;
};

// The diffusion system of order N (0 .. multicomponent_max_order(K)) with reference
// species `reference` and the rows of `divided` (or -1) divided. With
// `previous` (a system of the same state, reference and division, of a lower
// order), its entries are taken over and only the new ones computed. Entries
// are computed on `threads` threads (0: as the work needs); the result does
// not depend on the count. Raises std::invalid_argument for tables of other
// masses or a lower order, std::runtime_error for an entry that no
// precision level rounds.
MulticomponentDiffusionSystem multicomponent_diffusion_system(const MixtureState& state, int order,
                                                              int reference, int divided,
                                                              MulticomponentTables& tables,
                                                              const MulticomponentDiffusionSystem* previous = nullptr,
                                                              const InterruptPoll& interrupt = {}, int threads = 0);

// The viscosity system of order N (1 .. multicomponent_max_order(K)), as above.
MulticomponentViscositySystem multicomponent_viscosity_system(const MixtureState& state, int order,
                                                              int divided, MulticomponentTables& tables,
                                                              const MulticomponentViscositySystem* previous = nullptr,
                                                              const InterruptPoll& interrupt = {}, int threads = 0);

// The unknowns of orders <= n of every species: the system of order n.
MulticomponentDiffusionSystem leading_block(const MulticomponentDiffusionSystem& system, int order);
MulticomponentViscositySystem leading_block(const MulticomponentViscositySystem& system, int order);

}  // namespace viscora
