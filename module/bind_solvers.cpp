// Bindings of the solvers: the Python arguments parsed, numpy's broadcasting
// of a sweep, the warnings and the result arrays; everything else is the
// core's solve path (mixture/solve.hpp). The interpreter lock is released
// while the core works, and its assemblies poll for signals so that Ctrl-C
// stops them.
#include "module/pybind.hpp"
// (the project header comes first)
#include <pybind11/numpy.h>

#include <algorithm>  // std::max
#include <cmath>      // std::isfinite
#include <cstddef>
#include <limits>
#include <sstream>
#include <string>
#include <utility>    // std::move
#include <vector>

#include "mixture/fields.hpp"
#include "mixture/solve.hpp"
#include "module/interaction.hpp"
#include "module/broadcast.hpp"
#include "module/convergence_warning.hpp"
#include "module/unlocked.hpp"

using viscora::Field;
using viscora::FieldRow;
using viscora::Precision;
using viscora::Request;
using viscora::Solution;

namespace {

// The match is exact and case-sensitive. The public solvers and the package's private entries call
// this before they look at the diameters, so a misspelt precision is reported first.
Precision precision_of(const std::string& name) {
    if (name == "accurate") return Precision::accurate;
    if (name == "design") return Precision::design;
    throw py::value_error("precision must be one of 'accurate', 'design'; got '" + name + "'");
}

// A Python argument as T, or a TypeError naming it.
template <class T>
T cast_argument(const py::object& value, const char* name) {
    // pybind11 turns an escaped cast_error into a Python RuntimeError that doesn't say which
    // argument was meant. Catching it here gives the caller a TypeError with the argument's name
    // and its repr.
    try {
        return value.cast<T>();
    } catch (const py::cast_error&) {
        throw py::type_error(std::string(name) + ": cannot take " + py::repr(value).cast<std::string>());
    }
}

using Masses = std::vector<double>;

// The diameters or model of a solver's second argument; the design
// precision takes rigid spheres only.
Interaction interaction_for(const py::object& diameters, Precision mode) {
    // Needs the interpreter lock, because it reads a Python object. Callers finish this step
    // before they enter the unlocked call and hand over only the C++ values inside the
    // Interaction.
    Interaction i = interaction_of(diameters);
    if (mode == Precision::design) require_rigid_spheres(i);
    return i;
}

// Design precision states a bound on its entries' rounding: above 1e-8 the
// call warns once.
constexpr double design_warning_above = 1e-8;

// Callers pass 0 when no solution stated a design bound, and 0 falls under the threshold, so
// accurate calls pass through here silently. A bound of exactly 1e-8 is silent too; 2e-8 warns.
void warn_design(double bound, int order) {
    if (!(bound > design_warning_above)) return;
    std::ostringstream text;
    text << "precision='design': an entry of the system of order " << order << " may be off by up to " << bound
         << " of its value (the double sums of its coefficients alternate); precision='accurate' rounds every "
            "entry once from its exact value";
    // The class is looked up in the Viscora module when the warning is raised, so that module must
    // offer it under this name. The warning then has the same class that users name in their
    // filters.
    const py::object warning = py::module_::import("Viscora").attr("PrecisionWarning");
    // A non-zero return means the user's warning filter turned the warning into an exception,
    // which Python has already set. Throwing error_already_set passes it on; returning normally
    // with an exception set would break the interpreter's calling rules.
    if (PyErr_WarnEx(warning.ptr(), text.str().c_str(), 2) != 0) throw py::error_already_set();
}

// The warnings of one call's solutions.
void warn(const Request& r, const std::vector<Solution>& solutions) {
    // Fixed orders leave convergence empty, so this test also keeps them away from the
    // dereference.
    if (r.convergence) warn_unconverged("transport_coefficients", *r.convergence, solutions);
    // A sweep gives at most one design warning, for its worst state: bounds of 3e-9 and 2e-8 yield
    // a single warning that states 2e-8. A solution without a bound counts as 0, and a sweep of no
    // states leaves the 0.
    double bound = 0;
    for (const Solution& s : solutions) bound = std::max(bound, s.design_bound.value_or(0.0));
    warn_design(bound, r.order);
}

// Builds the label under which long work is reported, for example "viscosity(order=3,
// precision='accurate')".
std::string call_name(const char* name, int order, const std::string& precision) {
    return std::string(name) + "(order=" + std::to_string(order) + ", precision='" + precision + "')";
}

// The matrix is taken to be square: the number of rows serves as both dimensions, so each row must
// hold at least that many values. The interpreter lock must be held, since this allocates a numpy
// array.
py::array_t<double> matrix_array(const std::vector<std::vector<double>>& rows) {
    const auto size = static_cast<py::ssize_t>(rows.size());
    py::array_t<double> out({size, size});
    // The unchecked view skips the bounds test on each element. That holds here because both loops
    // run to the same size that shaped the array.
    auto view = out.mutable_unchecked<2>();
    for (py::ssize_t i = 0; i < size; ++i)
        for (py::ssize_t j = 0; j < size; ++j)
            view(i, j) = rows[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)];
    return out;
}

