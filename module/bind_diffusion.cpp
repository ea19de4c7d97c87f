// Binding of the diffusion system and of the binary diffusion coefficient
// solved from it. The interpreter lock is released while the system is
// assembled, and the assembly polls for signals so that Ctrl-C stops it.
#include "module/pybind.hpp"
// (the project header comes first)
#include <pybind11/numpy.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "mixture/constants.hpp"
#include "mixture/system.hpp"
#include "module/unlocked.hpp"

using viscora::DiffusionSystem;

namespace {

enum class Precision { accurate, design };

// The match is exact and case-sensitive: 'Design' raises ValueError.
Precision precision_of(const std::string& name) {
    if (name == "accurate") return Precision::accurate;
    if (name == "design") return Precision::design;
    throw py::value_error("precision must be one of 'accurate', 'design'; got '" + name + "'");
}

// The system of one state in the chosen precision.
struct Assembled {
    // The state travels with the system because diffusion_coefficient still needs its mole
    // fractions, temperature and mass after the solve. N is the order, and the system has 2N+1
    // unknowns.
    viscora::MixtureState state;
    int N;
    DiffusionSystem system;
};

Assembled assemble(std::vector<double> masses, std::vector<std::vector<double>> diameters,
                   std::vector<double> mole_fractions, double temperature, double pressure, int order,
                   const std::string& precision) {
    // The name is resolved first, so a misspelt precision is refused before any assembly starts.
    const Precision mode = precision_of(precision);
    // The lambda works on C++ vectors and numbers alone and must stay that way, because no Python
    // object may be touched while the interpreter lock is released. It moves the captured vectors
    // away, so it can run only once.
    return call_unlocked_interruptibly([&](const viscora::InterruptPoll& poll) {
        // The order is checked before anything is sized by it.
        viscora::check_order(order);
        Assembled a{viscora::mixture_state(std::move(masses), std::move(diameters), std::move(mole_fractions),
                                           temperature, pressure),
                    order,
                    {}};
        // The design branch computes matrix and right-hand side separately, the powers being
        // prepared once for the matrix; the accurate branch gets both from one call. The poll goes
        // into the matrix assembly in either case.
        if (mode == Precision::design) {
            const viscora::DesignPowers powers(a.state, order);
            a.system = {viscora::design_matrix(a.state, powers, order, poll), viscora::design_delta(a.state, order)};
        } else {
            a.system = viscora::accurate_system(a.state, order, poll);
        }
        return a;
    });
}

// The size is taken from the number of rows alone, so the input must be square: a shorter row
// would be read past its end. An empty input gives a 0 x 0 array.
py::array_t<double> matrix_array(const std::vector<std::vector<double>>& rows) {
    const auto size = static_cast<py::ssize_t>(rows.size());
    py::array_t<double> out({size, size});
    // The view checks dimension and writability once, here; the element accesses in the loop are
    // unchecked.
    auto view = out.mutable_unchecked<2>();
    for (py::ssize_t i = 0; i < size; ++i)
        for (py::ssize_t j = 0; j < size; ++j)
            view(i, j) = rows[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)];
    return out;
}

py::array_t<double> vector_array(const std::vector<double>& values) {
    py::array_t<double> out(static_cast<py::ssize_t>(values.size()));
    auto view = out.mutable_unchecked<1>();
    for (py::ssize_t i = 0; i < view.shape(0); ++i) view(i) = values[static_cast<std::size_t>(i)];
    return out;
}

py::tuple diffusion_system(std::vector<double> masses, std::vector<std::vector<double>> diameters,
                           std::vector<double> mole_fractions, double temperature, double pressure, int order,
                           const std::string& precision) {
    // The arrays are made after assemble has returned and the lock is held again, since creating
    // numpy arrays is Python work.
    const Assembled a = assemble(std::move(masses), std::move(diameters), std::move(mole_fractions), temperature,
                                 pressure, order, precision);
    return py::make_tuple(matrix_array(a.system.A_matrix), vector_array(a.system.delta_vector));
}

// D12 = 1/2 x1 x2 sqrt(2 k_B T / m0) d_0, with A d = delta solved by LAPACK
// through numpy and d_0 the middle unknown.
double diffusion_coefficient(std::vector<double> masses, std::vector<std::vector<double>> diameters,
                             std::vector<double> mole_fractions, double temperature, double pressure, int order,
                             const std::string& precision) {
    const Assembled a = assemble(std::move(masses), std::move(diameters), std::move(mole_fractions), temperature,
                                 pressure, order, precision);
    // numpy raises LinAlgError for a singular matrix, and that exception passes on to the caller.
    const py::object solve = py::module_::import("numpy.linalg").attr("solve");
    // forcecast and c_style make the result a contiguous array of doubles whatever solve returns,
    // so the element can be read as a double below.
    const auto d = py::array_t<double, py::array::c_style | py::array::forcecast>::ensure(
        solve(matrix_array(a.system.A_matrix), vector_array(a.system.delta_vector)));
    if (!d) throw py::error_already_set();
    // The unknowns run from p = -N to N and p sits at index p + N, so d_0 is at index N: for N = 2
    // there are 5 unknowns and d_0 is d[2].
    const double d0 = d.at(static_cast<py::ssize_t>(a.N));
    return 0.5 * a.state.x1 * a.state.x2 * std::sqrt(2 * viscora::BOLTZMANN * a.state.T / a.state.m0) * d0;
}

constexpr const char* system_doc = R"(The diffusion system of Sonine order N = order as numpy float64 arrays (A, delta),
of shapes (2N+1, 2N+1) and (2N+1,); inputs in SI units, as for cpp_Viscora.

precision="design" gives exactly cpp_Viscora's A_matrix and delta_vector.
precision="accurate" gives every entry as the exact value of its formula,
taken on the same input and derived doubles and stored constants, rounded
once to double; it needs positive masses, temperature and pressure.)";

constexpr const char* coefficient_doc = R"(The binary diffusion coefficient D12 in m^2/s of Sonine order N = order:
1/2 x1 x2 sqrt(2 k_B T / m0) d_0, where A d = delta is the system of
diffusion_system (solved with numpy.linalg.solve) and d_0 = d[N].
N = 0 gives the first approximation 3 / (8 n sigma12^2) sqrt(k_B T / (2 pi mu12)).)";

}  // namespace

// kw_only makes `precision` a keyword argument: passing "design" as a seventh positional argument
// raises TypeError. Both functions share argument names, order and default, so one call can be
// turned into the other by its name.
void register_diffusion(py::module_& m) {
    m.def("diffusion_system", &diffusion_system, system_doc, py::arg("masses"), py::arg("diameters"),
          py::arg("mole_fractions"), py::arg("temperature"), py::arg("pressure"), py::arg("order"), py::kw_only(),
          py::arg("precision") = "accurate");
    m.def("diffusion_coefficient", &diffusion_coefficient, coefficient_doc, py::arg("masses"), py::arg("diameters"),
          py::arg("mole_fractions"), py::arg("temperature"), py::arg("pressure"), py::arg("order"), py::kw_only(),
          py::arg("precision") = "accurate");
}
