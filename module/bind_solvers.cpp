// Bindings of the solvers: the diffusion system, the diffusion coefficient
// and the thermal coefficients, in either precision. The interpreter lock is
// released while a system is assembled and solved, and the assembly polls
// for signals so that Ctrl-C stops it.
#include "module/pybind.hpp"
// (the project header comes first)
#include <pybind11/numpy.h>

#include <string>
#include <utility>
#include <vector>

#include "mixture/constants.hpp"
#include "mixture/design_powers.hpp"
#include "mixture/state.hpp"
#include "mixture/system.hpp"
#include "mixture/transport.hpp"
#include "mixture/viscosity_system.hpp"
#include "module/unlocked.hpp"

using viscora::DiffusionSystem;
using viscora::MixtureState;

namespace {

enum class Precision { accurate, design };

Precision precision_of(const std::string& name) {
    if (name == "accurate") return Precision::accurate;
    if (name == "design") return Precision::design;
    throw py::value_error("precision must be one of 'accurate', 'design'; got '" + name + "'");
}

// Design precision keeps the design's stored k_B; accurate precision uses the
// exact SI value.
double boltzmann_of(Precision mode) { return mode == Precision::design ? viscora::BOLTZMANN : viscora::BOLTZMANN_SI; }

// The inputs as every solver takes them.
struct Inputs {
    std::vector<double> masses;
    std::vector<std::vector<double>> diameters;
    std::vector<double> mole_fractions;
    double temperature, pressure;
    int order;
};

struct Assembled {
    MixtureState state;
    DiffusionSystem system;
    double boltzmann;
};

// The system of one state. `for_solving` divides the rows that vanish with a
// tiny or zero mole fraction by it, which at 0 is the limit of infinite
// dilution; otherwise the system is the one of its formulas, singular there.
int largest_order(Precision mode) {
    return mode == Precision::design ? viscora::max_order : viscora::accurate_max_order;
}

Assembled assemble(Inputs in, Precision mode, bool for_solving, const viscora::InterruptPoll& poll) {
    viscora::check_order(in.order, largest_order(mode));
    const double k = boltzmann_of(mode);
    Assembled a{viscora::solver_state(std::move(in.masses), std::move(in.diameters), std::move(in.mole_fractions),
                                      in.temperature, in.pressure, k),
                {},
                k};
    const int vanishing = for_solving ? viscora::vanishing_species(a.state) : 0;
    if (mode == Precision::design) {
        const viscora::DesignPowers powers(a.state, in.order);
        a.system.A_matrix = viscora::design_matrix(a.state, powers, in.order, vanishing, poll);
        a.system.delta_vector = viscora::design_delta(a.state, in.order);
        a.system.divided_species = vanishing;
    } else {
        a.system = viscora::accurate_system(a.state, in.order, vanishing, poll);
    }
    return a;
}

py::array_t<double> matrix_array(const std::vector<std::vector<double>>& rows) {
    const auto size = static_cast<py::ssize_t>(rows.size());
    py::array_t<double> out({size, size});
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
    const Precision mode = precision_of(precision);
    Inputs in{std::move(masses), std::move(diameters), std::move(mole_fractions), temperature, pressure, order};
    const DiffusionSystem system = call_unlocked_interruptibly(
        [&](const viscora::InterruptPoll& poll) { return assemble(std::move(in), mode, false, poll).system; });
    return py::make_tuple(matrix_array(system.A_matrix), vector_array(system.delta_vector));
}

double diffusion_coefficient(std::vector<double> masses, std::vector<std::vector<double>> diameters,
                             std::vector<double> mole_fractions, double temperature, double pressure, int order,
                             const std::string& precision) {
    const Precision mode = precision_of(precision);
    Inputs in{std::move(masses), std::move(diameters), std::move(mole_fractions), temperature, pressure, order};
    return call_unlocked_interruptibly([&](const viscora::InterruptPoll& poll) {
        const Assembled a = assemble(std::move(in), mode, true, poll);
        return viscora::diffusion_coefficient(a.state, a.system, a.boltzmann);
    });
}

// The viscosity of an assembled state (accurate precision only).
double solve_viscosity(const Assembled& a, int order, const viscora::InterruptPoll& poll) {
    const viscora::ViscositySystem system =
        viscora::viscosity_system(a.state, order, viscora::vanishing_species(a.state), poll);
    return viscora::viscosity(a.state, system, a.boltzmann);
}

viscora::TransportCoefficients solve_transport(Inputs in, const std::string& precision) {
    const Precision mode = precision_of(precision);
    viscora::check_order(in.order, largest_order(mode));
    viscora::check_transport_order(in.order);
    return call_unlocked_interruptibly([&](const viscora::InterruptPoll& poll) {
        const int order = in.order;
        const Assembled a = assemble(std::move(in), mode, true, poll);
        viscora::TransportCoefficients t = viscora::transport_coefficients(a.state, a.system, a.boltzmann);
        if (mode == Precision::accurate) t.viscosity = solve_viscosity(a, order, poll);
        return t;
    });
}

double viscosity(std::vector<double> masses, std::vector<std::vector<double>> diameters,
                 std::vector<double> mole_fractions, double temperature, double pressure, int order,
                 const std::string& precision) {
    if (precision_of(precision) == Precision::design)
        throw py::value_error("precision 'design' defines no viscosity system; use precision='accurate'");
    viscora::check_viscosity_order(order);
    return call_unlocked_interruptibly([&](const viscora::InterruptPoll& poll) {
        const MixtureState state = viscora::solver_state(std::move(masses), std::move(diameters),
                                                         std::move(mole_fractions), temperature, pressure,
                                                         viscora::BOLTZMANN_SI);
        const viscora::ViscositySystem system =
            viscora::viscosity_system(state, order, viscora::vanishing_species(state), poll);
        return viscora::viscosity(state, system, viscora::BOLTZMANN_SI);
    });
}

double thermal_diffusion_ratio(std::vector<double> masses, std::vector<std::vector<double>> diameters,
                               std::vector<double> mole_fractions, double temperature, double pressure, int order,
                               const std::string& precision) {
    return solve_transport({std::move(masses), std::move(diameters), std::move(mole_fractions), temperature, pressure,
                            order},
                           precision)
        .k_T;
}

double thermal_conductivity(std::vector<double> masses, std::vector<std::vector<double>> diameters,
                            std::vector<double> mole_fractions, double temperature, double pressure, int order,
                            const std::string& precision) {
    return solve_transport({std::move(masses), std::move(diameters), std::move(mole_fractions), temperature, pressure,
                            order},
                           precision)
        .thermal_conductivity;
}

py::object transport_coefficients(std::vector<double> masses, std::vector<std::vector<double>> diameters,
                                  std::vector<double> mole_fractions, double temperature, double pressure, int order,
                                  const std::string& precision) {
    const viscora::TransportCoefficients t = solve_transport(
        {std::move(masses), std::move(diameters), std::move(mole_fractions), temperature, pressure, order},
        precision);
    const py::object result = py::module_::import("Viscora").attr("TransportCoefficients");
    return result(t.order, t.D12, t.D_T, t.k_T, t.alpha_T, t.thermal_conductivity, t.viscosity);
}

constexpr const char* inputs_doc = R"(
Inputs in SI units: masses (two, kg), diameters (the symmetric 2 x 2 matrix of
collision diameters, m), mole_fractions (two, non-negative, summing to 1),
temperature (K), pressure (Pa), order N (the Sonine order). A mole fraction of
0 gives the limit of infinite dilution. precision="accurate" (the default)
rounds every entry of the system once from its exact value, with the exact SI
k_B and pi; precision="design" takes the design's double evaluation and its
stored constants.)";

