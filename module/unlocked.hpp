#pragma once
// Running native work without the interpreter lock while staying
// interruptible: Ctrl-C during a long assembly raises KeyboardInterrupt.

#include "module/pybind.hpp"
// (the project header comes first)
#include <utility>  // std::forward

#include "mixture/interrupt.hpp"

// Calls work(poll) with the lock released. `poll`, asked by the native code
// on the calling thread, takes the lock for a moment to look for a pending
// signal; when one has arrived the work stops with viscora::Interrupted,
// which becomes the Python exception the signal handler set
// (KeyboardInterrupt for Ctrl-C).
template <class Work>
auto call_unlocked_interruptibly(Work&& work) {
    const viscora::InterruptPoll poll = [] {
        py::gil_scoped_acquire gil;
        return PyErr_CheckSignals() != 0;
    };
    try {
        py::gil_scoped_release unlocked;
        return std::forward<Work>(work)(poll);
    } catch (const viscora::Interrupted&) {
        if (!PyErr_Occurred()) PyErr_SetNone(PyExc_KeyboardInterrupt);
        throw py::error_already_set();
    }
}
