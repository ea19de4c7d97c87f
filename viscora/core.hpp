#pragma once
// The C++ interface of Viscora in one include: the exact factorial arithmetic,
// the bracket coefficients, the molecular models, the mixture state, the
// diffusion and viscosity systems in both precisions, the transport
// coefficients solved from them, their converged values with stated errors,
// and the design's mixture class.
//
// It brings no OpenMP or MPFR header: the library uses both inside and links
// them, and a program that includes this needs neither on its include path.

#include "arith/products.hpp"             // Fac, Product, Frac, ipow
#include "coefficients/coefficients.hpp"  // A, A_prime, A_trippleprime
#include "mixture/constants.hpp"          // BOLTZMANN, BOLTZMANN_SI
#include "mixture/convergence.hpp"        // converged_fields, ConvergedFields, SharedTables
#include "mixture/fields.hpp"             // Field, FieldValues, field_table
#include "mixture/interrupt.hpp"          // InterruptPoll, Interrupted
#include "mixture/solve.hpp"              // solve, sweep, multicomponent_solve, Request: the one solve path
#include "mixture/models.hpp"             // CollisionModel, PairModel: the molecular models
#include "mixture/state.hpp"              // MixtureState, solver_state, multicomponent_state, mixture_state
#include "mixture/system.hpp"             // DiffusionSystem, design_matrix, accurate_system
#include "mixture/transport.hpp"          // TransportCoefficients, diffusion_coefficient, viscosity
#include "mixture/viscora.hpp"            // the design's class Viscora
#include "mixture/viscosity_system.hpp"   // ViscositySystem, viscosity_system