// Copies the values into memory owned by numpy, so the array stays valid after the core's vector
// is gone. An empty vector gives an array of length 0.
py::array_t<double> vector_array(const std::vector<double>& values) {
    py::array_t<double> out(static_cast<py::ssize_t>(values.size()));
    auto view = out.mutable_unchecked<1>();
    for (py::ssize_t i = 0; i < view.shape(0); ++i) view(i) = values[static_cast<std::size_t>(i)];
    return out;
}

// Returns the linear system itself, not a coefficient solved from it. Python objects are read
// before the unlocked call and made after it; between the two only C++ values are used. The
// vectors arrive by value so that they can be moved into the state without another copy.
py::tuple diffusion_system(Masses masses, const py::object& diameters, std::vector<double> mole_fractions,
                           double temperature, double pressure, int order, const std::string& precision) {
    const Precision mode = precision_of(precision);
    Interaction it = interaction_for(diameters, mode);
    // The largest order depends on the precision, so the mode must be known first. An order out of
    // range is refused here, before the lock is released and any assembly starts.
    viscora::check_order(order, viscora::largest_order(mode));
    // Filled by the core through the pointer passed below. It is read only after the unlocked call
    // has returned, and stays 0 if the core writes nothing.
    double bound = 0;
    const viscora::DiffusionSystem system = call_unlocked_interruptibly([&](const viscora::InterruptPoll& poll) {
        // The moves empty the captured arguments, so this lambda can run only once. The model is a
        // separate member of the Interaction and is still intact after the diameters have been
        // moved out.
        const viscora::MixtureState state = viscora::state_of(std::move(masses), std::move(it.diameters),
                                                              std::move(mole_fractions), temperature, pressure, mode,
                                                              it.model);
        return viscora::diffusion_system(state, mode, order, false, poll, 0, &bound);
    }, call_name("diffusion_system", order, precision));
    // Warns before the arrays are built: if the user's filter makes the warning an error, the call
    // ends here and no result is returned.
    warn_design(bound, order);
    return py::make_tuple(matrix_array(system.A_matrix), vector_array(system.delta_vector));
}

// The Python function of a single field.
constexpr const char* solver_name(Field field) {
    // A field without a function of its own falls to the default and is named after
    // transport_coefficients, which returns it among the others. what_of relies on this, since it
    // may ask for any row of the table.
    switch (field) {
        case Field::D12: return "diffusion_coefficient";
        case Field::k_T: return "thermal_diffusion_ratio";
        case Field::thermal_conductivity: return "thermal_conductivity";
        case Field::viscosity: return "viscosity";
        default: return "transport_coefficients";
    }
}

// One field of one state at a fixed order.
template <Field field>
double single_field(Masses masses, const py::object& diameters, std::vector<double> mole_fractions,
                    double temperature, double pressure, int order, const std::string& precision) {
    // Convergence is left unset, so this is a fixed-order request and warn can raise nothing but
    // the design warning for it.
    Request r;
    r.precision = precision_of(precision);
    r.order = order;
    // A field's bit is its enum value. With one bit set, the request asks for this field alone;
    // the same numbering is used wherever a FieldSet is tested.
    r.fields = viscora::FieldSet().set(static_cast<std::size_t>(field));
    // A field the precision does not define is refused before its model.
    if (r.precision == Precision::design && !viscora::row_of(field).design) viscora::check_request(r);
    // For a field that the precision does define, the diameters are parsed before the request is
    // checked. If both the diameters and the order are wrong, the error is therefore about the
    // diameters; transport_coefficients checks in the opposite order.
    Interaction it = interaction_for(diameters, r.precision);
    viscora::check_request(r);
    // The vectors are moved into the state, so the lambda may run only once. The precision goes
    // into both the state and the request, and both take it from r so that they cannot differ.
    const Solution s = call_unlocked_interruptibly([&](const viscora::InterruptPoll& poll) {
        return viscora::solve(viscora::state_of(std::move(masses), std::move(it.diameters), std::move(mole_fractions),
                                                temperature, pressure, r.precision, it.model),
                              r, poll);
    }, call_name(solver_name(field), order, precision));
    // The solution is wrapped in a vector of one so that single states and sweeps share the same
    // warning code.
    warn(r, {s});
    return s.values[field];
}

