#pragma once
// The exact weights of the accurate tables, kept for the process.

#include <memory>

#include "mixture/models.hpp"

namespace viscora {

// The exact weights (accurate::ExactWeights or accurate::ViscosityWeights)
// of order N for a model's exact pair integrals, computed on first use and
// kept: the last few orders and models asked for, so that the calls of one
// order (the states of a sweep called one by one, the assemblies of a
// convergence run) compute them once. They are O(N) rationals, about a
// megabyte at N = 400; at N = 100 they took 1.5 ms, serial, of a 60 ms
// call on 15 threads. Safe to call from several threads.
template <class Weights>
std::shared_ptr<const Weights> kept_weights(const CollisionModel& model, int N);

// In a forked child: the keepers start empty (the parent's lock may have
// been held by a thread that did not come along).
void kept_weights_after_fork();

}  // namespace viscora
