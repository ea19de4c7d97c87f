#pragma once
// The states of a sweep: mole fractions of shape (..., K), temperatures and
// pressures, broadcast together as numpy broadcasts them.
#include "module/pybind.hpp"
// (the project header comes first)
#include <pybind11/numpy.h>

#include <cstddef>
#include <string>

// Whether `value` is or holds a bool, a complex number, a string, a date or a
// masked element: numpy's conversion to float64 would take True as 1, drop an
// imaginary part, parse "300", count days since 1970 and compute the masked
// value, each a mistake rather than a value.
inline bool holds_non_real(const py::handle& value, int depth = 0) {
    if (PyBool_Check(value.ptr()) || PyComplex_Check(value.ptr()) || PyUnicode_Check(value.ptr()) ||
        PyBytes_Check(value.ptr()))
        return true;
    const py::module_ np = py::module_::import("numpy");
    for (const char* type : {"bool_", "complexfloating", "datetime64", "timedelta64"})
        if (py::isinstance(value, np.attr(type))) return true;
    if (py::isinstance(value, np.attr("ndarray"))) {
        if (np.attr("ma").attr("is_masked")(value).cast<bool>()) return true;
        const std::string kind = value.attr("dtype").attr("kind").cast<std::string>();
        if (kind.find_first_of("bcUSVmM") != std::string::npos) return true;
        if (kind != "O") return false;
        for (const py::handle item : value.attr("flat"))
            if (holds_non_real(item, depth + 1)) return true;
        return false;
    }
    // Nested lists and tuples, as deep as an array of states goes.
    if ((PyList_Check(value.ptr()) || PyTuple_Check(value.ptr())) && depth < 32)
        for (const py::handle item : value)
            if (holds_non_real(item, depth + 1)) return true;
    return false;
}

// A TypeError naming the argument for a value that is not numbers (or arrays of them).
inline void require_real(const py::handle& value, const char* name) {
    if (holds_non_real(value))
        throw py::type_error(std::string(name) + ": takes real numbers (or arrays of them), got " +
                             py::repr(value).cast<std::string>().substr(0, 200));
}

// `value` as a float64 array, or a TypeError naming the argument.
inline py::array_t<double> float_array(const py::handle& value, const char* name) {
    require_real(value, name);
    try {
        return py::module_::import("numpy").attr("asarray")(value, "float64");
    } catch (py::error_already_set&) {
        throw py::type_error(std::string(name) + ": takes numbers or an array of them, got " +
                             py::repr(value).cast<std::string>().substr(0, 200));
    }
}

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