// An int argument (an int or anything with __index__, not a bool): a
// TypeError naming it otherwise, a ValueError beyond the 32-bit range.
int int_argument(const py::object& value, const char* name, const char* what) {
    // Python's bool is a subclass of int and has __index__, so without the first test True would
    // pass as order 1. A float has no __index__, so 3.0 is refused instead of being truncated,
    // while numpy integers are accepted.
    if (py::isinstance<py::bool_>(value) || !PyIndex_Check(value.ptr()))
        throw py::type_error(std::string(name) + ": takes " + what + ", got " + py::repr(value).cast<std::string>());
    // With nullptr as its second argument the conversion clips a huge integer to the limits of
    // Py_ssize_t instead of raising OverflowError. On a 64-bit build 10**30 becomes 2**63 - 1,
    // which the range test below then refuses with the argument's name.
    const Py_ssize_t v = PyNumber_AsSsize_t(value.ptr(), nullptr);
    // -1 is both a legitimate value and the error mark, so the pending exception decides which it
    // is. An exception raised inside the object's own __index__ reaches the caller unchanged.
    if (v == -1 && PyErr_Occurred()) throw py::error_already_set();
    // Without this test the cast to int would change large values silently. 2147483647 is the
    // largest value accepted; 2147483648 is refused.
    if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max())
        throw py::value_error(std::string(name) + ": out of range, got " + py::repr(value).cast<std::string>());
    return static_cast<int>(v);
}

// A request from the arguments of transport_coefficients (and of _solve):
// a fixed order, or the converged values within rtol using orders up to
// max_order; rtol None is its default.
Request request_of(const py::object& order, const py::object& rtol_argument, const py::object& max_order,
                   Precision mode) {
    // None is possible only from the private entries; transport_coefficients passes a float. A
    // default-constructed Convergence supplies the value, so that default is written in one place.
    const double rtol = rtol_argument.is_none() ? viscora::Convergence{}.rtol : rtol_argument.cast<double>();
    // isfinite refuses NaN and infinity, and the second test refuses zero and negative values. The
    // check runs for fixed orders too, although they make no use of rtol.
    if (!std::isfinite(rtol) || !(rtol > 0))
        throw py::value_error("rtol: must be positive and finite, got " + py::repr(py::float_(rtol)).cast<std::string>());
    Request r;
    r.precision = mode;
    // 0 is a placeholder that a converged request keeps; a fixed order overwrites it below. Code
    // that reads r.order must look at r.convergence first.
    r.order = 0;
    if (py::isinstance<py::str>(order)) {
        if (order.cast<std::string>() != "converged")
            throw py::value_error("order: an int or 'converged', got " + py::repr(order).cast<std::string>());
        // The limit starts at the largest accurate order and is lowered or replaced only when
        // max_order is given. Neither the range of max_order nor the combination with the design
        // precision is judged here: callers pass the finished request to check_request.
        r.convergence = viscora::Convergence{rtol, viscora::accurate_max_order};
        if (!max_order.is_none()) r.convergence->max_order = int_argument(max_order, "max_order", "an int or None");
    } else {
        // A max_order given with a fixed order is refused rather than ignored, so the caller
        // learns that it would have no effect.
        if (!max_order.is_none()) throw py::value_error("max_order: applies to order='converged' only");
        r.order = int_argument(order, "order", "an int or 'converged'");
    }
    // Every field the precision defines; the design has no viscosity.
    r.fields = mode == Precision::design ? viscora::design_fields() : viscora::every_field();
    // The result has not been checked as a whole. private_request still changes the fields and
    // threads, so check_request must come after the last change, which is why it is left to the
    // callers.
    return r;
}

