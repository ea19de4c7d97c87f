// Module entry: every Python-visible name, registered in a fixed order.
#include "module/pybind.hpp"

PYBIND11_MODULE(Viscora, m) {
    m.doc() = "This is documentation";
    register_self_check(m);
    register_ipow(m);
    register_product(m);
    register_fac(m);
    register_mixture(m);
    register_solvers(m);
}
