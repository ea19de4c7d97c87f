#pragma once
// The ConvergenceWarning of a converged call, once for all its states.

#include "module/pybind.hpp"
// (the project header comes first)
#include <algorithm>  // std::max
#include <cstddef>
#include <sstream>

#include "mixture/solve.hpp"

// Warns, at the caller's line, unless every state met rtol. A run that ended
// below max_order ended because more orders would not lower its error (the
// rounding that the coefficients' cancellation amplifies, or the entries'
// own errors, keep it above rtol): the text says which of the two stops it
// was, so that raising max_order is not suggested where it cannot help.
template <class Solutions>
void warn_unconverged(const char* what, const viscora::Convergence& c, const Solutions& solutions) {
    std::size_t missed = 0;
    double reached = 0;
    int highest = 0;
    for (const auto& s : solutions)
        if (s.accuracy && !s.accuracy->met) {
            ++missed;
            reached = std::max(reached, s.accuracy->reached);
            highest = std::max(highest, s.order);
        }
    if (missed == 0) return;
    std::ostringstream text;
    text << what << ": rtol = " << c.rtol << " not met";
    if (highest < c.max_order)
        text << ": orders above " << highest
             << " would not lower the error, which rounding or the entries' own errors keep above it";
    else
        text << " with orders up to " << c.max_order;
    if (solutions.size() > 1) text << " for " << missed << " of " << solutions.size() << " states";
    text << "; the estimate returned has a relative error of up to " << reached;
    const py::object warning = py::module_::import("Viscora").attr("ConvergenceWarning");
    if (PyErr_WarnEx(warning.ptr(), text.str().c_str(), 2) != 0) throw py::error_already_set();
}
