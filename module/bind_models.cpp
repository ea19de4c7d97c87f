// Bindings of the molecular models: value objects that a solver takes in
// place of the diameters. Each keeps its parameters as given (a number, one
// per species or a K x K matrix, as lists), for repr, == and pickling, and
// checks them on construction.
#include "module/pybind.hpp"
// (the project header comes first)
#include <cmath>
#include <cstddef>
#include <functional>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "module/broadcast.hpp"  // require_real
#include "module/built.hpp"
#include "module/interaction.hpp"
#include "mixture/potential_system.hpp"

namespace {

using Matrix = std::vector<std::vector<double>>;

// Python's repr is used because std::to_string prints six decimals: a diameter of 1e-10 would
// appear in an error message as 0.000000.
std::string text(double x) { return py::repr(py::float_(x)).cast<std::string>(); }

// A copy of a kept parameter list, so that what the caller does with it does
// not reach the model's repr, == or pickle.
py::object fresh(const py::object& kept) { return py::module_::import("copy").attr("deepcopy")(kept); }

// A parameter of the pairs: a number for every pair, one per species (a pair
// takes the arithmetic mean of its two, the usual mixing rule of simulation
// codes), or the symmetric K x K matrix of the pairs.
struct PairParameter {
    py::object given;  // float, list of floats or list of lists of floats
    int species = 0;   // K, 0 for a number
    Matrix rows;       // the matrix as given (per-species: one row; number: 1 x 1)

