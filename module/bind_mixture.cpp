// Binding of the mixture class. The interpreter lock is released while the
// native code runs; construction polls for signals so that Ctrl-C stops it.
#include "module/pybind.hpp"
// (the project header comes first)
#include <memory>
#include <tuple>
#include <utility>
#include <vector>

#include "mixture/viscora.hpp"
#include "module/built.hpp"
#include "module/unlocked.hpp"

using viscora::Viscora;

namespace {

// The mixture as Python holds it: the design's class and the one input that
// it does not keep (it keeps n = p / (T k_B), from which p does not come back
// bit for bit), so that a mixture can tell and pickle what it was built from.
struct Mixture : Viscora {
    // The base class is built first and does the assembly, so an exception raised by the poll
    // leaves no Mixture behind. The vectors are moved into it and are empty for any later code
    // here. In `pressure(pressure)` the outer name is the member and the inner one the parameter.
    Mixture(std::vector<double> masses, std::vector<std::vector<double>> diameters,
            std::vector<double> mole_fractions, double temperature, double pressure, int order,
            const viscora::InterruptPoll& poll)
        : Viscora(std::move(masses), std::move(diameters), std::move(mole_fractions), temperature, pressure, order,
                  poll),
          pressure(pressure) {}
    // Being const, it can be read without the interpreter lock while other threads use the same
    // mixture.
    const double pressure;
};

// The constructor's arguments, in its order.
using Inputs = std::tuple<std::vector<double>, std::vector<std::vector<double>>, std::vector<double>, double, double,
                          int>;

// The order must be that of construct, which the unpickling code feeds from this tuple by
// position. T and pressure are both double, so exchanging them would compile and rebuild a
// different mixture. The vectors are copied and the mixture stays as it is.
Inputs inputs_of(const Mixture& m) { return {m.mole_weights, m.sigmaij, m.mole_fracs, m.T, m.pressure, m.N}; }

// Serves both the Python constructor and unpickling, so a restored mixture passes through the same
// steps as a new one. The unique_ptr is pybind11's default holder and hands the ownership to the
// Python object.
std::unique_ptr<Mixture> construct(std::vector<double> masses, std::vector<std::vector<double>> diameters,
                                   std::vector<double> mole_fractions, double temperature, double pressure,
                                   int order) {
    return call_unlocked_interruptibly([&](const viscora::InterruptPoll& poll) {
        // The vectors are moved out of the enclosing function's parameters, so the lambda can run
        // only once.
        return std::make_unique<Mixture>(std::move(masses), std::move(diameters), std::move(mole_fractions),
                                         temperature, pressure, order, poll);
    });
}

// Shown by help() as it stands, line breaks included. The bound on N is text here and has to be
// kept in step with the native check by hand.
constexpr const char* class_doc = R"(A binary mixture of rigid spheres at one temperature and pressure, with its
diffusion system of Sonine order N assembled on construction in the design
precision.

cpp_Viscora(masses, diameters, mole_fractions, T, p, N), positional only, in SI
units: masses in kg (one per species), diameters the matrix of collision
diameters in m (row i, column j: species i with j; entry (0, 1) is the unlike
pair), mole_fractions, the temperature T in K, the pressure p in Pa, and the
order N, 0 <= N <= 82. The object never changes after construction; it
pickles to its inputs and is rebuilt from them bit for bit.)";

// For N = 2 the matrix is 5 x 5: p = -2 is row 0, p = 0 row 2 and p = 2 row 4.
constexpr const char* matrix_doc = R"(The diffusion matrix, (2N+1) x (2N+1), in m^3/s: row and column p + N for
p = -N .. N, positive p of species 1, negative of species 2. A fresh list of
lists at every read.)";

// For N = 2 the entries are 0, 0, the stated value, 0, 0.
constexpr const char* delta_doc = R"(The right-hand side of the diffusion system, 2N+1 entries in m^4/s, all 0
but entry N, (3 / (2 n)) sqrt(2 k_B T / m0). A fresh list at every read.)";

constexpr const char* a_doc = R"(The bracket coefficient A(p, q, r, l) of H_ij, a pure number: an exact
rational sum evaluated in double, 0 outside its index range. Indices beyond
+-2^26 raise OverflowError; terms of more than 1000 factors ValueError.)";

constexpr const char* a_prime_doc = R"(The bracket coefficient A'(p, q, r, l) of H_i, a pure number, with the
mixture's mass fractions M1 = m1 / m0 and M2 = m2 / m0. Limits as for A.)";

constexpr const char* a_trippleprime_doc = R"(The bracket coefficient A'''(p, q, r, l) of H_simple, a pure number; 0 when
p or q is 0 or l is odd. Limits as for A.)";

constexpr const char* h_ij_doc = R"(The bracket integral of species 1 against species 2, in m^3/s: the sum over
l and r of Omega(l, r) A(p, q, r, l), times 8 M2^(p+1/2) M1^(q+1/2). ij = 21
gives the species-2 form (the species exchanged), any other code the
species-1 form.)";

