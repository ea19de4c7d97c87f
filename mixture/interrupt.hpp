#pragma once
// Stopping a long assembly from the outside.

#include <functional>

namespace viscora {

// Thrown out of an assembly whose interrupt poll asked it to stop.
struct Interrupted {};

// Asked now and then during assembly, on the calling thread; returning true
// abandons the work with Interrupted.
using InterruptPoll = std::function<bool()>;

}  // namespace viscora