    // Expands the parameter to a K x K matrix. K must equal `species` unless that is 0, since the
    // rows are indexed without a check. Per-species values 2 and 4 give {{2, 3}, {3, 4}}, and the
    // number 0.7 fills the whole matrix. The mean is arithmetic, so parameters that combine
    // geometrically are worked out elsewhere: force_constants_of and lennard_jones do it
    // themselves.
    Matrix pairs(int K) const {
        Matrix out(static_cast<std::size_t>(K), std::vector<double>(static_cast<std::size_t>(K)));
        for (std::size_t i = 0; i < out.size(); ++i)
            for (std::size_t j = 0; j < out.size(); ++j) {
                if (species == 0) out[i][j] = rows[0][0];
                else if (rows.size() == 1) out[i][j] = i == j ? rows[0][i] : 0.5 * (rows[0][i] + rows[0][j]);
                else out[i][j] = rows[i][j];
            }
        return out;
    }
};

// `check(x)` says whether a value is admitted; `admits` says what is.
PairParameter parameter(const py::handle& value, const char* name, bool number_allowed,
                        const std::function<bool(double)>& check, const std::string& admits) {
    // Reads a Python value into the three forms in turn: a sequence is tried as a matrix, then as
    // a flat list, and anything else as a number. Whatever fails to convert ends in one TypeError
    // naming the argument; a convertible value that breaks a rule raises ValueError. The
    // py::value_error thrown inside the try blocks is no cast_error, so it passes both handlers.
    PairParameter p;
    // str and bytes are sequences to Python too; they are kept out so that they end in the
    // TypeError below.
    const bool sequence = PySequence_Check(value.ptr()) != 0 && !py::isinstance<py::str>(value) &&
                          !py::isinstance<py::bytes>(value);
    try {
        if (sequence) {
            try {
                // A flat list fails this conversion at its first element, a number where a row is
                // expected, and goes on to the handler below. An empty list converts to a matrix
                // of no rows and is caught by the species test.
                p.rows = value.cast<Matrix>();
                p.species = static_cast<int>(p.rows.size());
                for (const auto& row : p.rows)
                    if (row.size() != p.rows.size())
                        throw py::value_error(std::string(name) + ": a matrix of the pairs must be square, got a row of " +
                                              std::to_string(row.size()) + " in " + std::to_string(p.rows.size()));
                // The comparison is exact, without tolerance: the mirrored entries must be the
                // same double. A NaN off the diagonal also fails here, as it differs from itself;
                // one on the diagonal is left to the value check.
                for (std::size_t i = 0; i < p.rows.size(); ++i)
                    for (std::size_t j = 0; j < i; ++j)
                        if (p.rows[i][j] != p.rows[j][i])
                            throw py::value_error(std::string(name) + ": the matrix of the pairs must be symmetric");
                // What is kept is rebuilt from the converted numbers, so tuples, arrays and ints
                // all become lists of floats, and repr and == do not depend on the container the
                // caller used.
                p.given = py::cast(p.rows);
            } catch (const py::cast_error&) {
                // A failure of this second conversion leaves the inner handler and is caught by
                // the outer one, which raises the TypeError.
                p.rows = {value.cast<std::vector<double>>()};
                p.species = static_cast<int>(p.rows[0].size());
                p.given = py::cast(p.rows[0]);
            }
            if (p.species == 0) throw py::value_error(std::string(name) + ": needs at least one species");
        } else {
            // Thrown to reach the same TypeError as a failed conversion; the message then leaves
            // out "a number".
            if (!number_allowed) throw py::cast_error();
            // `species` stays 0, the mark of a number that fits any count of species. An int is
            // accepted and kept as a float, so omega=1 reads back as 1.0.
            p.rows = {{value.cast<double>()}};
            p.given = py::float_(p.rows[0][0]);
        }
    } catch (const py::cast_error&) {
        throw py::type_error(std::string(name) + ": takes " + (number_allowed ? "a number, " : "") +
                             "one number per species or a matrix of the pairs, got " +
                             py::repr(value).cast<std::string>());
    }
    // The values are checked as given, before any mixing. For omega that is enough: the mean of
    // two numbers in [0.5, 1] lies there as well.
    for (const auto& row : p.rows)
        for (double x : row)
            if (!check(x)) throw py::value_error(std::string(name) + ": " + admits + ", got " + text(x));
    return p;
}

bool positive(double x) { return std::isfinite(x) && x > 0; }

// sqrt(a b) of two positive finite numbers, also where their product leaves
// the normal range (it is then the product of the roots).
double geometric_mean(double a, double b) {
    // For a = b = 1e-200 the product underflows to 0 and its root would be 0, whereas the product
    // of the roots is 1e-100 * 1e-100 = 1e-200. In the normal range the single root is taken, with
    // one rounding fewer: 4 and 9 give sqrt(36) = 6.
    const double product = a * b;
    if (std::isfinite(product) && product >= std::numeric_limits<double>::min()) return std::sqrt(product);
    return std::sqrt(a) * std::sqrt(b);
}

PairParameter diameters_of(const py::handle& d) {
    return parameter(d, "diameters", false, positive, "must be positive and finite");
}
PairParameter omega_of(const py::handle& w) {
    // Both ends are admitted. NaN fails the comparisons and is refused without a test of its own.
    return parameter(w, "omega", true, [](double x) { return x >= 0.5 && x <= 1.0; },
                     "must lie between 0.5 (rigid spheres) and 1 (Maxwell molecules)");
}
// Towards alpha = 0 every collision scatters straight back, which transfers
// no shear: the viscosity grows as 1/alpha, and the viscosity system's double
// solve loses as many digits (at 1e-14 the third, at 1e-20 the sign). Above
// 1e-6 the loss stays below about 1e-10; measured values lie between 1 and 2.
constexpr double smallest_alpha = 1e-6;
PairParameter alpha_of(const py::handle& a) {
    // `positive` is what refuses infinity, which the lower bound alone would let through.
    return parameter(a, "alpha", true, [](double x) { return positive(x) && x >= smallest_alpha; },
                     "must be finite and at least 1e-6 (towards 0 the viscosity diverges as 1/alpha)");
}
double T_ref_of(double T) {
    if (!positive(T)) throw py::value_error("T_ref: must be positive and finite, got " + text(T));
    return T;
}

// Every parameter of a model names the same species as its diameters.
void same_species(const PairParameter& d, const PairParameter& p, const char* name) {
    // A number has species 0 and goes with any model. For the other forms the counts must agree,
    // because interaction_of expands omega and alpha with the K of the diameters, and a shorter
    // list would be indexed past its end.
    if (p.species != 0 && p.species != d.species)
        throw py::value_error(std::string(name) + ": " + std::to_string(p.species) + " species, but the diameters have " +
                              std::to_string(d.species));
}

// A force constant per species gives the pairs the geometric mean of their
// two: a pair's strength then lies between its species' on the logarithmic
// scale on which the collision integrals take it, as the power
// K^(2/(nu-1)), so that the pair's scale is the geometric mean of theirs.
PairParameter force_constants_of(const py::handle& K) {
    // `rows` leaves this function as the full matrix even for per-species input, unlike the other
    // parameters, whose `rows` stay as given. interaction_of relies on that and hands `rows`
    // straight to the collision model. Constants 1 and 4 become {{1, 2}, {2, 4}}.
    PairParameter p = parameter(K, "force_constants", false, positive, "must be positive and finite");
    // One row means per-species values, or a 1 x 1 matrix, for which the expansion changes
    // nothing.
    if (p.rows.size() == 1) {
        Matrix m(p.rows[0].size(), std::vector<double>(p.rows[0].size()));
        for (std::size_t i = 0; i < m.size(); ++i)
            for (std::size_t j = 0; j < m.size(); ++j)
                m[i][j] = i == j ? p.rows[0][i] : geometric_mean(p.rows[0][i], p.rows[0][j]);
        p.rows.swap(m);  // `given` keeps the list as given
    }
    return p;
}
double nu_of(double nu) {
    // Written as a negated condition so that NaN is refused too. The bound is strict: 3 itself
    // raises.
    if (!(std::isfinite(nu) && nu > 3))
        throw py::value_error("nu: must be finite and above 3 (the collision integrals diverge at 3), got " + text(nu));
    return nu;
}

struct RigidSpheres {
    // The diameters are expanded to pairs when a solver asks, in interaction_of; the model itself
    // holds the form given.
    PairParameter diameters;
};

struct HardSpheres {  // variable hard spheres
    // The struct is filled by position, in the constructor and in unpickling. Both members have
    // the same type, so exchanging them here would compile and swap the two parameters.
    PairParameter diameters, omega;
    double T_ref;
};

struct SoftSpheres {  // variable soft spheres
    // Filled by position like HardSpheres, here with three parameters of one type: a change of
    // order has to be made in the two places that build the struct as well.
    PairParameter diameters, omega, alpha;
    double T_ref;
};

struct InversePower {  // force K r^-nu
    // Comes first in the struct and in the Python signature. Braced initialisers are evaluated
    // from left to right, so a bad nu is reported before a bad force constant.
    double nu;
    PairParameter force_constants;
};

// A central potential by pair, made once at construction and shared by
// every state that names it.
using PairPotentials = std::vector<std::vector<std::shared_ptr<const viscora::PairPotential>>>;

struct LennardJones {  // 4 epsilon ((sigma/r)^12 - (sigma/r)^6)
    // Both hold the values as given. The mixed values of the pairs exist only inside `pairs`.
    PairParameter epsilon, sigma;
    // Indexed [i][j], K x K. Entries may point to the same potential, and copies of the struct
    // share the potentials rather than rebuild them.
    PairPotentials pairs;
    int species;  // K
};

struct TabulatedPotential {  // V(r) by pair
    // Replaced by new lists once the tables have been read, so the model does not follow later
    // changes to the caller's arrays.
    py::object r, V;       // the tables read, as lists of floats: one table, or K x K of them
    PairPotentials pairs;  // 1 x 1 for one table shared by every pair
    int species;           // K, 0 for one table
};

// The Lorentz–Berthelot rule for per-species values: sigma_ij the mean,
// epsilon_ij the geometric mean; a matrix is taken as it is.
LennardJones lennard_jones(const py::object& epsilon, const py::object& sigma) {
    // Both parameters are fully checked before they are compared with each other; the empty pairs
    // and the 0 are filled in below.
    LennardJones out{parameter(epsilon, "epsilon", false, positive, "must be positive and finite (J)"),
                     parameter(sigma, "sigma", false, positive, "must be positive and finite (m)"), {}, 0};
    if (out.epsilon.species != out.sigma.species)
        throw py::value_error("epsilon: " + std::to_string(out.epsilon.species) + " species, but sigma has " +
                              std::to_string(out.sigma.species));
    // One row stands for the per-species form. With a single species the list [x] and the matrix
    // [[x]] both have one row and mean the same, so they may be mixed there.
    if ((out.epsilon.rows.size() == 1) != (out.sigma.rows.size() == 1))
        throw py::value_error("epsilon: give epsilon and sigma alike, both per species or both as matrices of the pairs");
    const int K = out.sigma.species;
    out.species = K;
    // The arithmetic mean of PairParameter::pairs is the rule wanted for sigma. It would be wrong
    // for epsilon: depths 1 and 4 combine to 2, not to 2.5, hence the separate expression below.
    const Matrix s = out.sigma.pairs(K);
    for (int i = 0; i < K; ++i) {
        out.pairs.emplace_back();
        for (int j = 0; j < K; ++j) {
            const auto a = static_cast<std::size_t>(i), b = static_cast<std::size_t>(j);
            const double e = out.epsilon.rows.size() == 1 ? (i == j ? out.epsilon.rows[0][a]
                                                                    : geometric_mean(out.epsilon.rows[0][a], out.epsilon.rows[0][b]))
                                                          : out.epsilon.rows[a][b];
            // Pairs of equal parameters share one potential, and so its
            // collision data.
            std::shared_ptr<const viscora::PairPotential> pair;
            // The search covers the finished rows and the row in progress, because `out.pairs`
            // already holds both. The comparison is exact, which suffices: both mixing rules are
            // symmetric, so pair (1, 0) works out to the same doubles as (0, 1).
            for (const auto& row : out.pairs)
                for (const auto& other : row)
                    if (other->energy == e && other->length == s[a][b]) pair = other;
            out.pairs.back().push_back(pair != nullptr ? pair : viscora::lennard_jones_pair(e, s[a][b]));
        }
    }
    return out;
}

std::shared_ptr<const viscora::PairPotential> one_table(const py::handle& r, const py::handle& V, const std::string& where) {
    // Converts one table and has the potential built from it. `where` is the table's place in an
    // arrangement, such as "[0][1]", or empty for a single table; it goes into the messages so
    // that the caller can tell which table was refused.
    std::vector<double> rs, Vs;
    require_real(r, ("r" + where).c_str());
    require_real(V, ("V" + where).c_str());
    try {
        rs = r.cast<std::vector<double>>();
    } catch (const py::cast_error&) {
        throw py::type_error("r" + where + ": takes a sequence of distances in m, got " + py::repr(r).cast<std::string>());
    }
    try {
        Vs = V.cast<std::vector<double>>();
    } catch (const py::cast_error&) {
        throw py::type_error("V" + where + ": takes a sequence of energies in J, got " + py::repr(V).cast<std::string>());
    }
    // The rules on the table's shape are those of tabulated_pair. Its invalid_argument is caught
    // to be worded in terms of the Python arguments; other exceptions pass unchanged.
    try {
        return viscora::tabulated_pair(rs, Vs);
    } catch (const std::invalid_argument& e) {
        std::string what = e.what();
        // Name the argument: the checks' messages start with the array they
        // concern ("r: ...", or "tabulated potential: r must ...").
        const std::string table = "tabulated potential: ";
        // rfind(text, 0) == 0 tests whether the message starts with the text. "tabulated
        // potential: r must increase" for table [0][1] becomes "r[0][1]: r must increase"; a rest
        // that does not start with "r " is put down to V.
        if (what.rfind(table, 0) == 0) {
            what = what.substr(table.size());
            const bool distances = what.rfind("r ", 0) == 0;
            throw py::value_error(std::string(distances ? "r" : "V") + where + ": " + what);
        }
        // Here the message already starts with the argument, and the place is inserted after its
        // first letter: "V: too short" becomes "V[0][1]: too short".
        if (what.rfind("r:", 0) == 0 || what.rfind("V:", 0) == 0)
            throw py::value_error(what.substr(0, 1) + where + what.substr(1));
        throw py::value_error("V" + where + ": " + what);
    }
}

TabulatedPotential tabulated(const py::object& r, const py::object& V) {
    TabulatedPotential out{r, V, {}, 0};
    // Counts the nesting by following first elements: 1 for a flat table, 3 for a K x K
    // arrangement. A number and an empty list both give 0 and are refused further down. The limit
    // of 4 ends the walk for a list that contains itself.
    const auto depth = [](const py::handle& x) {
        int d = 0;
        py::object v = py::reinterpret_borrow<py::object>(x);
        // (a 0-d array is a sequence without a length)
        while (PySequence_Check(v.ptr()) != 0 && !py::isinstance<py::str>(v) && d < 4) {
            const Py_ssize_t length = PyObject_Length(v.ptr());
            // A failed length call leaves a Python error pending, which must be cleared before the
            // interpreter is used again.
            if (length < 0) PyErr_Clear();
            if (length <= 0) break;
            v = v[py::int_(0)];
            ++d;
        }
        return d;
    };
    const int dr = depth(r), dV = depth(V);
    // Compared first, so that from here on one depth describes both arguments.
    if (dr != dV) throw py::value_error("V: must be arranged as r is (one table, or a K x K arrangement of tables)");
    if (dr == 1) {
        // A 1 x 1 arrangement with `species` left at 0 marks a table for all pairs; interaction_of
        // then accepts any count of species.
        out.pairs = {{one_table(r, V, "")}};
        out.r = py::cast(r.cast<std::vector<double>>());
        out.V = py::cast(V.cast<std::vector<double>>());
        return out;
    }
    // Depth 2 has no meaning here: it would be one list of tables, from which the pairs could not
    // be told.
    if (dr != 3) throw py::value_error("r: one sequence of distances, or a K x K arrangement of them");
    const auto K = static_cast<int>(py::len(r));
    if (static_cast<int>(py::len(V)) != K)
        throw py::value_error("V: " + std::to_string(py::len(V)) + " rows of tables, r has " + std::to_string(K));
    out.species = K;
    for (int i = 0; i < K; ++i) {
        const py::object ri = r[py::int_(i)], Vi = V[py::int_(i)];
        // The depth was probed along first elements only, so the length of every row is checked
        // before it is indexed.
        if (static_cast<int>(py::len(ri)) != K || static_cast<int>(py::len(Vi)) != K)
            throw py::value_error("r: the arrangement of tables must be K x K, got a row of " +
                                  std::to_string(py::len(ri)) + " in " + std::to_string(K));
        out.pairs.emplace_back();
        for (int j = 0; j < K; ++j) {
            const std::string where = "[" + std::to_string(i) + "][" + std::to_string(j) + "]";
            // The full arrangement is read, lower triangle included, so a faulty table is reported
            // under its own indices before the symmetry is looked at.
            out.pairs.back().push_back(one_table(ri[py::int_(j)], Vi[py::int_(j)], where));
        }
    }
    for (int i = 0; i < K; ++i)
        for (int j = 0; j < i; ++j) {
            // The tables are compared as doubles after conversion, so a list and an array of the
            // same numbers count as equal. Equality is exact, element by element and in length.
            const py::object a = r[py::int_(i)][py::int_(j)], b = r[py::int_(j)][py::int_(i)];
            const py::object c = V[py::int_(i)][py::int_(j)], d = V[py::int_(j)][py::int_(i)];
            if (!(a.cast<std::vector<double>>() == b.cast<std::vector<double>>()) ||
                !(c.cast<std::vector<double>>() == d.cast<std::vector<double>>()))
                throw py::value_error("r: the tables of pairs (i, j) and (j, i) must be the same, differ at (" +
                                      std::to_string(i) + ", " + std::to_string(j) + ")");
            // The potential built for (i, j) is dropped in favour of the one of (j, i), so that
            // both directions of a pair share one object, as in lennard_jones.
            out.pairs[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)] =
                out.pairs[static_cast<std::size_t>(j)][static_cast<std::size_t>(i)];
        }
    using Tables = std::vector<std::vector<std::vector<double>>>;
    // Done last, when each table has been converted once already, so these casts repeat
    // conversions known to succeed.
    out.r = py::cast(r.cast<Tables>());
    out.V = py::cast(V.cast<Tables>());
    return out;
}

