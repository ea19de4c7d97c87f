// Module entry: every Python-visible name, registered in a fixed order.
#include "module/pybind.hpp"

// The package version, passed by the build (see CMakeLists.txt).
#ifndef VISCORA_VERSION
#define VISCORA_VERSION "0+unknown"
#endif

PYBIND11_MODULE(Viscora, m) {
    m.doc() = "This is documentation";
    m.attr("__version__") = VISCORA_VERSION;
    register_self_check(m);
    // The classes come first so that every signature shows their Python
    // names; register_product and register_fac give them their place.
    declare_arith_types(m);
    register_ipow(m);
    register_product(m);
    register_fac(m);
    register_mixture(m);
    register_models(m);
    register_solvers(m);
    register_runtime(m);
    register_multicomponent(m);
}
