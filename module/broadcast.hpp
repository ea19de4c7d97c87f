#pragma once
// The states of a sweep: mole fractions of shape (..., K), temperatures and
// pressures, broadcast together as numpy broadcasts them.
#include "module/pybind.hpp"
// (the project header comes first)
#include <pybind11/numpy.h>

#include <cstddef>
#include <string>

struct BroadcastStates {
    py::tuple shape;               // the states' broadcast shape
    py::array_t<double> x, T, p;   // flat and contiguous: K mole fractions per state, then one T and one p
    std::size_t count = 0;         // the states
};

// `row_error` opens the ValueError of a last axis of other than K entries
// (the shape follows it).
inline BroadcastStates broadcast_states(const py::array_t<double>& x, const py::array_t<double>& Ts,
                                        const py::array_t<double>& ps, std::size_t K, const std::string& row_error) {
    const py::module_ np = py::module_::import("numpy");
    const auto shape_of = [](const py::array_t<double>& a) { return py::str(a.attr("shape")).cast<std::string>(); };
    if (x.ndim() < 1 || static_cast<std::size_t>(x.shape(x.ndim() - 1)) != K)
        throw py::value_error(row_error + ", got shape " + shape_of(x));
    BroadcastStates out;
    try {
        out.shape = np.attr("broadcast_shapes")(x.attr("shape")[py::slice(0, -1, 1)], Ts.attr("shape"), ps.attr("shape"));
    } catch (py::error_already_set&) {
        throw py::value_error("mole_fractions, temperature, pressure: shapes " + shape_of(x) + ", " + shape_of(Ts) +
                              " and " + shape_of(ps) + " do not broadcast together");
    }
    const auto flat = [&](const py::object& a, const py::object& to) {
        return py::array_t<double>(np.attr("ascontiguousarray")(np.attr("broadcast_to")(a, to)).attr("ravel")());
    };
    out.x = flat(x, out.shape + py::make_tuple(K));
    out.T = flat(Ts, out.shape);
    out.p = flat(ps, out.shape);
    out.count = static_cast<std::size_t>(out.T.size());
    return out;
}