bool equal(const py::object& a, const py::object& b) { return a.equal(b); }

// The getter of a parameter as given, a copy from a built model.
template <class T, PairParameter T::*field>
auto given() {
    // The field is a template argument, so one definition serves the parameters of all models, and
    // the lambda captures nothing.
    return on_built<T>([](const T& s) { return fresh((s.*field).given); });
}

constexpr const char* rigid_doc = R"(Rigid spheres of the given diameters (m): one per species, a pair taking the
mean of its two, or the symmetric matrix of the pairs. Solvers give the same
results as for the diameters themselves.)";

// With omega = 0.5 the exponent omega - 1/2 is 0 and Gamma(5/2 - 1/2) = Gamma(2) = 1, which leaves
// pi d_ref^2 whatever T_ref and g are.
constexpr const char* hard_doc = R"(Variable hard spheres (Bird): total cross section
pi d_ref^2 (2 k_B T_ref / (mu g^2))^(omega - 1/2) / Gamma(5/2 - omega) at
relative speed g, isotropic scattering, so that the viscosity of a simple gas
goes as T^omega.

diameters   d_ref in m at T_ref: one per species (a pair takes the mean of its two)
            or the symmetric matrix of the pairs
omega       the viscosity-temperature index, 0.5 (rigid spheres) to 1 (Maxwell
            molecules): a number, one per species (means for the pairs) or a matrix
