// Bindings of the multicomponent solver: every transport coefficient of a
// mixture of K >= 2 species in the accurate precision, at a fixed order or
// converged, for one state or a sweep, parsed into states and a request for
// the solve path (mixture/solve.hpp) and its solutions made arrays. The
// interpreter lock is released while the systems are assembled and solved,
// and Ctrl-C stops them.
#include "module/pybind.hpp"
// (the project header comes first)
#include <pybind11/numpy.h>

#include <cmath>      // std::isfinite
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "mixture/constants.hpp"
#include "mixture/multicomponent_system.hpp"  // multicomponent_max_order
#include "mixture/multicomponent_transport.hpp"
#include "mixture/solve.hpp"
#include "mixture/state.hpp"  // multicomponent_state, accurate_max_order
#include "module/broadcast.hpp"
#include "module/convergence_warning.hpp"
#include "module/interaction.hpp"
#include "module/unlocked.hpp"

using viscora::MulticomponentCoefficients;
using viscora::MixtureState;

namespace {

// Turns a pybind11 cast failure into a TypeError that names the argument and shows its repr, so
// the caller learns which input was refused. Only py::cast_error is translated; other exceptions
// pass through unchanged.
template <class T>
T cast_argument(const py::handle& value, const char* name) {
    try {
        return value.cast<T>();
    } catch (const py::cast_error&) {
        throw py::type_error(std::string(name) + ": cannot take " + py::repr(value).cast<std::string>());
    }
}

// An integer argument (an int or anything with __index__, not a bool).
long index_argument(const py::object& value, const char* name, const char* what) {
    // A Python bool is a subclass of int and has __index__, so without the first test True would
    // be read as 1. Floats such as 2.0 have no __index__ and are refused too, while NumPy integers
    // pass.
    if (py::isinstance<py::bool_>(value) || !PyIndex_Check(value.ptr()))
        throw py::type_error(std::string(name) + ": " + what + ", got " + py::repr(value).cast<std::string>());
    // With a null exception type, an integer too large for Py_ssize_t is clipped to the end of
    // that range instead of raising OverflowError.
    const Py_ssize_t v = PyNumber_AsSsize_t(value.ptr(), nullptr);
    // -1 is both a valid value and the error signal, so only a pending Python error tells them
    // apart. Rethrowing it keeps the type raised by the object's own __index__.
    if (v == -1 && PyErr_Occurred()) throw py::error_already_set();
    return static_cast<long>(v);
}

// The request of the arguments: every field, in the accurate precision.
viscora::Request request_of(const py::object& order, double rtol, const py::object& max_order,
                            const py::object& threads, int species) {
    // Checked for a fixed order too, although only the converged branch uses rtol: order=3 with
    // rtol=0 raises.
    if (!std::isfinite(rtol) || !(rtol > 0))
        throw py::value_error("rtol: must be positive and finite, got " + py::repr(py::float_(rtol)).cast<std::string>());
    // The largest order depends on the number of species. With the limits given in the docstring,
    // 64 species allow 64 (N + 1) - 1 <= 4096, hence N = 63.
    const int top = viscora::multicomponent_max_order(species);
    viscora::Request r;
    if (!threads.is_none()) {
        const long t = index_argument(threads, "threads", "an int or None");
        // The check sees the long, before the next line narrows it to int.
        viscora::check_threads(t);  // as the binary entries' requests
        r.threads = static_cast<int>(t);
    }
    // The upper limit as both range errors below print it. The species count is added only where
    // it lowers the limit, as in "63 for 64 species".
    const std::string largest = std::to_string(top) + (top < viscora::accurate_max_order
                                                           ? " for " + std::to_string(species) + " species"
                                                           : std::string());
    if (py::isinstance<py::str>(order)) {
        if (order.cast<std::string>() != "converged")
            throw py::value_error("order: an int or 'converged', got " + py::repr(order).cast<std::string>());
        // A filled convergence is what marks the converged mode, here and again after the solve; a
        // fixed order leaves it empty. The species' own limit serves as the highest order unless
        // max_order lowers it.
        r.convergence = viscora::Convergence{rtol, top};
        if (!max_order.is_none()) {
            const long m = index_argument(max_order, "max_order", "an int or None");
            // The range starts at 1, not at 0 as for a fixed order, because the thermal fields do
            // not exist at order 0.
            if (m < 1 || m > top)
                throw py::value_error("max_order: must lie between 1 and " + largest + ", got " +
                                      py::repr(max_order).cast<std::string>());
            r.convergence->max_order = static_cast<int>(m);
        }
        return r;
    }
    // Refused rather than ignored, so a caller who expects convergence is not handed a fixed
    // order. A valid rtol cannot be treated alike: it has a default, so passing it leaves no
    // trace.
    if (!max_order.is_none()) throw py::value_error("max_order: applies to order='converged' only");
    const long n = index_argument(order, "order", "an int or 'converged'");
    if (n < 0 || n > top)
        throw py::value_error("order: must lie between 0 and " + largest + ", got " +
                              py::repr(order).cast<std::string>());
    r.order = static_cast<int>(n);
    return r;
}

// The fields of the result, in order, with the shape of one state's value.
enum class Shape { matrix, vector, scalar };
// One row of the table that drives the result. Pointers to members let the same row read a state's
// values and its errors, as both are MulticomponentCoefficients. Exactly one of the two pointers
// is set, and it must agree with shape, since field_value picks the pointer by shape without
// testing for null.
struct Field {
    const char* name;
    Shape shape;
    // Set for matrix and vector fields. A matrix is held flat, as K * K doubles.
    std::vector<double> MulticomponentCoefficients::*array;
    double MulticomponentCoefficients::*scalar;
    bool thermal;  // none at order 0
};
// The row order is the positional order of the named tuple: register_multicomponent takes the
// names from here and multicomponent_transport fills the values in the same loop order. A new row
// therefore reaches the class, the values and the error dictionary together, but the docstring
// texts are edited by hand.
const Field fields[] = {
    {"maxwell_stefan", Shape::matrix, &MulticomponentCoefficients::maxwell_stefan, nullptr, false},
    {"diffusion_matrix", Shape::matrix, &MulticomponentCoefficients::diffusion_matrix, nullptr, false},
    {"multicomponent_diffusion", Shape::matrix, &MulticomponentCoefficients::multicomponent_diffusion, nullptr, false},
    {"thermal_diffusion_ratios", Shape::vector, &MulticomponentCoefficients::thermal_diffusion_ratios, nullptr, true},
    {"thermal_diffusion", Shape::vector, &MulticomponentCoefficients::thermal_diffusion, nullptr, true},
    {"thermal_conductivity", Shape::scalar, nullptr, &MulticomponentCoefficients::thermal_conductivity, true},
    {"thermal_conductivity_zero_forces", Shape::scalar, nullptr,
     &MulticomponentCoefficients::thermal_conductivity_zero_forces, true},
    {"viscosity", Shape::scalar, nullptr, &MulticomponentCoefficients::viscosity, true},
};

// One field over the states as an array of shape `shape` + the field's own
// (a float for one scalar state), or None at order 0 for thermal fields.
py::object field_value(const Field& field, const std::vector<const MulticomponentCoefficients*>& states,
                       const py::tuple& shape, bool single, std::size_t K) {
    // The first state decides for the whole sweep, as all states are solved under one request.
    // This needs a non-empty list: the caller rejects empty sweeps and skips the errors when there
    // are none.
    if (field.thermal && states.front()->order == 0) return py::none();
    if (field.shape == Shape::scalar && single) return py::float_(states.front()->*field.scalar);
    // Doubles per state: for K = 3, a matrix has 9, a vector 3 and a scalar 1.
    const std::size_t per = field.shape == Shape::matrix ? K * K : field.shape == Shape::vector ? K : 1;
    // The sweep's axes come first, then the field's own. A sweep of shape (4, 5) with K = 3 makes
    // a matrix field (4, 5, 3, 3); a single state has an empty shape and gives (3, 3).
    py::list dims;
    for (const py::handle d : shape) dims.append(d);
    if (field.shape != Shape::scalar) dims.append(K);
    if (field.shape == Shape::matrix) dims.append(K);
    std::vector<py::ssize_t> extent;
    for (const py::handle d : dims) extent.push_back(d.cast<py::ssize_t>());
    // The new array is uninitialised and in C order, so each state's entries lie together. The
    // loop fills all of it only if states holds one entry per element of the sweep's shape.
    py::array_t<double> a(extent);
    double* data = a.mutable_data();
    // State k starts at k * per: with K = 3, entry 4 of a matrix for state 2 goes to 2 * 9 + 4 =
    // 22.
    for (std::size_t k = 0; k < states.size(); ++k)
        for (std::size_t e = 0; e < per; ++e)
            data[k * per + e] = field.shape == Shape::scalar ? states[k]->*field.scalar : (states[k]->*field.array)[e];
    return std::move(a);
}

// Checks the arguments, expands them into one MixtureState per broadcast element, solves them all
// in one unlocked call and packs the solutions into the named tuple. K comes from the masses
// alone, and the other inputs are read against it.
py::object multicomponent_transport(const py::object& masses_in, const py::object& diameters_in,
                                    const py::object& mole_fractions, const py::object& temperature,
                                    const py::object& pressure, const py::object& order, double rtol,
                                    const py::object& max_order, const py::object& threads) {
    require_real(masses_in, "masses");
    auto masses = cast_argument<std::vector<double>>(masses_in, "masses");
    const std::size_t K = masses.size();
    // Bounding K here also makes the later casts to int harmless.
    if (K < 2 || K > static_cast<std::size_t>(viscora::multicomponent_max_species))
        throw py::value_error("masses: need one entry per species, 2 to " +
                              std::to_string(viscora::multicomponent_max_species) + ", got " + std::to_string(K));
    const Interaction interaction = interaction_of(diameters_in, static_cast<int>(K));
    const viscora::Request r = request_of(order, rtol, max_order, threads, static_cast<int>(K));
    const py::module_ np = py::module_::import("numpy");
    // Counts the axes of a scalar, list or array through NumPy: 300.0 has 0 and [300.0, 400.0] has
    // 1. A Python error from that call is replaced by a TypeError naming the argument.
    const auto ndim = [&](const py::object& a, const char* name) {
        require_real(a, name);
        try {
            return np.attr("ndim")(a).cast<int>();
        } catch (py::error_already_set&) {
            throw py::type_error(std::string(name) + ": cannot take " + py::repr(a).cast<std::string>());
        }
    };
    // Mole fractions use one axis for the species, so they sweep only from two axes on, whereas
    // temperature and pressure sweep from one. A one-element list such as [300.0] is still a
    // sweep, and its fields keep a leading axis of length 1.
    const bool sweep = ndim(mole_fractions, "mole_fractions") >= 2 || ndim(temperature, "temperature") >= 1 ||
                       ndim(pressure, "pressure") >= 1;
    const py::array_t<double> x = float_array(mole_fractions, "mole_fractions");
    const py::array_t<double> Ts = float_array(temperature, "temperature");
    const py::array_t<double> ps = float_array(pressure, "pressure");
    const BroadcastStates b = broadcast_states(x, Ts, ps, K, "mole_fractions: need one entry per species (" +
                                                                 std::to_string(K) + ", as the masses) along the last axis");
    const py::tuple& shape = b.shape;
    const std::size_t count = b.count;
    // Reached, for example, with an empty temperature array. The code below relies on it, as it
    // reads results.front() and states.front().
    if (count == 0) throw py::value_error("mole_fractions, temperature, pressure: no state to solve (an empty sweep)");
    std::vector<MixtureState> states;
    // The broadcast mole fractions lie flat, K per state: for K = 3, state 2 takes entries 6 to 8.
    // Each state gets its own copy of them. The SI Boltzmann constant matches inputs in kg, m, K
    // and Pa.
    for (std::size_t k = 0; k < count; ++k)
        states.push_back(viscora::multicomponent_state(masses, interaction.diameters,
                                                       std::vector<double>(b.x.data() + k * K, b.x.data() + (k + 1) * K),
                                                       b.T.data()[k], b.p.data()[k], viscora::BOLTZMANN_SI,
                                                       interaction.model));
    // The lambda runs without the interpreter lock, so it must not touch Python objects; it works
    // on the C++ states and request, which outlive the call. Passing poll on is what lets Ctrl-C
    // reach the solver. Handing over the whole sweep at once lets the states share the sums that
    // depend on the masses alone.
    const std::vector<viscora::MulticomponentSolution> results = call_unlocked_interruptibly(
        [&](const viscora::InterruptPoll& poll) { return viscora::multicomponent_sweep(states, r, poll); },
        "multicomponent_transport of " + std::to_string(count) + (count == 1 ? " state" : " states"));

    if (r.convergence) warn_unconverged("multicomponent_transport", *r.convergence, results);

    const bool single = !sweep;
    // An empty shape gives a single state plain (K, K) and (K,) arrays and float scalars.
    const py::tuple state_shape = single ? py::tuple() : shape;
    // These point into results rather than copying the coefficients, so results must stay alive
    // and unchanged until the arrays are filled.
    std::vector<const MulticomponentCoefficients*> values, errors;
    for (const viscora::MulticomponentSolution& s : results) {
        values.push_back(&s.values);
        // Solutions without an accuracy estimate add nothing; if none has one, the errors field
        // ends up None.
        if (s.accuracy) errors.push_back(&s.accuracy->errors);
    }
    // Filled in the order of the named tuple's fields: order, the rows of the table, then errors.
    py::list items;
    if (single) {
        items.append(results.front().order);
    } else {
        // Each state reports its own order, since converged states may stop at different ones. The
        // array is filled flat and then given the broadcast shape.
        py::array_t<long> orders(static_cast<py::ssize_t>(count));
        for (std::size_t k = 0; k < count; ++k) orders.mutable_data()[k] = results[k].order;
        items.append(orders.attr("reshape")(shape));
    }
    for (const Field& f : fields) items.append(field_value(f, values, state_shape, single, K));
    py::object error_dict = py::none();
    if (!errors.empty()) {
        py::dict d;
        // The errors pass through the same function as the values, so each error has the shape of
        // the field it belongs to.
        for (const Field& f : fields) d[f.name] = field_value(f, errors, state_shape, single, K);
        error_dict = std::move(d);
    }
    items.append(error_dict);
    // The list is unpacked into positional arguments, one for each of the 10 names: order, the 8
    // table rows and errors. The class is looked up on the Viscora package at call time.
    return py::module_::import("Viscora").attr("MulticomponentTransport")(*items);
}

// The limits in this text (400, 4096, 64, 1024) are written out, not built from the constants the
// code checks against, so a changed constant needs a change here too.
constexpr const char* transport_doc = R"(Every transport coefficient of a mixture of K >= 2 species
(accurate precision), at Sonine order N or converged: a MulticomponentTransport.

Inputs in SI units: masses (K, kg), diameters (the symmetric K x K matrix of
collision diameters, m, or a molecular model of K species: RigidSpheres, VHS,
VSS, InversePower, LennardJones or TabulatedPotential; each pair (i, k)
collides as the unlike pair of the binary mixture of i and k under that model), mole_fractions (K, non-negative, summing to 1; or an
array of shape (..., K)), temperature (K), pressure (Pa), order N (0 .. 400,
fewer above ten species: at most 4096 unknowns K (N + 1) - 1; or 'converged').
K (2 .. 64) is read from the masses.

Diffusion velocities are relative to the mass-average velocity, with the
forces d_i = grad x_i + (x_i - y_i) grad ln p - ... (sum_i d_i = 0):
  d_i + k_Ti grad ln T = sum_j (x_i x_j / maxwell_stefan[i, j]) (V_j - V_i)
  V = -diffusion_matrix (d + k_T grad ln T)
  j_i = rho_i V_i = (rho m_i / mbar^2) sum_j m_j multicomponent_diffusion[i, j] d_j
        - thermal_diffusion[i] grad ln T
k_Ti > 0 sends species i to the cold side. N = 0 is the first approximation of
the diffusion fields, N = 1 that of the thermal fields and the viscosity
(which are None at N = 0).

Every entry of the systems is rounded once from its exact value; one
factorisation serves every right-hand side. The reference species, whose
order-0 unknown is dropped, is the most abundant. A species at zero mole
fraction (below 2^-64) gives the limit of infinite dilution: the other species'
coefficients are those of the mixture without it, its maxwell_stefan entries
and thermal fields are finite, its diagonal diffusion_matrix entry is +inf
(x_s diffusion_matrix[s, s] tends to its trace coefficient
(sum_j x_j / maxwell_stefan[s, j])^-1). Two or more vanishing species at once
raise ValueError.

order='converged' raises the order until every component's estimated relative
error is below rtol (estimated from the nested orders of one assembly);
errors then maps each field to its errors (arrays for array fields), and order
is the highest order used. If rtol cannot be met by max_order (default: the largest order),
the best estimate is returned with a Viscora.ConvergenceWarning.
With LennardJones or TabulatedPotential pairs every order also returns errors:
the error the energy rule, the cross sections and the kernels cause (read
from how each component moves when they are varied), relative, component by
component.

Sweeps: mole_fractions of shape (..., K), temperature and pressure arrays
broadcast together; each field gets the broadcast shape in front, each element
equal bit for bit to the call for that state; the bracket sums, which depend
on the masses alone, are computed once. threads: the threads an assembly may
use, 0 to 1024 (None or 0: as the work needs); the results do not depend on it.)";

