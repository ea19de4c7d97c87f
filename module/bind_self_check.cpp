// Binding of the self-check.
#include "module/pybind.hpp"
// (the project header comes first)
#include "module/self_check.hpp"

void register_self_check(py::module_& m) { m.def("cpp_tests", &viscora::self_check); }
