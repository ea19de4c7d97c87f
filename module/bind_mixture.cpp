// Binding of the mixture class. The interpreter lock is released while the
// native code runs; construction polls for signals so that Ctrl-C stops it.
#include "module/pybind.hpp"
// (the project header comes first)
#include <memory>
#include <utility>
#include <vector>

#include "mixture/viscora.hpp"
#include "module/unlocked.hpp"

using viscora::Viscora;

namespace {

std::unique_ptr<Viscora> construct(std::vector<double> masses, std::vector<std::vector<double>> diameters,
                                   std::vector<double> mole_fractions, double temperature, double pressure,
                                   int order) {
    return call_unlocked_interruptibly([&](const viscora::InterruptPoll& poll) {
        return std::make_unique<Viscora>(std::move(masses), std::move(diameters), std::move(mole_fractions),
                                         temperature, pressure, order, poll);
    });
}

}  // namespace

void register_mixture(py::module_& m) {
    using unlocked = py::call_guard<py::gil_scoped_release>;
    py::class_<Viscora>(m, "cpp_Viscora")
        .def(py::init(&construct))
        .def_property_readonly("A_matrix", &Viscora::get_A_matrix)
        .def_property_readonly("delta_vector", &Viscora::get_delta_vector)
        .def("A", &Viscora::A, unlocked())
        .def("A_prime", &Viscora::A_prime, unlocked())
        .def("A_trippleprime", &Viscora::A_trippleprime, unlocked())
        .def("H_ij", &Viscora::H_ij, unlocked())
        .def("H_i", &Viscora::H_i, unlocked())
        .def("H_simple", &Viscora::H_simple, unlocked());
}
