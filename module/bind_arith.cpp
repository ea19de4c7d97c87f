// Bindings of the exact arithmetic: ipow, Product and Fac.
#include "module/pybind.hpp"
// (the project header comes first)
#include "arith/products.hpp"

using viscora::Fac;
using viscora::Product;

void register_ipow(py::module_& m) { m.def("ipow", &viscora::ipow); }

void register_product(py::module_& m) {
    // Overloads are tried in this order: int, then float, then Fac.
    py::class_<Product>(m, "Product")
        .def(py::init<int>())
        .def(py::init<double>())
        .def(py::init<Fac>())
        .def("eval", &Product::eval);
}

void register_fac(py::module_& m) {
    py::class_<Fac>(m, "Fac").def(py::init<int>()).def("eval", &Fac::eval);
}
