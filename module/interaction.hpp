#pragma once
// What a solver's second argument names: the rigid-sphere diameters as a
// matrix (as always), or one of the model objects of module/bind_models.cpp.

#include "module/pybind.hpp"
// (the project header comes first)
#include <memory>
#include <string>
#include <vector>

#include "mixture/models.hpp"

struct Interaction {
    // K x K: the diameters, or the model's reference diameters, by pair.
    std::vector<std::vector<double>> diameters;
    // K x K, by pair (1/2 and 1 for rigid spheres).
    std::vector<std::vector<double>> omega, alpha;
    // K x K force constants of an inverse power law (empty otherwise), and its exponent.
    std::vector<std::vector<double>> force;
    double nu = 0.0;
    // K x K pair potentials of a potential model (empty otherwise).
    std::vector<std::vector<std::shared_ptr<const viscora::PairPotential>>> potentials;
    // The binary model (pairs from the matrices above when K = 2).
    viscora::CollisionModel model;
    std::string name;  // the model's class, "RigidSpheres" for plain diameters
};

// A TypeError naming `diameters` for anything that is neither, a ValueError
// for a model of other than `species` species (plain diameters are checked
// by the state).
Interaction interaction_of(const py::handle& argument, int species = 2);

// Refuses a model object other than RigidSpheres in the design precision
// (ValueError naming the argument).
void require_rigid_spheres(const Interaction& interaction);