// Repeats the field names of the table by hand; a row added, renamed or moved there must be
// followed here.
constexpr const char* result_doc = R"(The transport coefficients of a mixture of K species (any of the molecular models).

order                             the Sonine order N (the highest used for 'converged')
maxwell_stefan                    (K, K) Maxwell-Stefan diffusivities, m^2/s, symmetric, NaN diagonal
diffusion_matrix                  (K, K) symmetric Fick matrix, m^2/s, diffusion_matrix @ y = 0
multicomponent_diffusion          (K, K) Curtiss-Hirschfelder coefficients, m^2/s, zero diagonal
thermal_diffusion_ratios          (K,) k_Ti, dimensionless, summing to 0
thermal_diffusion                 (K,) mass-flux thermal diffusion coefficients D_i^T, kg/(m s), summing to 0
thermal_conductivity              at zero diffusion fluxes, W/(m K)
thermal_conductivity_zero_forces  at zero diffusion forces (with an explicit Soret flux), W/(m K)
viscosity                         shear viscosity, Pa s
errors                            for order='converged' (and potential pairs): each field's estimated relative errors; else None

With a sweep, every field has the states' broadcast shape in front.)";

}  // namespace

// Builds the result class from the field table, then binds the function that fills it.
void register_multicomponent(py::module_& m) {
    py::list names;
    names.append("order");
    for (const Field& f : fields) names.append(f.name);
    names.append("errors");
    const py::object result = py::module_::import("collections").attr("namedtuple")("MulticomponentTransport", names);
    // Pickle finds a class by its module and name, so this must name the package where
    // MulticomponentTransport can be imported.
    result.attr("__module__") = "Viscora";
    result.attr("__doc__") = result_doc;
    m.attr("MulticomponentTransport") = result;
    // The py::arg entries must follow the order of the C++ parameters, as pybind11 matches them by
    // position. Everything after kw_only can be given by keyword only.
    m.def("multicomponent_transport", &multicomponent_transport, transport_doc, py::arg("masses"),
          py::arg("diameters"), py::arg("mole_fractions"), py::arg("temperature"), py::arg("pressure"),
          py::arg("order"), py::kw_only(), py::arg("rtol") = 1e-10, py::arg("max_order") = py::none(),
          py::arg("threads") = py::none());
}
