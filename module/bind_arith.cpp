// Bindings of the exact arithmetic: ipow, Product and Fac.
#include "module/pybind.hpp"
// (the project header comes first)
#include <string>
#include <tuple>
#include <utility>  // std::pair
#include <vector>

#include "arith/products.hpp"
#include "module/built.hpp"

using viscora::Fac;
using viscora::Product;

namespace {

// Copies the first int_count entries of the storage. Entries past the count are not part of the
// value and must not reach repr or a pickle.
std::vector<int> int_factors(const Product& p) { return {p.int_factors.begin(), p.int_factors.begin() + p.int_count}; }
std::vector<double> real_factors(const Product& p) {
    return {p.real_factors.begin(), p.real_factors.begin() + p.real_count};
}

// A class made by declare_arith_types, entered into the module again so that
// it takes its place after the names registered before it.
template <class T>
py::class_<T> declared(py::module_& m, const char* name) {
    // Borrowing takes a reference of its own, which keeps the class alive through the delattr
    // below. The cast is unchecked, so T must be the type registered under `name`; where
    // declare_arith_types has not run, the lookup raises AttributeError.
    auto cls = py::reinterpret_borrow<py::class_<T>>(m.attr(name));
    // A Python dict keeps a key's position when its value is overwritten, so the name has to be
    // deleted and set anew to move to the end.
    py::delattr(m, name);
    py::setattr(m, name, cls);
    return cls;
}

constexpr const char* product_doc = R"(An exact product held unevaluated: an ordered list of integer factors and an
ordered list of real factors. The order is part of the value: fractions of
products cancel integer factors by position, and evaluation multiplies in list
order. Each list holds at most 1000 factors.

Product(factor: int), Product(factor: float): the product of one factor.
Product(factorial: Fac): the factors 2, 3, ..., n of n! (none for n < 2).)";

}  // namespace

// Both types exist before anything that mentions them is bound: pybind11 writes signatures when a
// function is defined, ipow returns a Product, and one Product constructor takes a Fac. The
// methods follow in register_product and register_fac.
void declare_arith_types(py::module_& m) {
    py::class_<Product>(m, "Product", product_doc);
    py::class_<Fac>(m, "Fac", "The factorial n! of an int n, held unevaluated; 1 for every n < 2.");
}

void register_ipow(py::module_& m) {
    m.def("ipow", &viscora::ipow, py::arg("base"), py::arg("exponent"), py::pos_only(),
          R"(base**exponent as a Product: `exponent` factors equal to base for exponent > 0,
the single factor 1 for exponent 0, the single factor +-1 for base -1, and the
single real factor pow(base, exponent) for exponent < 0. More than 1000
factors raise ValueError.)");
}

// Product(2) takes the int overload; Product(2.0) is refused there, because pybind11 does not
// convert a float to int, and becomes a real factor. An int beyond 32 bits, such as 2**40, also
// fails the first overload and is held as the real factor 1099511627776.0.
void register_product(py::module_& m) {
    // Overloads are tried in this order: int, then float, then Fac.
    declared<Product>(m, "Product")
        .def(py::init<int>(), py::arg("factor"), py::pos_only(), "The product of one integer factor.")
        .def(py::init<double>(), py::arg("factor"), py::pos_only(), "The product of one real factor.")
        .def(py::init<Fac>(), py::arg("factorial"), py::pos_only(),
             "The factors 2, 3, ..., n of n! (none for n < 2); more than 1000 raise ValueError.")
        .def("eval", on_built<Product>([](const Product& p) { return p.eval(); }),
             "The product as a float: 1.0 times the integer factors, then the real factors, in list order. A large "
             "product overflows to inf.")
        .def("__repr__",
             on_built<Product>([](const Product& p) {
                 return py::str("Product(ints={!r}, reals={!r})").format(int_factors(p), real_factors(p));
             }))
        // The state is the two factor lists, so a copy evaluates bit for bit alike.
        .def(py::pickle(on_built<Product>([](const Product& p) { return std::pair{int_factors(p), real_factors(p)}; }),
                        [](const std::pair<std::vector<int>, std::vector<double>>& state) {
                            // The factors are appended in list order, which evaluation depends on.
                            // Integers and reals live in separate lists, so how the two were once
                            // interleaved need not be stored.
                            Product p;
                            for (int k : state.first) p.append_int(k);
                            for (double x : state.second) p.append_real(x);
                            return p;
                        }));
    pickle_at_every_protocol(m.attr("Product"));
}

void register_fac(py::module_& m) {
    // The state is the single int held, so Fac(5) pickles as (5,) and no factorial is computed on
    // the way.
    declared<Fac>(m, "Fac")
        .def(py::init<int>(), py::arg("n"), py::pos_only(), "n! of an int n in the 32-bit range.")
        .def("eval", on_built<Fac>([](const Fac& f) { return f.eval(); }),
             "n! as an int; OverflowError for n > 20, whose factorial exceeds 64 bits.")
        .def("__repr__", on_built<Fac>([](const Fac& f) { return "Fac(" + std::to_string(f.value) + ")"; }))
        .def(py::pickle(on_built<Fac>([](const Fac& f) { return std::tuple<int>{f.value}; }),
                        [](const std::tuple<int>& state) { return Fac(std::get<0>(state)); }));
    pickle_at_every_protocol(m.attr("Fac"));
}
