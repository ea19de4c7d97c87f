#pragma once
// The transport coefficients of a mixture from its diffusion system.
//
// The diffusion problem is A d = delta, delta zero but for delta_0. The
// thermal problem takes the same matrix with alpha, zero but for
//   alpha_1 = -(5/2) x1 M1^(-1/2) delta_0,  alpha_-1 = -(5/2) x2 M2^(-1/2) delta_0,
// and both are solved with one factorisation of A. With v = (2 k_B T / m0)^(1/2):
//   D12 = 1/2 x1 x2 v d_0,  D_T = 1/2 x1 x2 v a_0,  k_T = a_0 / d_0,  alpha_T = k_T / (x1 x2).
// The thermal conductivity at zero diffusion flux,
//   lambda = lambda' - 1/2 k_B n v a_0^2 / d_0,
//   lambda' = -(5/4) k_B n v (x1 M1^(-1/2) a_1 + x2 M2^(-1/2) a_-1),
// equals lambda' of the solution of the system without row and column 0 (the
// Schur complement of a_00 turns the correction into that smaller solve).
// That solve is used: it involves no cancellation between lambda' and the
// correction.
//
// Signs: with no flux, grad x1 = -k_T grad ln T, so k_T > 0 sends species 1
// to the cold side.
//
// k_B is the one the state was built with (MixtureState::boltzmann), so that
// the density and the coefficients cannot take different values of it.

#include "mixture/fields.hpp"
#include "mixture/state.hpp"
#include "mixture/system.hpp"
#include "mixture/viscosity_system.hpp"

namespace viscora {

struct TransportCoefficients {
    int order;
    double D12;                   // m^2/s
    double D_T;                   // m^2/s, the thermal diffusion coefficient
    double k_T;                   // the thermal diffusion ratio
    double alpha_T;               // the thermal diffusion factor
    double thermal_conductivity;  // W/(m K)
};

// The shear viscosity eta = 1/2 k_B T n (x1 b_1 + x2 b_-1) in Pa s, B b = beta
// the viscosity system (order >= 1).
double viscosity(const MixtureState& state, const ViscositySystem& system);

// D12 from the system of `state`, of order >= 0.
// A system whose rows vanish with x_s (x_s = 0) must come divided
// (DiffusionSystem::divided_species); the result is then the limit x_s -> 0.
// Raises std::runtime_error for a singular system.
double diffusion_coefficient(const MixtureState& state, const DiffusionSystem& system);

// The species whose rows the solvers divide by its mole fraction: one below
// 2^-64 (0 included), whose entries would otherwise be lost to underflow and
// to the pivoting; 0 for none. In exact arithmetic dividing rows changes no
// solution.
int divided_species(const MixtureState& state);

// Refuses an order below 1 for the thermal coefficients with
// std::invalid_argument.
void check_transport_order(int order);

// Every coefficient of the diffusion system, for order >= 1
// (check_transport_order); at x_s = 0 the limits: k_T = D_T = 0, alpha_T and
// lambda finite.
TransportCoefficients transport_coefficients(const MixtureState& state, const DiffusionSystem& system);

// The fields of `wanted` read from the systems they need (field_table), each
// by its reading: D12 alone by one solve, any thermal field by the thermal
// reading, which gives every field of the diffusion system; the result holds
// every field its readings gave. A system not needed may be null.
FieldValues read_fields(const MixtureState& state, FieldSet wanted, const DiffusionSystem* diffusion,
                        const ViscositySystem* viscosity);

// Whether one of the fields of `wanted` is solved from `system`, or read by
// `reading`.
bool needs(FieldSet wanted, SystemKind system);
bool needs(FieldSet wanted, Reading reading);

}  // namespace viscora
