#pragma once
// The one pybind11 header of the project, included first by every binding
// file: the STL casters must be visible in every translation unit that
// converts a vector, or the conversions would differ between them.

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

namespace py = pybind11;

void register_self_check(py::module_& m);
void declare_arith_types(py::module_& m);
void register_ipow(py::module_& m);
void register_product(py::module_& m);
void register_fac(py::module_& m);
void register_mixture(py::module_& m);
void register_models(py::module_& m);
void register_solvers(py::module_& m);
void register_runtime(py::module_& m);
void register_multicomponent(py::module_& m);