const std::string system_doc = std::string(R"(The diffusion system of Sonine order N as numpy float64 arrays (A, delta),
of shapes (2N+1, 2N+1) and (2N+1,).

precision="design" gives exactly cpp_Viscora's A_matrix and delta_vector.
precision="accurate" gives every entry as the exact value of its formula,
taken on the same input and derived doubles, rounded once to double.)") + inputs_doc;

const std::string coefficient_doc = std::string(R"(The binary diffusion coefficient D12 in m^2/s of Sonine order N:
1/2 x1 x2 sqrt(2 k_B T / m0) d_0, where A d = delta is the system of
diffusion_system and d_0 = d[N]. N = 0 gives the first approximation
3 / (8 n sigma12^2) sqrt(k_B T / (2 pi mu12)).)") + inputs_doc;

const std::string ratio_doc = std::string(R"(The thermal diffusion ratio k_T (dimensionless) of Sonine order N >= 1.

With no diffusion flux, grad x1 = -k_T grad ln T: k_T > 0 sends species 1 to
the cold side. k_T = a_0 / d_0, a the solution of the diffusion matrix with the
thermal right-hand side; N = 1 is the first approximation.)") + inputs_doc;

const std::string conductivity_doc = std::string(R"(The thermal conductivity lambda in W/(m K) of Sonine order N >= 1, at zero
diffusion flux; N = 1 is the first approximation.)") + inputs_doc;