T_ref       the reference temperature in K

omega = 0.5 gives rigid spheres of diameters d_ref bit for bit, at any T_ref.
Accurate precision only.)";

constexpr const char* soft_doc = R"(Variable soft spheres (Koura and Matsumoto): the total cross section of
variable hard spheres, with the impact parameter b = d cos^alpha(chi / 2).

diameters, omega, T_ref   as for VHS
alpha                     the scattering exponent, >= 1e-6 (1: VHS); a number, one per
                          species (means for the pairs) or a matrix

alpha = 1 gives VHS, and omega = 0.5 with alpha = 1 rigid spheres bit for bit.
Accurate precision only.)";

// For nu = 5 the term 2/(nu-1) is 1/2: the collision integrals go as T^0 and the viscosity index
// is 1, that of Maxwell molecules.
constexpr const char* power_doc = R"(Inverse-power-law molecules: a repulsive force K_ij r^-nu between a
molecule of species i and one of species j, potential K r^(1-nu) / (nu - 1).

nu                the force exponent, finite and > 3; nu = 5 gives Maxwell molecules
force_constants   K in N m^nu: one per species (a pair takes the geometric mean
                  sqrt(K_i K_j)) or the symmetric matrix of the pairs

The collision integrals go as T^(1/2 - 2/(nu-1)) (a viscosity index
omega = 1/2 + 2/(nu-1)); their angular integrals are computed in multiple
precision with an error bound that joins each entry's rounding bound; they
converge fast for integer nu - 1 up to about 30, and a solver refuses an
exponent whose integrals do not (ValueError naming nu). Accurate precision only.)";

