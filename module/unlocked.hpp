#pragma once
// Running native work without the interpreter lock while staying
// interruptible: Ctrl-C during a long assembly raises KeyboardInterrupt, and
// work that runs for long reports that it is still running.

#include "module/pybind.hpp"
// (the project header comes first)
#include <chrono>
#include <string>
#include <utility>  // std::forward

#include "mixture/interrupt.hpp"

// Calls work(poll) with the lock released. `poll`, asked by the native code
// on the calling thread, takes the lock for a moment to look for a pending
// signal; when one has arrived the work stops with viscora::Interrupted,
// which becomes the Python exception the signal handler set
// (KeyboardInterrupt for Ctrl-C). Work that has run for more than 3 s says
// so every 5 s on the logger "Viscora" at level INFO, naming `what`
// (logging.basicConfig(level=logging.INFO) shows it).
template <class Work>
auto call_unlocked_interruptibly(Work&& work, std::string what = "the computation") {
    using clock = std::chrono::steady_clock;
    const auto start = clock::now();
    auto next_report = start + std::chrono::seconds(3);
    const viscora::InterruptPoll poll = [&, start]() mutable {
        py::gil_scoped_acquire gil;
        const auto now = clock::now();
        if (now >= next_report) {
            next_report = now + std::chrono::seconds(5);
            const double seconds = std::chrono::duration<double>(now - start).count();
            py::module_::import("logging")
                .attr("getLogger")("Viscora")
                .attr("info")("%s: running for %.0f s", what, seconds);
        }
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
