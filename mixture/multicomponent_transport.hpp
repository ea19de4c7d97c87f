#pragma once
// The transport coefficients of a K-species mixture from its systems.
//
// Frames and signs. Diffusion velocities V_i are relative to the
// mass-average velocity (sum_i y_i V_i = 0, y_i = x_i m_i / mbar the mass
// fractions); the forces are d_i = grad x_i + (x_i - y_i) grad ln p - ...,
// sum_i d_i = 0. Then
//   d_i + k_Ti grad ln T = sum_j (x_i x_j / Dms_ij) (V_j - V_i)   (Maxwell-Stefan)
//   V = -Dt (d + k_T grad ln T)                                     (Fick, Dt y = 0)
//   q - (5/2) k_B T sum_i n_i V_i = -lambda' grad T - p sum_j DtT_j d_j
// with DtT = Dt k_T; k_Ti > 0 sends species i to the cold side.
//
// Route. The unknowns split into block 0 (the K - 1 order-0 unknowns) and
// block 1 (every unknown of order >= 1). One factorisation of A11 solves
// for the columns of A10 and the thermal right-hand side alpha_1 (the
// thermal problem at zero diffusion fluxes, a). Then
//   S = A00 - A01 A11^-1 A10 (SPD), Gamma = S^-1,
//   L = S extended by zero row and column sums to K x K,
//   Dms_ij = -(3 k_B T / (2 n m0)) x_i x_j / L_ij,
//   k_Ti = -(A01 a)_i / delta0 (i != r), k_Tr = -sum of the others,
//   lambda = -(5/4) k_B n v0 sum_i x_i M_i^(-1/2) a_(i,1),  v0 = (2 k_B T / m0)^(1/2),
//   Dt = (3 k_B T / (2 n m0)) P Gamma P^T,  P = I - 1 y^T (Gamma padded with 0 at r),
//   D^T_i = n x_i m_i DtT_i (the mass-flux form, kg/(m s)),
//   D_ij = (x_i mbar / m_j)(Dt_ii - Dt_ij) (Curtiss-Hirschfelder, D_ii = 0),
//   lambda' = lambda + n k_B k_T^T Dt k_T.
// No large numbers are subtracted: the correction of lambda is its own solve.
//
// A divided species s (x_s -> 0): its coefficients are the limits. Dms_sj
// comes from the divided row of S and stays finite; k_Ts = x_s f_s with f_s
// its thermal diffusion factor; Dt_ss = D_s / x_s diverges (+inf at x_s = 0,
// D_s = (sum_j x_j / Dms_sj)^-1 the trace's own coefficient), while every
// other entry of Dt, the Curtiss-Hirschfelder D_sj -> (mbar / m_j) D_s and the
// thermal fields stay finite.

#include <vector>

#include "mixture/state.hpp"
#include "mixture/multicomponent_system.hpp"

namespace viscora {

struct MulticomponentCoefficients {
    int order = 0;
    int K = 0;
    // K x K, row-major.
    std::vector<double> maxwell_stefan;            // m^2/s, symmetric, NaN on the diagonal
    std::vector<double> diffusion_matrix;          // m^2/s, symmetric, Dt y = 0
    std::vector<double> multicomponent_diffusion;  // m^2/s, D_ii = 0
    // Order >= 1 only (empty, and NaN scalars, at order 0).
    std::vector<double> thermal_diffusion_ratios;  // K, summing to 0
    std::vector<double> thermal_diffusion;         // kg/(m s), K, summing to 0
    double thermal_conductivity = 0;               // W/(m K), at zero diffusion fluxes
    double thermal_conductivity_zero_forces = 0;   // W/(m K), at zero diffusion forces
    double viscosity = 0;                          // Pa s
};

// Every coefficient of the diffusion system (of order >= 0; the thermal
// fields need order >= 1) and of the viscosity system when given (else the
// viscosity is NaN). Raises std::runtime_error for a singular system or a
// result outside the double range.
MulticomponentCoefficients multicomponent_coefficients(const MixtureState& state,
                                                       const MulticomponentDiffusionSystem& diffusion,
                                                       const MulticomponentViscositySystem* viscosity,
                                                       double boltzmann);

// eta = (1/2) k_B T n sum_i x_i b_(i,1), B b = beta.
double multicomponent_viscosity(const MixtureState& state, const MulticomponentViscositySystem& system,
                                double boltzmann);

}  // namespace viscora
