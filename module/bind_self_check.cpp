// Binding of the self-check.
#include "module/pybind.hpp"
// (the project header comes first)
#include "mixture/self_check.hpp"

void register_self_check(py::module_& m) {
    m.def("cpp_tests", &viscora::self_check,
          "Runs the built-in self-check of the arithmetic and of a sample mixture: 0 when every check passes, "
          "otherwise the code of the first failed check (1-12 and 16-26 the arithmetic, 27-30 the mixture).");
}