// A field of every solution: a float for one state (shape None), else an
// array of `shape`.
template <class Get>
py::object field_of(const std::vector<Solution>& solutions, const py::object& shape, Get get) {
    // With shape None there must be at least one solution, since the first is read without a test.
    // A sweep may be empty, because it takes the other path.
    if (shape.is_none()) return py::float_(get(solutions[0]));
    // The array is filled flat in the order of the solutions and then reshaped row by row: with
    // six solutions and the shape (2, 3), solution 4 lands at [1, 1]. The product of the shape
    // must equal the number of solutions.
    py::array_t<double> a(static_cast<py::ssize_t>(solutions.size()));
    for (std::size_t k = 0; k < solutions.size(); ++k) a.mutable_data()[k] = get(solutions[k]);
    return a.attr("reshape")(shape);
}

// The TransportCoefficients of the solutions of `r`: one state (shape None)
// or a sweep, which may have no state at all. A field the request does not
// ask for (the viscosity in the design precision) is None.
py::object result_of(const Request& r, const std::vector<Solution>& solutions, const py::object& shape) {
    // The list is unpacked into a namedtuple by position: the order, one entry for each row of
    // field_table, then the errors. register_solvers builds the names in the same sequence, so a
    // change to one needs the same change to the other.
    py::list fields;
    if (shape.is_none()) {
        fields.append(solutions[0].order);
    } else {
        // Each state of a converged sweep may stop at its own order, so a sweep returns an array
        // of orders and not one number.
        py::array_t<long> orders(static_cast<py::ssize_t>(solutions.size()));
        for (std::size_t k = 0; k < solutions.size(); ++k) orders.mutable_data()[k] = solutions[k].order;
        fields.append(orders.attr("reshape")(shape));
    }
    // Also decides whether a field is read at all: the conditional below calls field_of only for
    // wanted fields, so values that were not asked for are not looked up.
    const auto wanted = [&](const FieldRow& row) { return r.fields.test(static_cast<std::size_t>(row.field)); };
    for (const FieldRow& row : viscora::field_table)
        fields.append(wanted(row) ? field_of(solutions, shape, [&](const Solution& s) { return s.values[row.field]; })
                                  : py::none());
    py::object errors = py::none();
    // Converged values, and fixed orders of potential pairs: their entries' errors.
    bool stated = r.convergence.has_value() || !solutions.empty();
    // One solution without accuracy makes errors None for the whole result, and the loop thereby
    // guards the dereference of accuracy below. With no states the start value decides: an empty
    // converged sweep gets a dict of empty arrays, an empty fixed-order sweep gets None.
    for (const Solution& s : solutions) stated = stated && s.accuracy.has_value();
    if (stated) {
        py::dict d;
        for (const FieldRow& row : viscora::field_table)
            if (wanted(row))
                d[row.name] =
                    field_of(solutions, shape, [&](const Solution& s) { return s.accuracy->errors[row.field]; });
        errors = std::move(d);
    }
    fields.append(errors);
    // The class is fetched from the Viscora module for each result, so that module must offer the
    // namedtuple made in register_solvers under this name.
    return py::module_::import("Viscora").attr("TransportCoefficients")(*fields);
}

// The solutions of `count` states, row k of each array (x in pairs), with
// the interpreter lock released: the states share their bracket tables.
std::vector<Solution> sweep_rows(const Masses& masses, const Interaction& it, Precision mode, const double* xs,
                                 const double* temperatures, const double* pressures, std::size_t count,
                                 const Request& r) {
    // The arrays come in as raw pointers because numpy objects must not be handled while the lock
    // is released. The caller keeps their owners alive until this returns. xs must hold 2 * count
    // doubles and the other two count each, without gaps.
    return call_unlocked_interruptibly([&](const viscora::InterruptPoll& poll) {
        std::vector<viscora::MixtureState> states;
        states.reserve(count);
        // The fractions lie in pairs, so state 3 reads xs[6] and xs[7]. The masses and diameters
        // are passed without a move, since the next state needs them again.
        for (std::size_t k = 0; k < count; ++k)
            states.push_back(viscora::state_of(masses, it.diameters, {xs[2 * k], xs[2 * k + 1]}, temperatures[k],
                                               pressures[k], mode, it.model));
        // The solutions come back in the order of the states; the callers rely on this when they
        // reshape them or list them by row.
        return viscora::sweep(states, r, poll);
    }, "a sweep of " + std::to_string(count) + " states");
}

