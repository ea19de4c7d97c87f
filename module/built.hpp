#pragma once
// The C++ value of a bound object, checked to exist: `Type.__new__(Type)`
// alone makes an instance whose value was never constructed, and reading it
// would read whatever memory it got.
#include "module/pybind.hpp"
// (the project header comes first)
#include <string>
#include <typeinfo>

template <class T>
const T& built(const py::handle& object) {
    const py::detail::type_info* info = py::detail::get_type_info(typeid(T));
    const std::string name = info != nullptr ? info->type->tp_name : typeid(T).name();
    if (info == nullptr || !py::isinstance<T>(object))
        throw py::type_error("expected a " + name + ", got " + py::repr(object).cast<std::string>());
    auto* instance = reinterpret_cast<py::detail::instance*>(object.ptr());
    const py::detail::value_and_holder v = instance->get_value_and_holder(info, false);
    if (!v || !v.holder_constructed())
        throw py::type_error(name + ": this object was made by __new__ and never initialised; build it by calling " +
                             name + "(...)");
    return *static_cast<const T*>(v.value_ptr());
}

// The `self` of a method that reads the value: shown as T in signatures,
// loaded only from a built object (a TypeError otherwise).
template <class T>
struct Built {
    const T* value = nullptr;
};

namespace pybind11::detail {
template <class T>
struct type_caster<Built<T>> {
    PYBIND11_TYPE_CASTER(Built<T>, make_caster<T>::name);
    bool load(handle source, bool) {
        if (!isinstance<T>(source)) return false;
        value.value = &built<T>(source);
        return true;
    }
    static handle cast(const Built<T>& self, return_value_policy policy, handle parent) {
        return make_caster<T>::cast(*self.value, policy, parent);
    }
};
}  // namespace pybind11::detail

// A method of T that reads its value: f(const T&) bound so that an
// uninitialised object is a TypeError.
template <class T, class F>
auto on_built(F f) {
    return [f](Built<T> self) { return f(*self.value); };
}

// Pickling at every protocol as at protocol 2: Python's own reduction for
// protocols 0 and 1 calls the class's first non-Python base with the object,
// which pybind11 cannot allocate, and the process aborts. The reduction is
// made explicit: __new__, then the __setstate__ of the state.
inline void pickle_at_every_protocol(const py::object& cls) {
    py::setattr(cls, "__reduce__", py::cpp_function(
                                       [](const py::object& self) {
                                           return py::make_tuple(
                                               py::module_::import("copyreg").attr("__newobj__"),
                                               py::make_tuple(py::type::of(self)), self.attr("__getstate__")());
                                       },
                                       py::is_method(cls), py::name("__reduce__")));
}
