#pragma once
// What a solver's second argument names: the rigid-sphere diameters as a
// matrix (as always), or one of the model objects of module/bind_models.cpp.

#include "module/pybind.hpp"
// (the project header comes first)
#include <string>
#include <vector>

#include "mixture/models.hpp"

struct Interaction {
    // K x K: the diameters, or the model's reference diameters, by pair.
    std::vector<std::vector<double>> diameters;
    // The model of the K x K pairs (rigid spheres for plain diameters).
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