py::object transport_coefficients(Masses masses, const py::object& diameter_argument, py::object mole_fractions,
                                  py::object temperature, py::object pressure, py::object order,
                                  const std::string& precision, double rtol, py::object max_order) {
    const Precision mode = precision_of(precision);
    // rtol arrives as a double and is wrapped again because request_of takes an object, which lets
    // the private entries pass None.
    const Request r = request_of(order, py::float_(rtol), max_order, mode);
    // A wrong order, tolerance or field set is reported before the diameters and the state
    // arguments are parsed.
    viscora::check_request(r);
    Interaction it = interaction_for(diameter_argument, mode);
    const py::module_ np = py::module_::import("numpy");
    // Accepts whatever numpy can measure, such as scalars, nested lists and arrays. If numpy
    // fails, for instance on a ragged list, its exception is replaced by a TypeError with the
    // argument's name, and the repr is cut at 200 bytes so that a large array doesn't flood the
    // message.
    const auto ndim = [&](const py::object& a, const char* name) {
        require_real(a, name);
        try {
            return np.attr("ndim")(a).cast<int>();
        } catch (py::error_already_set&) {
            throw py::type_error(std::string(name) + ": cannot take " + py::repr(a).cast<std::string>().substr(0, 200));
        }
    };
    // One state already needs a one-dimensional pair of mole fractions, so these make a sweep only
    // from two dimensions on. Temperature and pressure do so from one: temperature=[300.0] is a
    // sweep of one state and returns arrays of length 1.
    const bool sweep = ndim(mole_fractions, "mole_fractions") >= 2 || ndim(temperature, "temperature") >= 1 ||
                       ndim(pressure, "pressure") >= 1;
    if (!sweep) {
        // The casts to C++ values must happen here, while the lock is still held; the lambda below
        // sees only the results.
        std::vector<double> x = cast_argument<std::vector<double>>(mole_fractions, "mole_fractions");
        const double T = cast_argument<double>(temperature, "temperature");
        const double p = cast_argument<double>(pressure, "pressure");
        const Solution s = call_unlocked_interruptibly([&](const viscora::InterruptPoll& poll) {
            return viscora::solve(viscora::state_of(std::move(masses), it.diameters, std::move(x), T, p, mode, it.model),
                                  r, poll);
        }, "transport_coefficients(precision='" + precision + "')");
        warn(r, {s});
        // The None shape makes result_of return plain numbers instead of arrays.
        return result_of(r, {s}, py::none());
    }

    // A sweep: mole fractions (..., 2), temperature and pressure broadcast together.
    const py::array_t<double> x = float_array(mole_fractions, "mole_fractions");
    const py::array_t<double> Ts = float_array(temperature, "temperature");
    const py::array_t<double> ps = float_array(pressure, "pressure");
    // By numpy's rules, mole fractions of shape (3, 1, 2) with four temperatures and a scalar
    // pressure give the shape (3, 4) and 12 states. The last axis of the fractions is the pair and
    // takes no part in the broadcasting.
    const BroadcastStates b = broadcast_states(x, Ts, ps, 2, "mole_fractions: each row needs two entries (x1, x2)");
    // b is a local that outlives the call, so the pointers into it stay valid while the lock is
    // released.
    const std::vector<Solution> solutions = sweep_rows(masses, it, mode, b.x.data(), b.T.data(), b.p.data(), b.count, r);
    warn(r, solutions);
    return result_of(r, solutions, b.shape);
}

// What a long _solve reports itself as: the native function that gives the
// same values, for the package calls them on the user's behalf.
std::string what_of(viscora::FieldSet named, const Request& r, const std::string& precision) {
    // With only viscosity named at order 3 the label is that of viscosity. Two or more fields, or
    // a converged request even for one field, are labelled transport_coefficients, since no
    // single-field function does the same work.
    if (named.count() == 1 && !r.convergence)
        for (const FieldRow& row : viscora::field_table)
            if (named.test(static_cast<std::size_t>(row.field)))
                return call_name(solver_name(row.field), r.order, precision);
    return "transport_coefficients(precision='" + precision + "')";
}

// The request of the package's private entries: the fields named; a fixed
// order assembles the systems of those fields alone, a converged request
// converges every field, as transport_coefficients does, so that a field has
// the same value whichever others are named.
Request private_request(const py::object& order, const std::string& precision, const py::object& rtol,
                        const py::object& max_order, const std::vector<std::string>& fields,
                        const py::object& threads, viscora::FieldSet& named) {
    const Precision mode = precision_of(precision);
    Request r = request_of(order, rtol, max_order, mode);
    // Names must equal those of field_table exactly. A name given twice sets the same bit again
    // and changes nothing. Bits are only added to named, so the caller has to pass an empty set.
    for (const std::string& name : fields) {
        bool known = false;
        for (const FieldRow& row : viscora::field_table)
            if (name == row.name) {
                named.set(static_cast<std::size_t>(row.field));
                known = true;
            }
        if (!known) throw py::value_error("fields: no field named '" + name + "'");
    }
    // For fields=["k_T"] and order=5 only k_T is requested; with order="converged" the full set
    // from request_of stays, and named merely selects what is returned. If no field is named, the
    // empty set is passed on in both cases for check_request to judge.
    if (!r.convergence || named.none()) r.fields = named;
    r.threads = threads.is_none() ? 0 : cast_argument<int>(threads, "threads");
    // Comes last so that it sees the final fields and threads, not those request_of started with.
    viscora::check_request(r);
    return r;
}