// At r = 2^(1/6) sigma the ratio (sigma/r)^6 is 1/2, so V = 4 epsilon (1/4 - 1/2) = -epsilon, the
// bottom of the well.
constexpr const char* lj_doc = R"(Lennard-Jones (12-6) molecules: V(r) = 4 epsilon ((sigma/r)^12 - (sigma/r)^6)
between a molecule of species i and one of species j.

epsilon   the well depth in J: one per species (a pair takes the geometric mean
          sqrt(epsilon_i epsilon_j)) or the symmetric matrix of the pairs
sigma     the distance where V = 0, in m: one per species (a pair takes the mean,
          the Lorentz–Berthelot rule) or the symmetric matrix of the pairs

The brackets are integrals over the collision energy of classical cross
sections computed in double precision (orbiting below the critical energy
handled explicitly); every result states the error the energy rule and the
cross sections cause.
Accurate precision only.)";

// A power law V = C r^-n gives ln V = ln C - n ln r, a straight line in ln r, which a cubic spline
// reproduces; this is why the logarithm is used where the sign of V allows it.
constexpr const char* table_doc = R"(A tabulated pair potential V(r): distances r in m (at least 4, increasing)
and energies V in J, either one table for every pair or a K x K arrangement of
tables (r[i][j], V[i][j], the same for (i, j) and (j, i)).

The curve is a cubic spline in ln r (of ln V where every V > 0, so that a
sampled power law is reproduced exactly), continued inside the table by the
repulsive power A r^-n and outside by the tail's power C r^-m that match the
curve's value and logarithmic slope at the ends. The table must be repulsive
at its first knot (V > 0, falling) and decaying at its last (|V| falling), its
knots no closer in ln r than 1e-3 of their mean spacing (else ValueError naming
r), and with one orbiting range: r^3 V'(r) / 2 has no second positive maximum
rising more than 5 % of its highest above the dip between (a second well or a
barrier beyond the well: ValueError naming V).
Accurate precision only.)";

// These texts are shared between classes: the one on the diameters by RigidSpheres, VHS and VSS,
// those on omega and T_ref by VHS and VSS. A change has to hold for each of them.
constexpr const char* diameters_doc = "The diameters in m as given: one per species, or the matrix of the pairs.";
constexpr const char* omega_doc = "The viscosity-temperature index as given: one number, one per species or a matrix.";
constexpr const char* alpha_doc = "The scattering exponent as given: one number, one per species or a matrix.";
constexpr const char* T_ref_doc = "The reference temperature of the diameters, K.";

}  // namespace