const std::string viscosity_doc = std::string(R"(The shear viscosity eta in Pa s of Sonine order N >= 1 (N = 1 is the first
approximation): eta = 1/2 k_B T n (x1 b_1 + x2 b_-1), B b = beta the 2N x 2N
system of the tensor basis S^(p-1)_{5/2}(c^2) c°c of each species, every entry
rounded once from its exact value. Accurate precision only: the design defines
no viscosity system.)") + inputs_doc;

const std::string transport_doc = std::string(R"(Every transport coefficient of Sonine order N >= 1: a
TransportCoefficients(order, D12, D_T, k_T, alpha_T, thermal_conductivity,
viscosity). The diffusion and thermal coefficients come from one assembly and
one factorisation, the viscosity from its own system (None in the design
precision, which defines no viscosity system).)") + inputs_doc;

constexpr const char* result_doc = R"(The transport coefficients of a binary rigid-sphere mixture at one Sonine order.

order                 the Sonine order N
D12                   binary diffusion coefficient, m^2/s
D_T                   thermal diffusion coefficient, m^2/s (1/2 x1 x2 sqrt(2 k_B T / m0) a_0)
k_T                   thermal diffusion ratio, dimensionless (grad x1 = -k_T grad ln T at no flux)
alpha_T               thermal diffusion factor k_T / (x1 x2), dimensionless
thermal_conductivity  thermal conductivity at zero diffusion flux, W/(m K)
viscosity             shear viscosity, Pa s (None in the design precision))";

template <class Function>
void def_solver(py::module_& m, const char* name, Function f, const std::string& doc) {
    m.def(name, f, doc.c_str(), py::arg("masses"), py::arg("diameters"), py::arg("mole_fractions"),
          py::arg("temperature"), py::arg("pressure"), py::arg("order"), py::kw_only(),
          py::arg("precision") = "accurate");
}

}  // namespace

void register_solvers(py::module_& m) {
    const py::object result = py::module_::import("collections")
                                  .attr("namedtuple")("TransportCoefficients",
                                                      py::make_tuple("order", "D12", "D_T", "k_T", "alpha_T",
                                                                     "thermal_conductivity", "viscosity"));
    result.attr("__module__") = "Viscora";
    result.attr("__doc__") = result_doc;
    m.attr("TransportCoefficients") = result;

    def_solver(m, "diffusion_system", &diffusion_system, system_doc);
    def_solver(m, "diffusion_coefficient", &diffusion_coefficient, coefficient_doc);
    def_solver(m, "thermal_diffusion_ratio", &thermal_diffusion_ratio, ratio_doc);
    def_solver(m, "thermal_conductivity", &thermal_conductivity, conductivity_doc);
    def_solver(m, "viscosity", &viscosity, viscosity_doc);
    def_solver(m, "transport_coefficients", &transport_coefficients, transport_doc);
}