// One solution as the package reads it: the named fields, the diagnostics.
py::dict private_result(const Solution& s, viscora::FieldSet named) {
    // A field that was named but has no value in the solution is left out of the dict rather than
    // set to None, so the package has to test for the key.
    py::dict values, errors;
    for (const FieldRow& row : viscora::field_table) {
        if (!named.test(static_cast<std::size_t>(row.field))) continue;
        if (s.values.has(row.field)) values[row.name] = s.values[row.field];
        if (s.accuracy && s.accuracy->errors.has(row.field)) errors[row.name] = s.accuracy->errors[row.field];
    }
    py::dict out;
    out["order"] = s.order;
    out["values"] = values;
    // The conversions to py::object give both arms of each conditional one type. None means that
    // the solution carries no accuracy at all; an empty dict means that it does, but without an
    // error for the named fields.
    out["errors"] = s.accuracy ? py::object(errors) : py::none();
    out["met"] = s.accuracy ? py::object(py::bool_(s.accuracy->met)) : py::none();
    out["reached"] = s.accuracy ? py::object(py::float_(s.accuracy->reached)) : py::none();
    out["design_bound"] = s.design_bound ? py::object(py::float_(*s.design_bound)) : py::none();
    return out;
}

// The private entry of the Python package: one state, the fields named, no
// warnings; the diagnostics in the result instead.
py::dict solve_private(Masses masses, const py::object& diameters, std::vector<double> mole_fractions,
                       double temperature, double pressure, const py::object& order, const std::string& precision,
                       const py::object& rtol, const py::object& max_order, const std::vector<std::string>& fields,
                       const py::object& threads) {
    // Starts empty and is filled by private_request. It is kept apart from r.fields because a
    // converged request computes more fields than were named.
    viscora::FieldSet named;
    const Request r = private_request(order, precision, rtol, max_order, fields, threads, named);
    const Precision mode = r.precision;
    Interaction it = interaction_for(diameters, mode);
    const Solution s = call_unlocked_interruptibly([&](const viscora::InterruptPoll& poll) {
        return viscora::solve(viscora::state_of(std::move(masses), std::move(it.diameters), std::move(mole_fractions),
                                                temperature, pressure, mode, it.model),
                              r, poll);
    }, what_of(named, r, precision));
    // Nothing is warned about here, even if the tolerance was missed: the package must read met,
    // reached and design_bound itself.
    return private_result(s, named);
}

// The package's sweeps: the states of rows of x (n x 2), T (n) and p (n),
// which share their bracket tables, as one list of _solve's results.
py::list sweep_private(Masses masses, const py::object& diameters,
                       const py::array_t<double, py::array::c_style | py::array::forcecast>& x,
                       const py::array_t<double, py::array::c_style | py::array::forcecast>& temperature,
                       const py::array_t<double, py::array::c_style | py::array::forcecast>& pressure,
                       const py::object& order, const std::string& precision, const py::object& rtol,
                       const py::object& max_order, const std::vector<std::string>& fields,
                       const py::object& threads) {
    // The array parameters are C-contiguous doubles, converted by pybind11 where needed.
    // sweep_rows depends on that layout, because it steps through the fractions by plain pointer
    // arithmetic.
    viscora::FieldSet named;
    const Request r = private_request(order, precision, rtol, max_order, fields, threads, named);
    const Precision mode = r.precision;
    // The number of dimensions is tested first, since asking for shape(1) of a one-dimensional
    // array would throw an index error instead of this message.
    if (x.ndim() != 2 || x.shape(1) != 2)
        throw py::value_error("mole_fractions: an array of shape (n, 2), got " + py::str(x.attr("shape")).cast<std::string>());
    const auto count = static_cast<std::size_t>(x.shape(0));
    // Nothing is broadcast here, unlike in transport_coefficients: a scalar temperature or an
    // array of length 1 for several rows is refused. Without the length tests sweep_rows would
    // read past the end of the shorter array.
    if (temperature.ndim() != 1 || pressure.ndim() != 1 || static_cast<std::size_t>(temperature.shape(0)) != count ||
        static_cast<std::size_t>(pressure.shape(0)) != count)
        throw py::value_error("temperature, pressure: arrays of shape (n,) with n the rows of mole_fractions");
    Interaction it = interaction_for(diameters, mode);
    // The pointers are taken while the lock is held. The arrays are arguments of this call and so
    // stay alive until it returns.
    const double* xs = x.data();
    const double* Ts = temperature.data();
    const double* ps = pressure.data();
    const std::vector<Solution> solutions = sweep_rows(masses, it, mode, xs, Ts, ps, count, r);
    py::list out;
    // Result k belongs to row k, and n = 0 gives an empty list.
    for (const Solution& s : solutions) out.append(private_result(s, named));
    return out;
}

