// Bindings of the solvers: the diffusion system, the diffusion coefficient
// and the thermal coefficients, in either precision. The interpreter lock is
// released while a system is assembled and solved, and the assembly polls
// for signals so that Ctrl-C stops it.
#include "module/pybind.hpp"
// (the project header comes first)
#include <pybind11/numpy.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "mixture/constants.hpp"
#include "mixture/convergence.hpp"
#include "mixture/design_powers.hpp"
#include "mixture/parallel.hpp"
#include "mixture/state.hpp"
#include "mixture/system.hpp"
#include "mixture/transport.hpp"
#include "mixture/viscosity_system.hpp"
#include "module/interaction.hpp"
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

// A Python argument as T, or a TypeError naming it.
template <class T>
T cast_argument(const py::object& value, const char* name) {
    try {
        return value.cast<T>();
    } catch (const py::cast_error&) {
        throw py::type_error(std::string(name) + ": cannot take " + py::repr(value).cast<std::string>());
    }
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
    viscora::CollisionModel model;
};

// The state of the inputs, with their model.
MixtureState state_of(Inputs in, double boltzmann) {
    MixtureState s = viscora::solver_state(std::move(in.masses), std::move(in.diameters), std::move(in.mole_fractions),
                                           in.temperature, in.pressure, boltzmann);
    s.model = in.model;
    return s;
}

// The diameters or model of a solver's second argument; the design
// precision takes rigid spheres only.
Interaction interaction_for(const py::object& diameters, Precision mode) {
    Interaction i = interaction_of(diameters);
    if (mode == Precision::design) require_rigid_spheres(i);
    return i;
}

struct Assembled {
    MixtureState state;
    DiffusionSystem system;
    double boltzmann;
    double design_error = 0;  // the design precision's bound on an entry's relative error
};

// Design precision states a bound on its entries' rounding: above 1e-8 the
// call warns once.
constexpr double design_warning_above = 1e-8;

void warn_design(double bound, int order) {
    if (!(bound > design_warning_above)) return;
    std::ostringstream text;
    text << "precision='design': an entry of the system of order " << order << " may be off by up to " << bound
         << " of its value (the double sums of its coefficients alternate); precision='accurate' rounds every "
            "entry once from its exact value";
    const py::object warning = py::module_::import("Viscora").attr("PrecisionWarning");
    if (PyErr_WarnEx(warning.ptr(), text.str().c_str(), 2) != 0) throw py::error_already_set();
}

// The system of one state. `for_solving` divides the rows that vanish with a
// tiny or zero mole fraction by it, which at 0 is the limit of infinite
// dilution; otherwise the system is the one of its formulas, singular there.
int largest_order(Precision mode) {
    return mode == Precision::design ? viscora::max_order : viscora::accurate_max_order;
}