constexpr const char* h_i_doc = R"(The bracket integral of one species in collisions with the other, in m^3/s:
8 times the sum over l and r of Omega(l, r) A'(p, q, r, l). ij = 21 gives the
species-2 form, any other code the species-1 form.)";

constexpr const char* h_simple_doc = R"(The bracket integral of one species in collisions with itself, in m^3/s: 8
times the sum over even l and r of Omega(l, r) A'''(p, q, r, l) with that
species' collision scale. i = 1 or 2 selects the species, any other code the
unlike pair.)";



// A coefficient or an integral of a built mixture, with the interpreter lock
// released while it is evaluated.
auto unlocked_coefficient(double (Viscora::*f)(int, int, int, int) const) {
    // The member pointer is captured by value, because this factory's parameter is gone by the
    // time Python calls the lambda.
    return [f](Built<Mixture> self, int p, int q, int r, int l) {
        // The reference is taken while the lock is still held; past the next line no Python object
        // may be touched. pybind11 has already converted the integers, and the call's arguments
        // keep the mixture alive.
        const Mixture& mix = *self.value;
        // The destructor takes the lock back on return and on an exception alike, before pybind11
        // turns the outcome into a Python object or error.
        const py::gil_scoped_release unlocked;
        return (mix.*f)(p, q, r, l);
    };
}
// The third integer goes through unchanged and means what the bound method makes of it: the code
// ij for H_ij and H_i, the species for H_simple.
auto unlocked_integral(double (Viscora::*f)(int, int, int) const) {
    return [f](Built<Mixture> self, int p, int q, int i) {
        const Mixture& mix = *self.value;
        const py::gil_scoped_release unlocked;
        return (mix.*f)(p, q, i);
    };
}

}  // namespace

// The registered type is Mixture and no base is declared to pybind11; the lambdas apply the
// Viscora member pointers to the derived object. The two properties convert the native vectors to
// new lists at each read, so writing mix.A_matrix[0][0] = 1 changes that list and not the mixture.
// Code that reads many entries should fetch the matrix once.
void register_mixture(py::module_& m) {
    py::class_<Mixture>(m, "cpp_Viscora", class_doc)
        .def(py::init(&construct), py::arg("masses"), py::arg("diameters"), py::arg("mole_fractions"), py::arg("T"),
             py::arg("p"), py::arg("N"), py::pos_only(),
             "Builds the mixture and assembles its system of order N (units in the class docstring).")
        .def_property_readonly("A_matrix", on_built<Mixture>([](const Mixture& mix) { return mix.get_A_matrix(); }),
                               matrix_doc)
        .def_property_readonly("delta_vector",
                               on_built<Mixture>([](const Mixture& mix) { return mix.get_delta_vector(); }), delta_doc)
        .def("A", unlocked_coefficient(&Viscora::A), py::arg("p"), py::arg("q"), py::arg("r"), py::arg("l"),
             py::pos_only(), a_doc)
        .def("A_prime", unlocked_coefficient(&Viscora::A_prime), py::arg("p"), py::arg("q"), py::arg("r"),
             py::arg("l"), py::pos_only(), a_prime_doc)
        .def("A_trippleprime", unlocked_coefficient(&Viscora::A_trippleprime), py::arg("p"), py::arg("q"),
             py::arg("r"), py::arg("l"), py::pos_only(), a_trippleprime_doc)
        .def("H_ij", unlocked_integral(&Viscora::H_ij), py::arg("p"), py::arg("q"), py::arg("ij"), py::pos_only(),
             h_ij_doc)
        .def("H_i", unlocked_integral(&Viscora::H_i), py::arg("p"), py::arg("q"), py::arg("ij"), py::pos_only(),
             h_i_doc)
        .def("H_simple", unlocked_integral(&Viscora::H_simple), py::arg("p"), py::arg("q"), py::arg("i"),
             py::pos_only(), h_simple_doc)
        .def("__repr__",
             on_built<Mixture>([](const Mixture& mix) {
                 // {!r} prints floats with as many digits as are needed to read back the same
                 // double.
                 return py::str("cpp_Viscora(masses={!r}, diameters={!r}, mole_fractions={!r}, T={!r}, p={!r}, "
                                "N={!r})")
                     .format(mix.mole_weights, mix.sigmaij, mix.mole_fracs, mix.T, mix.pressure, mix.N);
             }))
        // Unpickling builds the mixture again from its inputs: the assembly is
        // deterministic, so the matrices come back bit for bit.
        .def(py::pickle(on_built<Mixture>(&inputs_of), [](Inputs in) {
            // Each element of the tuple is moved out exactly once, so the evaluation order of the
            // arguments does not matter. Restoring costs a full assembly and can be interrupted
            // like the first construction.
            return construct(std::move(std::get<0>(in)), std::move(std::get<1>(in)), std::move(std::get<2>(in)),
                             std::get<3>(in), std::get<4>(in), std::get<5>(in));
        }));
    pickle_at_every_protocol(m.attr("cpp_Viscora"));
}