// Appended to the docstring of each public solver. The raw string starts with a line break, which
// separates it from the text before. Being a constant pointer to a literal, it is ready when the
// strings below are built during static initialisation.
constexpr const char* inputs_doc = R"(
Inputs in SI units: masses (two, kg), diameters (the symmetric 2 x 2 matrix of
collision diameters, m, or a molecular model: RigidSpheres, VHS, VSS or
InversePower, the last three in the accurate precision only), mole_fractions (two, non-negative, summing to 1),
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

// The system has 2N+1 unknowns with d_0 in the middle: for N = 1 these are d[0], d[1] and d[2],
// and the coefficient uses d[1].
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

// There is no zeroth unknown here, unlike in the diffusion system, so the size is 2N: for N = 1
// the unknowns are b_1 and b_-1 alone.
const std::string viscosity_doc = std::string(R"(The shear viscosity eta in Pa s of Sonine order N >= 1 (N = 1 is the first
approximation): eta = 1/2 k_B T n (x1 b_1 + x2 b_-1), B b = beta the 2N x 2N
system of the tensor basis S^(p-1)_{5/2}(c^2) c°c of each species, every entry
rounded once from its exact value. Accurate precision only: the design defines
no viscosity system.)") + inputs_doc;

// The limit of 400 is plain text here, while request_of takes it from accurate_max_order; if that
// constant changes, this sentence must change with it.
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

// The result's docstring: a line per field of the table.
std::string result_doc() {
    std::ostringstream doc;
    const auto line = [&](const std::string& name, const std::string& text) {
        // Pads the names to column 22: a name of 20 letters such as thermal_conductivity gets two
        // spaces. A name of 22 or more gets a single space; the test is needed because the
        // subtraction is unsigned and would wrap round to a huge count.
        doc << name << std::string(name.size() < 22 ? 22 - name.size() : 1, ' ') << text << "\n";
    };
    doc << "The transport coefficients of a binary mixture at one Sonine order.\n\n";
    line("order", "the Sonine order N");
    // Names and summaries come from the table, so a new row there shows up in this text without a
    // change here.
    for (const FieldRow& row : viscora::field_table) line(row.name, row.summary);
    line("errors", "for order='converged': a dict from each coefficient's field name to");
    doc << std::string(22, ' ') << "its estimated relative error; None for a fixed order, but for\n";
    doc << std::string(22, ' ') << "LennardJones and TabulatedPotential pairs: then the error the energy\n";
    doc << std::string(22, ' ') << "rule, the cross sections and the kernels cause\n\n";
    doc << "With arrays of mole fractions (shape (..., 2)), temperatures or pressures, every\n"
           "field is an array of their broadcast shape.";
    return doc.str();
}

constexpr const char* solve_doc = R"(Private: the solve of one state for the Python package.

order is an int or "converged"; rtol and max_order may be None (their defaults);
fields names the fields wanted (TransportCoefficients' names): a fixed order
assembles only the systems they need, "converged" converges every field as
transport_coefficients does (met and reached are of every field) and returns
those named; threads >= 0 (0 or None: automatic). Returns {"order": int, "values": {field: float}, "errors": {field:
float} or None, "met": bool or None, "reached": float or None, "design_bound":
float or None}, with no warning: met and reached are those of a converged
request, design_bound the design precision's bound on an entry's relative
error.)";

constexpr const char* sweep_doc = R"(Private: the solves of many states for the Python package.

_solve's arguments, with mole_fractions of shape (n, 2) and temperature and
pressure of shape (n,): the states share their bracket tables. Returns the
list of the n results of _solve, each bit for bit the single state's.)";