// Turns a solver's argument into one Interaction: a matrix for the state's diameters, the
// collision model and a name for messages. The models are recognised by type, and whatever is none
// of them is tried as a plain matrix of diameters. The count of species of a model is compared
// with the solver's before anything is expanded; a mismatch raises ValueError naming the parameter
// that sets the count.
Interaction interaction_of(const py::handle& argument, int species) {
    Interaction out;
    // Shared by the three sphere models. A null omega means rigid spheres, a null alpha means 1.0
    // for each pair. The collision kind and T_ref are left for the caller to set.
    const auto fill = [&](const PairParameter& d, const PairParameter* omega, const PairParameter* alpha) {
        const int K = d.species;
        // Before any matrix of the pairs is built: a long list of species
        // must not cost K^2 memory to be refused.
        if (K != species)
            throw py::value_error("diameters: the model has " + std::to_string(K) + " species, this solver takes " +
                                  std::to_string(species));
        out.diameters = d.pairs(K);
        // Rigid spheres keep the empty matrix of the default pairs.
        if (omega == nullptr) return;
        const Matrix o = omega->pairs(K);
        const Matrix a = alpha != nullptr ? alpha->pairs(K) : Matrix();
        const auto size = static_cast<std::size_t>(K);
        out.model.pairs.assign(size, std::vector<viscora::PairModel>(size));
        // The braces fill a PairModel by position, omega and then alpha; the exponent that inverse
        // powers add as a third value keeps its default.
        for (std::size_t i = 0; i < size; ++i)
            for (std::size_t j = 0; j < size; ++j) out.model.pairs[i][j] = {o[i][j], a.empty() ? 1.0 : a[i][j]};
    };
    if (py::isinstance<InversePower>(argument)) {
        const auto& m = built<InversePower>(argument);
        const int K = m.force_constants.species;
        if (K != species)
            throw py::value_error("force_constants: the model has " + std::to_string(K) +
                                  " species, this solver takes " + std::to_string(species));
        const auto size = static_cast<std::size_t>(K);
        // The state's diameters are unused by the model: ones keep its checks.
        out.diameters = Matrix(size, std::vector<double>(size, 1.0));
        // nu = 5 gives 0.5 + 2/4 = 1, and nu = 9 gives 0.75. nu_of admits nothing at or below 3,
        // so the divisor stays above 2 and omega below 1.5.
        const double omega = 0.5 + 2 / (m.nu - 1);
        out.model.kind = viscora::CollisionKind::inverse_power;
        // All pairs have the same exponents; they differ in the force constants alone, which go in
        // as a matrix of their own.
        out.model.pairs.assign(size, std::vector<viscora::PairModel>(size, {omega, 1.0, m.nu}));
        // This is the full K x K matrix even for per-species input, because force_constants_of has
        // already expanded it.
        out.model.force = m.force_constants.rows;
        out.name = "InversePower";
    } else if (py::isinstance<LennardJones>(argument) || py::isinstance<TabulatedPotential>(argument)) {
        const bool lj = py::isinstance<LennardJones>(argument);
        const PairPotentials& pairs = lj ? built<LennardJones>(argument).pairs
                                         : built<TabulatedPotential>(argument).pairs;
        const int K = lj ? built<LennardJones>(argument).species : built<TabulatedPotential>(argument).species;
        // K = 0 is a single table, which suits any number of species.
        if (K != 0 && K != species)
            throw py::value_error(std::string(lj ? "sigma" : "r") + ": the model has " + std::to_string(K) +
                                  " species, this solver takes " + std::to_string(species));
        const auto size = static_cast<std::size_t>(species);
        auto& potentials = out.model.potentials;
        potentials.assign(size, std::vector<std::shared_ptr<const viscora::PairPotential>>(size));
        out.diameters = Matrix(size, std::vector<double>(size));
        for (std::size_t i = 0; i < size; ++i)
            for (std::size_t j = 0; j < size; ++j) {
                // The pointers are copied and not the potentials, so pairs that share a potential
                // in the model share it here too, as do repeated solver calls with the same model.
                potentials[i][j] = K == 0 ? pairs[0][0] : pairs[i][j];
                out.diameters[i][j] = potentials[i][j]->length;  // the pairs' scale lengths
            }
        out.model.kind = viscora::CollisionKind::potential;
        out.name = lj ? "LennardJones" : "TabulatedPotential";
    } else if (py::isinstance<RigidSpheres>(argument)) {
        fill(built<RigidSpheres>(argument).diameters, nullptr, nullptr);
        out.name = "RigidSpheres";
    } else if (py::isinstance<HardSpheres>(argument)) {
        const auto& m = built<HardSpheres>(argument);
        // `fill` also checks the species, so it comes before the settings that complete the model.
        // T_ref is one number for all pairs.
        fill(m.diameters, &m.omega, nullptr);
        out.model.kind = viscora::CollisionKind::variable_hard_spheres;
        out.model.T_ref = m.T_ref;
        out.name = "VHS";
    } else if (py::isinstance<SoftSpheres>(argument)) {
        const auto& m = built<SoftSpheres>(argument);
        fill(m.diameters, &m.omega, &m.alpha);
        out.model.kind = viscora::CollisionKind::variable_soft_spheres;
        out.model.T_ref = m.T_ref;
        out.name = "VSS";
    } else {
        // The plain matrix leaves the collision model at its default and takes the name
        // "RigidSpheres", like the model of that name.
        try {
            out.diameters = argument.cast<Matrix>();
        } catch (const py::cast_error&) {
            throw py::type_error("diameters: takes a matrix of diameters or a model (RigidSpheres, VHS, VSS, "
                                 "InversePower, LennardJones, TabulatedPotential), got " +
                                 py::repr(argument).cast<std::string>());
        }
        out.name = "RigidSpheres";
    }
    return out;
}

void require_rigid_spheres(const Interaction& interaction) {
    // The model's own test decides, not the name, which serves the message.
    if (!interaction.model.rigid_spheres())
        throw py::value_error("diameters: precision 'design' takes rigid spheres only, got a " + interaction.name +
                              " model; use precision='accurate'");
}

