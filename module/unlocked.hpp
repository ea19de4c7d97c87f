#pragma once
// Running native work without the interpreter lock while staying
// interruptible: Ctrl-C during a long assembly raises KeyboardInterrupt, and
// work that runs for long reports that it is still running.

#include "module/pybind.hpp"
// (the project header comes first)
#include <string>
#include <utility>  // std::forward, std::move

#include "mixture/interrupt.hpp"
#include "module/reporter.hpp"

// Calls work(poll) with the lock released. `poll`, asked by the native code
// on the calling thread, takes the lock for a moment to look for a pending
// signal; when one has arrived the work stops with viscora::Interrupted,
// which becomes the Python exception the signal handler set
// (KeyboardInterrupt for Ctrl-C). Work that has run for more than 3 s says
// so every 5 s on the logger "Viscora" at level INFO, naming `what`
// (logging.basicConfig(level=logging.INFO) shows it; module/reporter.hpp).
template <class Work>
auto call_unlocked_interruptibly(Work&& work, std::string what = "the computation") {
    const viscora::InterruptPoll poll = [] {
        py::gil_scoped_acquire gil;
        return PyErr_CheckSignals() != 0;
    };
    try {
        py::gil_scoped_release unlocked;
        // Unregistered before the lock is taken again.
        const ReportedCall reported(std::move(what));
        return std::forward<Work>(work)(poll);
    } catch (const viscora::Interrupted&) {
        if (!PyErr_Occurred()) PyErr_SetNone(PyExc_KeyboardInterrupt);
        throw py::error_already_set();
    }
}