// pybind11 assigns the argument names by position, so f must take its parameters in exactly this
// sequence. Everything after kw_only can be given by keyword only, so a precision can't be passed
// by accident as a seventh positional argument.
template <class Function>
void def_solver(py::module_& m, const char* name, Function f, const std::string& doc) {
    m.def(name, f, doc.c_str(), py::arg("masses"), py::arg("diameters"), py::arg("mole_fractions"),
          py::arg("temperature"), py::arg("pressure"), py::arg("order"), py::kw_only(),
          py::arg("precision") = "accurate");
}

}  // namespace

void register_solvers(py::module_& m) {
    // The tuple's field names and the unit table are filled in the same loop, which keeps both in
    // the order of field_table, the order in which result_of supplies its values.
    py::list names;
    names.append("order");
    py::list table;
    for (const FieldRow& row : viscora::field_table) {
        names.append(row.name);
        table.append(py::make_tuple(row.name, row.unit,
                                    row.system == viscora::SystemKind::viscosity ? "viscosity" : "diffusion"));
    }
    names.append("errors");
    // A real Python namedtuple, so that results can be unpacked, indexed and read by name.
    const py::object result =
        py::module_::import("collections").attr("namedtuple")("TransportCoefficients", py::tuple(names));
    // pickle finds a class through its module and name, and tracebacks and help show them, so the
    // class is labelled with the package's public name.
    result.attr("__module__") = "Viscora";
    result.attr("__doc__") = result_doc();
    m.attr("TransportCoefficients") = result;
    m.attr("_field_table") = py::tuple(table);
    py::dict warning_body;
    warning_body["__module__"] = "Viscora";
    warning_body["__doc__"] = "order='converged' could not meet its rtol by max_order; the best estimate was returned.";
    // Calling type with a name, the bases and a body does what a class statement does in Python.
    // With UserWarning as the base, the standard warning filters apply to it.
    m.attr("ConvergenceWarning") = py::module_::import("builtins").attr("type")(
        "ConvergenceWarning", py::make_tuple(py::handle(PyExc_UserWarning)), warning_body);
    py::dict precision_body;
    precision_body["__module__"] = "Viscora";
    precision_body["__doc__"] =
        "precision='design' may have lost more than 1e-8 of an entry's value; precision='accurate' does not.";
    m.attr("PrecisionWarning") = py::module_::import("builtins").attr("type")(
        "PrecisionWarning", py::make_tuple(py::handle(PyExc_UserWarning)), precision_body);

    def_solver(m, "diffusion_system", &diffusion_system, system_doc);
    // Each field gets its own instance of the template, so these functions differ only in the bit
    // they set and the value they return.
    def_solver(m, "diffusion_coefficient", &single_field<Field::D12>, coefficient_doc);
    def_solver(m, "thermal_diffusion_ratio", &single_field<Field::k_T>, ratio_doc);
    def_solver(m, "thermal_conductivity", &single_field<Field::thermal_conductivity>, conductivity_doc);
    def_solver(m, "viscosity", &single_field<Field::viscosity>, viscosity_doc);
    // Registered directly because it takes two more keyword-only arguments than def_solver knows.
    // The default rtol is written here; rtol=None in the private entries takes the default of
    // Convergence instead.
    m.def("transport_coefficients", &transport_coefficients, transport_doc.c_str(), py::arg("masses"),
          py::arg("diameters"), py::arg("mole_fractions"), py::arg("temperature"), py::arg("pressure"),
          py::arg("order"), py::kw_only(), py::arg("precision") = "accurate", py::arg("rtol") = 1e-10,
          py::arg("max_order") = py::none());
    // No argument has a default, so the package has to pass each one, with None where it wants the
    // core's own choice.
    m.def("_solve", &solve_private, solve_doc, py::arg("masses"), py::arg("diameters"), py::arg("mole_fractions"),
          py::arg("temperature"), py::arg("pressure"), py::arg("order"), py::arg("precision"), py::arg("rtol"),
          py::arg("max_order"), py::arg("fields"), py::arg("threads"));
    m.def("_sweep", &sweep_private, sweep_doc, py::arg("masses"), py::arg("diameters"), py::arg("mole_fractions"),
          py::arg("temperature"), py::arg("pressure"), py::arg("order"), py::arg("precision"), py::arg("rtol"),
          py::arg("max_order"), py::arg("fields"), py::arg("threads"));
}
