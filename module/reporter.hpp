#pragma once
// Long native work says that it is still running: after 3 s, and then every
// 5 s, "<what>: running for N s" on the logger "Viscora" at level INFO, with
// the order being assembled and the error reached so far where the work
// reports them (viscora::Progress). One reporter thread serves every call,
// so that the reports come at their times whatever the work is doing.

#include "module/pybind.hpp"
// (the project header comes first)
#include <chrono>
#include <string>

#include "mixture/progress.hpp"

// Registered with the reporter for its lifetime, on the thread that runs the
// work (its Progress becomes that thread's). Construct and destroy it with
// the interpreter lock released.
class ReportedCall {
public:
    explicit ReportedCall(std::string what);
    ~ReportedCall();
    ReportedCall(const ReportedCall&) = delete;
    ReportedCall& operator=(const ReportedCall&) = delete;

    std::string what;
    std::chrono::steady_clock::time_point start, next;
    viscora::Progress progress;

private:
    viscora::Progress* outer_;
};

// A forked child starts without the reporter thread: it is started again there.
void reporter_after_fork();