// Binds the six models after one pattern: the constructor checks and converts, the getters return
// copies, == compares the values as given, and the pickled state holds the constructor's arguments
// in their order. Unpickling sends each of them through the same checking functions as the
// constructor. Adding a parameter to a model therefore means changing its struct, constructor,
// getter, repr, == and both halves of the pickle together.
void register_models(py::module_& m) {
    py::class_<RigidSpheres>(m, "RigidSpheres", rigid_doc)
        .def(py::init([](const py::object& d) { return RigidSpheres{diameters_of(d)}; }), py::arg("diameters"),
             "Rigid spheres of these diameters (m): one per species or the matrix of the pairs.")
        .def_property_readonly("diameters", given<RigidSpheres, &RigidSpheres::diameters>(), diameters_doc)
        .def("__repr__", on_built<RigidSpheres>([](const RigidSpheres& s) {
            return "RigidSpheres(" + py::repr(s.diameters.given).cast<std::string>() + ")";
        }))
        .def("__eq__", [](Built<RigidSpheres> self, const py::object& b) {
            const auto& a = *self.value;
            // The type is tested first, since built<RigidSpheres> may be applied only to an object
            // of that type; comparison with anything else gives False.
            return py::isinstance<RigidSpheres>(b) &&
                   equal(a.diameters.given, built<RigidSpheres>(b).diameters.given);
        })
        .def(py::pickle(on_built<RigidSpheres>([](const RigidSpheres& s) {
                            return py::make_tuple(fresh(s.diameters.given));
                        }),
                        [](const py::tuple& t) { return RigidSpheres{diameters_of(t[0])}; }));

    py::class_<HardSpheres>(m, "VHS", hard_doc)
        .def(py::init([](const py::object& d, const py::object& omega, double T_ref) {
                 // The parameters are checked singly, from left to right, before their counts are
                 // compared, so a bad omega value is reported ahead of a wrong number of species.
                 HardSpheres s{diameters_of(d), omega_of(omega), T_ref_of(T_ref)};
                 same_species(s.diameters, s.omega, "omega");
                 return s;
             }),
             py::arg("diameters"), py::arg("omega"), py::arg("T_ref"),
             "Variable hard spheres of reference diameters d_ref (m) at T_ref (K) and index omega (class docstring).")
        .def_property_readonly("diameters", given<HardSpheres, &HardSpheres::diameters>(), diameters_doc)
        .def_property_readonly("omega", given<HardSpheres, &HardSpheres::omega>(), omega_doc)
        .def_property_readonly("T_ref", on_built<HardSpheres>([](const HardSpheres& s) { return s.T_ref; }), T_ref_doc)
        .def("__repr__", on_built<HardSpheres>([](const HardSpheres& s) {
            return py::str("VHS(diameters={!r}, omega={!r}, T_ref={!r})")
                .format(s.diameters.given, s.omega.given, s.T_ref);
        }))
        .def("__eq__", [](Built<HardSpheres> self, const py::object& o) {
            const auto& a = *self.value;
            if (!py::isinstance<HardSpheres>(o)) return false;
            const auto& b = built<HardSpheres>(o);
            // T_ref takes part even where it has no effect: two models with omega = 0.5 and T_ref
            // 273 and 300 are unequal, though both act as the same rigid spheres.
            return equal(a.diameters.given, b.diameters.given) && equal(a.omega.given, b.omega.given) &&
                   a.T_ref == b.T_ref;
        })
        .def(py::pickle(on_built<HardSpheres>([](const HardSpheres& s) {
                            // The unpickling lambda reads these by index, 0 to 2, so the order
                            // here must not change on its own.
                            return py::make_tuple(fresh(s.diameters.given), fresh(s.omega.given), s.T_ref);
                        }),
                        [](const py::tuple& t) {
                            return HardSpheres{diameters_of(t[0]), omega_of(t[1]), T_ref_of(t[2].cast<double>())};
                        }));

    py::class_<SoftSpheres>(m, "VSS", soft_doc)
        .def(py::init([](const py::object& d, const py::object& omega, const py::object& alpha, double T_ref) {
                 SoftSpheres s{diameters_of(d), omega_of(omega), alpha_of(alpha), T_ref_of(T_ref)};
                 // omega and alpha are each held against the diameters, which makes them agree
                 // with one another as well; either may still be a single number.
                 same_species(s.diameters, s.omega, "omega");
                 same_species(s.diameters, s.alpha, "alpha");
                 return s;
             }),
             py::arg("diameters"), py::arg("omega"), py::arg("alpha"), py::arg("T_ref"),
             "Variable soft spheres of reference diameters d_ref (m) at T_ref (K), index omega and scattering "
             "exponent alpha (class docstring).")
        .def_property_readonly("diameters", given<SoftSpheres, &SoftSpheres::diameters>(), diameters_doc)
        .def_property_readonly("omega", given<SoftSpheres, &SoftSpheres::omega>(), omega_doc)
        .def_property_readonly("alpha", given<SoftSpheres, &SoftSpheres::alpha>(), alpha_doc)
        .def_property_readonly("T_ref", on_built<SoftSpheres>([](const SoftSpheres& s) { return s.T_ref; }), T_ref_doc)
        .def("__repr__", on_built<SoftSpheres>([](const SoftSpheres& s) {
            return py::str("VSS(diameters={!r}, omega={!r}, alpha={!r}, T_ref={!r})")
                .format(s.diameters.given, s.omega.given, s.alpha.given, s.T_ref);
        }))
        .def("__eq__", [](Built<SoftSpheres> self, const py::object& o) {
            const auto& a = *self.value;
            if (!py::isinstance<SoftSpheres>(o)) return false;
            const auto& b = built<SoftSpheres>(o);
            return equal(a.diameters.given, b.diameters.given) && equal(a.omega.given, b.omega.given) &&
                   equal(a.alpha.given, b.alpha.given) && a.T_ref == b.T_ref;
        })
        .def(py::pickle(
            on_built<SoftSpheres>([](const SoftSpheres& s) {
                return py::make_tuple(fresh(s.diameters.given), fresh(s.omega.given), fresh(s.alpha.given), s.T_ref);
            }),
            [](const py::tuple& t) {
                return SoftSpheres{diameters_of(t[0]), omega_of(t[1]), alpha_of(t[2]), T_ref_of(t[3].cast<double>())};
            }));

    py::class_<InversePower>(m, "InversePower", power_doc)
        .def(py::init([](double nu, const py::object& K) { return InversePower{nu_of(nu), force_constants_of(K)}; }),
             py::arg("nu"), py::arg("force_constants"),
             "Inverse-power-law molecules of force exponent nu and force constants K (N m^nu) (class docstring).")
        .def_property_readonly("nu", on_built<InversePower>([](const InversePower& s) { return s.nu; }),
                               "The force exponent.")
        .def_property_readonly(
            "force_constants", given<InversePower, &InversePower::force_constants>(),
            "The force constants in N m^nu as given: one per species, or the matrix of the pairs.")
        .def("__repr__", on_built<InversePower>([](const InversePower& s) {
            // Prints the constants as given: [1.0, 4.0] appears as that list and not as the 2 x 2
            // matrix kept for the solvers.
            return py::str("InversePower(nu={!r}, force_constants={!r})").format(s.nu, s.force_constants.given);
        }))
        .def("__eq__", [](Built<InversePower> self, const py::object& o) {
            const auto& a = *self.value;
            if (!py::isinstance<InversePower>(o)) return false;
            const auto& b = built<InversePower>(o);
            return a.nu == b.nu && equal(a.force_constants.given, b.force_constants.given);
        })
        .def(py::pickle(on_built<InversePower>([](const InversePower& s) {
                            return py::make_tuple(s.nu, fresh(s.force_constants.given));
                        }),
                        [](const py::tuple& t) {
                            return InversePower{nu_of(t[0].cast<double>()), force_constants_of(t[1])};
                        }));

    py::class_<LennardJones>(m, "LennardJones", lj_doc)
        .def(py::init(&lennard_jones), py::arg("epsilon"), py::arg("sigma"),
             "Lennard-Jones molecules of well depth epsilon (J) and zero sigma (m) (class docstring).")
        .def_property_readonly("epsilon", given<LennardJones, &LennardJones::epsilon>(),
                               "The well depths in J as given: one per species, or the matrix of the pairs.")
        .def_property_readonly("sigma", given<LennardJones, &LennardJones::sigma>(),
                               "The zeros of the potential in m as given: one per species, or the matrix of the pairs.")
        .def("__repr__", on_built<LennardJones>([](const LennardJones& s) {
            return py::str("LennardJones(epsilon={!r}, sigma={!r})").format(s.epsilon.given, s.sigma.given);
        }))
        .def("__eq__", [](Built<LennardJones> self, const py::object& o) {
            const auto& a = *self.value;
            if (!py::isinstance<LennardJones>(o)) return false;
            const auto& b = built<LennardJones>(o);
            return equal(a.epsilon.given, b.epsilon.given) && equal(a.sigma.given, b.sigma.given);
        })
        .def(py::pickle(on_built<LennardJones>([](const LennardJones& s) {
                            // The mixed pairs are not stored. lennard_jones works them out again
                            // from these two, so a restored model has potentials of its own, not
                            // shared with the original.
                            return py::make_tuple(fresh(s.epsilon.given), fresh(s.sigma.given));
                        }),
                        [](const py::tuple& t) { return lennard_jones(t[0], t[1]); }));

    // r and V are plain Python objects and not PairParameters, so their getters call `fresh`
    // directly instead of going through `given`.
    py::class_<TabulatedPotential>(m, "TabulatedPotential", table_doc)
        .def(py::init(&tabulated), py::arg("r"), py::arg("V"),
             "A pair potential tabulated at distances r (m) with energies V (J) (class docstring).")
        .def_property_readonly("r",
                               on_built<TabulatedPotential>([](const TabulatedPotential& s) { return fresh(s.r); }),
                               "The distances read, m: a list of floats (K lists of K of them for K x K tables).")
        .def_property_readonly("V",
                               on_built<TabulatedPotential>([](const TabulatedPotential& s) { return fresh(s.V); }),
                               "The energies read, J: a list of floats (K lists of K of them for K x K tables).")
        .def("__repr__", on_built<TabulatedPotential>([](const TabulatedPotential& s) {
            return py::str("TabulatedPotential(r={!r}, V={!r})").format(s.r, s.V);
        }))
        .def("__eq__", [](Built<TabulatedPotential> self, const py::object& o) {
            const auto& a = *self.value;
            if (!py::isinstance<TabulatedPotential>(o)) return false;
            const auto& b = built<TabulatedPotential>(o);
            const auto same = [](const py::object& x, const py::object& y) {
                return py::module_::import("numpy").attr("array_equal")(x, y).cast<bool>();
            };
            return same(a.r, b.r) && same(a.V, b.V);
        })
        .def(py::pickle(on_built<TabulatedPotential>([](const TabulatedPotential& s) {
                            // The tables alone travel; `tabulated` checks them and builds the
                            // curves again on loading.
                            return py::make_tuple(fresh(s.r), fresh(s.V));
                        }),
                        [](const py::tuple& t) { return tabulated(t[0], t[1]); }));

    // Uses the Python names, which differ from the struct names for VHS and VSS, and runs after
    // the classes are in the module, since it looks them up there. A new model has to be added to
    // this list.
    for (const char* name : {"RigidSpheres", "VHS", "VSS", "InversePower", "LennardJones", "TabulatedPotential"})
        pickle_at_every_protocol(m.attr(name));
}