Assembled assemble(Inputs in, Precision mode, bool for_solving, const viscora::InterruptPoll& poll) {
    viscora::check_order(in.order, largest_order(mode));
    const double k = boltzmann_of(mode);
    Assembled a{state_of(std::move(in), k), {}, k};
    const int vanishing = for_solving ? viscora::vanishing_species(a.state) : 0;
    if (mode == Precision::design) {
        const viscora::DesignPowers powers(a.state, in.order);
        a.system.A_matrix = viscora::design_matrix(a.state, powers, in.order, vanishing, poll, 0, &a.design_error);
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

py::tuple diffusion_system(std::vector<double> masses, const py::object& diameters,
                           std::vector<double> mole_fractions, double temperature, double pressure, int order,
                           const std::string& precision) {
    const Precision mode = precision_of(precision);
    Interaction it = interaction_for(diameters, mode);
    Inputs in{std::move(masses), std::move(it.diameters), std::move(mole_fractions), temperature, pressure, order,
              it.model};
    const int N = in.order;
    const Assembled a = call_unlocked_interruptibly(
        [&](const viscora::InterruptPoll& poll) { return assemble(std::move(in), mode, false, poll); },
        "diffusion_system(order=" + std::to_string(N) + ", precision='" + precision + "')");
    warn_design(a.design_error, N);
    return py::make_tuple(matrix_array(a.system.A_matrix), vector_array(a.system.delta_vector));
}

double diffusion_coefficient(std::vector<double> masses, const py::object& diameters,
                             std::vector<double> mole_fractions, double temperature, double pressure, int order,
                             const std::string& precision) {
    const Precision mode = precision_of(precision);
    Interaction it = interaction_for(diameters, mode);
    Inputs in{std::move(masses), std::move(it.diameters), std::move(mole_fractions), temperature, pressure, order,
              it.model};
    const int N = in.order;
    double bound = 0;
    const double d12 = call_unlocked_interruptibly([&](const viscora::InterruptPoll& poll) {
        const Assembled a = assemble(std::move(in), mode, true, poll);
        bound = a.design_error;
        return viscora::diffusion_coefficient(a.state, a.system, a.boltzmann);
    }, "diffusion_coefficient(order=" + std::to_string(N) + ", precision='" + precision + "')");
    warn_design(bound, N);
    return d12;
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
    double bound = 0;
    const int N = in.order;
    const viscora::TransportCoefficients t = call_unlocked_interruptibly([&](const viscora::InterruptPoll& poll) {
        const int order = in.order;
        const Assembled a = assemble(std::move(in), mode, true, poll);
        bound = a.design_error;
        viscora::TransportCoefficients out = viscora::transport_coefficients(a.state, a.system, a.boltzmann);
        if (mode == Precision::accurate) out.viscosity = solve_viscosity(a, order, poll);
        return out;
    }, "the transport coefficients of order " + std::to_string(N) + " (precision='" + precision + "')");
    warn_design(bound, N);
    return t;
}

double viscosity(std::vector<double> masses, const py::object& diameters,
                 std::vector<double> mole_fractions, double temperature, double pressure, int order,
                 const std::string& precision) {
    if (precision_of(precision) == Precision::design)
        throw py::value_error("precision 'design' defines no viscosity system; use precision='accurate'");
    Interaction it = interaction_of(diameters);
    viscora::check_viscosity_order(order);
    return call_unlocked_interruptibly([&](const viscora::InterruptPoll& poll) {
        const MixtureState state = state_of({std::move(masses), std::move(it.diameters), std::move(mole_fractions),
                                             temperature, pressure, order, it.model},
                                            viscora::BOLTZMANN_SI);
        const viscora::ViscositySystem system =
            viscora::viscosity_system(state, order, viscora::vanishing_species(state), poll);
        return viscora::viscosity(state, system, viscora::BOLTZMANN_SI);
    });
}

double thermal_diffusion_ratio(std::vector<double> masses, const py::object& diameters,
                               std::vector<double> mole_fractions, double temperature, double pressure, int order,
                               const std::string& precision) {
    Interaction it = interaction_for(diameters, precision_of(precision));
    return solve_transport({std::move(masses), std::move(it.diameters), std::move(mole_fractions), temperature, pressure,
                            order, it.model},
                           precision)
        .k_T;
}

double thermal_conductivity(std::vector<double> masses, const py::object& diameters,
                            std::vector<double> mole_fractions, double temperature, double pressure, int order,
                            const std::string& precision) {
    Interaction it = interaction_for(diameters, precision_of(precision));
    return solve_transport({std::move(masses), std::move(it.diameters), std::move(mole_fractions), temperature, pressure,
                            order, it.model},
                           precision)
        .thermal_conductivity;
}

// What a transport_coefficients call asks for: a fixed order, or the
// converged values within rtol using orders up to max_order.
struct Request {
    bool converged;
    int order;
    double rtol;
    int max_order;
};

struct StateResult {
    viscora::TransportCoefficients value;
    double design_error = 0;
    std::optional<viscora::TransportErrors> errors;
    bool met = true;
    double reached = 0;
};

// One state, with the bracket tables shared between the states of a call.
StateResult solve_state(Inputs in, Precision mode, const Request& r, viscora::SweepTables& shared,
                        const viscora::InterruptPoll& poll, int threads = 0) {
    StateResult out;
    if (mode == Precision::design) {
        const int order = in.order;
        const Assembled a = assemble(std::move(in), mode, true, poll);
        out.value = viscora::transport_coefficients(a.state, a.system, a.boltzmann);
        out.design_error = a.design_error;
        (void)order;
        return out;
    }
    const MixtureState state = state_of(std::move(in), viscora::BOLTZMANN_SI);
    if (r.converged) {
        const viscora::ConvergedTransport c = viscora::converged_transport(state, r.rtol, r.max_order, shared, poll);
        out.value = c.value;
        out.errors = c.errors;
        out.met = c.met;
        out.reached = c.reached;
        return out;
    }
    const int vanishing = viscora::vanishing_species(state);
    auto& dt = shared.diffusion[r.order];
    if (!dt) dt = std::make_unique<viscora::DiffusionTables>(state, r.order);
    auto& vt = shared.viscosity[r.order];
    if (!vt) vt = std::make_unique<viscora::ViscosityTables>(state, r.order);
    out.value = viscora::transport_coefficients(
        state, viscora::accurate_system(state, r.order, vanishing, *dt, nullptr, poll, threads), viscora::BOLTZMANN_SI);
    out.value.viscosity = viscora::viscosity(
        state, viscora::viscosity_system(state, r.order, vanishing, *vt, nullptr, poll, threads),
        viscora::BOLTZMANN_SI);
    return out;
}

Request request_of(const py::object& order, double rtol, const py::object& max_order, Precision mode) {
    if (!std::isfinite(rtol) || !(rtol > 0))
        throw py::value_error("rtol: must be positive and finite, got " + py::repr(py::float_(rtol)).cast<std::string>());
    Request r{false, 0, rtol, viscora::accurate_max_order};
    if (py::isinstance<py::str>(order)) {
        if (order.cast<std::string>() != "converged")
            throw py::value_error("order: an int or 'converged', got " + py::repr(order).cast<std::string>());
        if (mode == Precision::design)
            throw py::value_error("order='converged' needs precision='accurate': the design precision loses its "
                                  "digits long before the coefficients converge");
        r.converged = true;
        if (!max_order.is_none()) {
            r.max_order = max_order.cast<int>();
            if (r.max_order < 1 || r.max_order > viscora::accurate_max_order)
                throw py::value_error("max_order: must lie between 1 and " +
                                      std::to_string(viscora::accurate_max_order) + ", got " +
                                      std::to_string(r.max_order));
        }
        return r;
    }
    if (!max_order.is_none()) throw py::value_error("max_order: applies to order='converged' only");
    r.order = order.cast<int>();
    viscora::check_order(r.order, largest_order(mode));
    viscora::check_transport_order(r.order);
    return r;
}

py::object errors_dict(const viscora::TransportErrors& e) {
    py::dict d;
    d["D12"] = e.D12;
    d["D_T"] = e.D_T;
    d["k_T"] = e.k_T;
    d["alpha_T"] = e.alpha_T;
    d["thermal_conductivity"] = e.thermal_conductivity;
    d["viscosity"] = e.viscosity;
    return std::move(d);
}

void warn_unconverged(const Request& r, double reached, std::size_t missed, std::size_t states) {
    std::ostringstream text;
    text << "transport_coefficients: rtol = " << r.rtol << " not met with orders up to " << r.max_order;
    if (states > 1) text << " for " << missed << " of " << states << " states";
    text << "; the estimate returned has a relative error of up to " << reached;
    const py::object warning = py::module_::import("Viscora").attr("ConvergenceWarning");
    if (PyErr_WarnEx(warning.ptr(), text.str().c_str(), 2) != 0) throw py::error_already_set();
}

py::object transport_coefficients(std::vector<double> masses, const py::object& diameter_argument,
                                  py::object mole_fractions, py::object temperature, py::object pressure,
                                  py::object order, const std::string& precision, double rtol, py::object max_order) {
    const Precision mode = precision_of(precision);
    const Request r = request_of(order, rtol, max_order, mode);
    const Interaction it = interaction_for(diameter_argument, mode);
    const std::vector<std::vector<double>>& diameters = it.diameters;
    const py::object result = py::module_::import("Viscora").attr("TransportCoefficients");
    const py::module_ np = py::module_::import("numpy");
    const bool sweep = np.attr("ndim")(mole_fractions).cast<int>() >= 2 || np.attr("ndim")(temperature).cast<int>() >= 1 ||
                       np.attr("ndim")(pressure).cast<int>() >= 1;
    viscora::SweepTables shared;
    if (!sweep) {
        Inputs in{std::move(masses), diameters, cast_argument<std::vector<double>>(mole_fractions, "mole_fractions"),
                  cast_argument<double>(temperature, "temperature"), cast_argument<double>(pressure, "pressure"),
                  r.order, it.model};
        const StateResult s = call_unlocked_interruptibly(
            [&](const viscora::InterruptPoll& poll) { return solve_state(std::move(in), mode, r, shared, poll); },
            "transport_coefficients(precision='" + precision + "')");
        if (!s.met) warn_unconverged(r, s.reached, 1, 1);
        warn_design(s.design_error, r.order);
        const viscora::TransportCoefficients& t = s.value;
        return result(t.order, t.D12, t.D_T, t.k_T, t.alpha_T, t.thermal_conductivity, t.viscosity,
                      s.errors ? errors_dict(*s.errors) : py::none());
    }

    // A sweep: mole fractions (..., 2), temperature and pressure broadcast together.
    const py::array_t<double> x = np.attr("asarray")(mole_fractions, "float64");
    const py::array_t<double> Ts = np.attr("asarray")(temperature, "float64");
    const py::array_t<double> ps = np.attr("asarray")(pressure, "float64");
    if (x.ndim() < 1 || x.shape(x.ndim() - 1) != 2)
        throw py::value_error("mole_fractions: each row needs two entries (x1, x2), got shape " +
                              py::str(x.attr("shape")).cast<std::string>());
    py::object shape;
    try {
        shape = np.attr("broadcast_shapes")(x.attr("shape")[py::slice(0, -1, 1)], Ts.attr("shape"), ps.attr("shape"));
    } catch (py::error_already_set&) {
        throw py::value_error("mole_fractions, temperature, pressure: shapes " + py::str(x.attr("shape")).cast<std::string>() +
                              ", " + py::str(Ts.attr("shape")).cast<std::string>() + " and " +
                              py::str(ps.attr("shape")).cast<std::string>() + " do not broadcast together");
    }
    const py::tuple full = py::tuple(shape) + py::make_tuple(2);
    const auto flat = [&](const py::object& a, const py::object& to) {
        return py::array_t<double>(np.attr("ascontiguousarray")(np.attr("broadcast_to")(a, to)).attr("ravel")());
    };
    const py::array_t<double> xf = flat(x, full), Tf = flat(Ts, shape), pf = flat(ps, shape);
    const auto count = static_cast<std::size_t>(Tf.size());
    std::vector<double> xs(xf.data(), xf.data() + xf.size()), temperatures(Tf.data(), Tf.data() + count),
        pressures(pf.data(), pf.data() + count);
    const std::vector<StateResult> states = call_unlocked_interruptibly([&](const viscora::InterruptPoll& poll) {
        std::vector<StateResult> out(count);
        const auto state = [&](std::size_t k, const viscora::InterruptPoll& p, int threads) {
            out[k] = solve_state({masses, diameters, {xs[2 * k], xs[2 * k + 1]}, temperatures[k], pressures[k], r.order,
                                  it.model},
                                 mode, r, shared, p, threads);
        };
        // The first state fills the shared tables on every thread; the states
        // of a fixed accurate order then only read them, and run side by side
        // with one thread each. Design precision and converged runs, which
        // build tables of their own orders, go one after another.
        state(0, poll, 0);
        if (mode == Precision::accurate && !r.converged) {
            viscora::parallel_for_interruptible(static_cast<long>(count) - 1, viscora::team_size(0), poll,
                                                [&](long k, int) { state(static_cast<std::size_t>(k) + 1, {}, 1); });
        } else {
            for (std::size_t k = 1; k < count; ++k) state(k, poll, 0);
        }
        return out;
    }, "a sweep of " + std::to_string(count) + " states");
    std::size_t missed = 0;
    double reached = 0;
    for (const StateResult& s : states)
        if (!s.met) {
            ++missed;
            reached = std::max(reached, s.reached);
        }
    if (missed != 0) warn_unconverged(r, reached, missed, count);
    double bound = 0;
    for (const StateResult& s : states) bound = std::max(bound, s.design_error);
    warn_design(bound, r.order);
    const auto field = [&](auto get) {
        py::array_t<double> a(static_cast<py::ssize_t>(count));
        for (std::size_t k = 0; k < count; ++k) a.mutable_data()[k] = get(states[k]);
        return a.attr("reshape")(shape);
    };
    py::array_t<long> orders(static_cast<py::ssize_t>(count));
    for (std::size_t k = 0; k < count; ++k) orders.mutable_data()[k] = states[k].value.order;
    const py::object viscosity_field =
        mode == Precision::design ? py::none() : field([](const StateResult& s) { return *s.value.viscosity; });
    py::object errors = py::none();
    if (r.converged) {
        py::dict d;
        d["D12"] = field([](const StateResult& s) { return s.errors->D12; });
        d["D_T"] = field([](const StateResult& s) { return s.errors->D_T; });
        d["k_T"] = field([](const StateResult& s) { return s.errors->k_T; });
        d["alpha_T"] = field([](const StateResult& s) { return s.errors->alpha_T; });
        d["thermal_conductivity"] = field([](const StateResult& s) { return s.errors->thermal_conductivity; });
        d["viscosity"] = field([](const StateResult& s) { return s.errors->viscosity; });
        errors = std::move(d);
    }
    return result(orders.attr("reshape")(shape), field([](const StateResult& s) { return s.value.D12; }),
                  field([](const StateResult& s) { return s.value.D_T; }),
                  field([](const StateResult& s) { return s.value.k_T; }),
                  field([](const StateResult& s) { return s.value.alpha_T; }),
                  field([](const StateResult& s) { return s.value.thermal_conductivity; }), viscosity_field, errors);
}

constexpr const char* inputs_doc = R"(
Inputs in SI units: masses (two, kg), diameters (the symmetric 2 x 2 matrix of
collision diameters, m, or a molecular model: RigidSpheres, VHS or VSS, the
last two in the accurate precision only), mole_fractions (two, non-negative, summing to 1),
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
viscosity, errors). The diffusion and thermal coefficients come from one
assembly and one factorisation, the viscosity from its own system (None in the
design precision, which defines no viscosity system).

order="converged" (accurate precision) raises the order until every
coefficient's estimated relative error is below rtol, extrapolating over the
nested orders of one assembly; errors then maps each field to a relative error
that bounds the true one (rounding included), and order is the highest order
used. Thermal diffusion of identical species is exactly 0. If rtol cannot be
met with orders up to max_order (default: the largest, 400), or rounding alone
keeps a field above it, the best estimate is returned with a
Viscora.ConvergenceWarning.

mole_fractions may be an array of shape (..., 2) and temperature and pressure
arrays: they broadcast as numpy's arrays do, the fields are arrays of the
broadcast shape, each element equal bit for bit to the call for that state,
and the bracket sums (which depend on the masses alone) are computed once.)") + inputs_doc;

constexpr const char* result_doc = R"(The transport coefficients of a binary mixture at one Sonine order.

order                 the Sonine order N
D12                   binary diffusion coefficient, m^2/s
D_T                   thermal diffusion coefficient, m^2/s (1/2 x1 x2 sqrt(2 k_B T / m0) a_0)
k_T                   thermal diffusion ratio, dimensionless (grad x1 = -k_T grad ln T at no flux)
alpha_T               thermal diffusion factor k_T / (x1 x2), dimensionless
thermal_conductivity  thermal conductivity at zero diffusion flux, W/(m K)
viscosity             shear viscosity, Pa s (None in the design precision)
errors                for order='converged': a dict from each coefficient's field name to
                      its estimated relative error; None for a fixed order

With arrays of mole fractions (shape (..., 2)), temperatures or pressures, every
field is an array of their broadcast shape.)";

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
                                                                     "thermal_conductivity", "viscosity", "errors"));
    result.attr("__module__") = "Viscora";
    result.attr("__doc__") = result_doc;
    m.attr("TransportCoefficients") = result;
    py::dict warning_body;
    warning_body["__module__"] = "Viscora";
    warning_body["__doc__"] = "order='converged' could not meet its rtol by max_order; the best estimate was returned.";
    m.attr("ConvergenceWarning") = py::module_::import("builtins").attr("type")(
        "ConvergenceWarning", py::make_tuple(py::handle(PyExc_UserWarning)), warning_body);
    py::dict precision_body;
    precision_body["__module__"] = "Viscora";
    precision_body["__doc__"] =
        "precision='design' may have lost more than 1e-8 of an entry's value; precision='accurate' does not.";
    m.attr("PrecisionWarning") = py::module_::import("builtins").attr("type")(
        "PrecisionWarning", py::make_tuple(py::handle(PyExc_UserWarning)), precision_body);

    def_solver(m, "diffusion_system", &diffusion_system, system_doc);
    def_solver(m, "diffusion_coefficient", &diffusion_coefficient, coefficient_doc);
    def_solver(m, "thermal_diffusion_ratio", &thermal_diffusion_ratio, ratio_doc);
    def_solver(m, "thermal_conductivity", &thermal_conductivity, conductivity_doc);
    def_solver(m, "viscosity", &viscosity, viscosity_doc);
    m.def("transport_coefficients", &transport_coefficients, transport_doc.c_str(), py::arg("masses"),
          py::arg("diameters"), py::arg("mole_fractions"), py::arg("temperature"), py::arg("pressure"),
          py::arg("order"), py::kw_only(), py::arg("precision") = "accurate", py::arg("rtol") = 1e-10,
          py::arg("max_order") = py::none());
}
