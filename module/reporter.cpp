// The reporter thread of long calls (module/reporter.hpp).
#include "module/reporter.hpp"

#include <algorithm>           // std::find, std::min
#include <condition_variable>  // std::condition_variable
#include <cstdio>              // std::snprintf
#include <mutex>
#include <thread>
#include <utility>  // std::move
#include <vector>

namespace {

using clock_type = std::chrono::steady_clock;
constexpr auto first_report = std::chrono::seconds(3);
constexpr auto report_every = std::chrono::seconds(5);

// Never destroyed: the detached thread may still wait on it at exit. A
// forked child leaves the parent's (whose mutex may have been held at the
// fork) and makes a new one.
struct Reporter {
    std::mutex lock;
    std::condition_variable wake;
    std::vector<ReportedCall*> calls;
    bool started = false;
};

Reporter* reporter = new Reporter;

std::string message_of(const ReportedCall& call, clock_type::time_point now) {
    char text[160];
    const double seconds = std::chrono::duration<double>(now - call.start).count();
    std::string out = call.what;
    std::snprintf(text, sizeof text, ": running for %.0f s", seconds);
    out += text;
    const int order = call.progress.order.load(std::memory_order_relaxed);
    if (order > 0) {
        std::snprintf(text, sizeof text, ", assembling order %d", order);
        out += text;
    }
    const double reached = call.progress.reached.load(std::memory_order_relaxed);
    if (reached >= 0) {
        std::snprintf(text, sizeof text, ", error reached %.2g at order %d", reached,
                      call.progress.reached_order.load(std::memory_order_relaxed));
        out += text;
    }
    return out;
}

void log(const std::vector<std::string>& messages) {
    py::gil_scoped_acquire gil;
    try {
        const py::object logger = py::module_::import("logging").attr("getLogger")("Viscora");
        for (const std::string& m : messages) logger.attr("info")("%s", m);
    } catch (py::error_already_set&) {
        // A report that cannot be logged (the interpreter shutting down) is dropped.
    }
}

void run(Reporter* r) {
    std::unique_lock<std::mutex> held(r->lock);
    for (;;) {
        if (r->calls.empty()) {
            r->wake.wait(held);
            continue;
        }
        auto due = r->calls.front()->next;
        for (const ReportedCall* c : r->calls) due = std::min(due, c->next);
        if (r->wake.wait_until(held, due) != std::cv_status::timeout) continue;
        const auto now = clock_type::now();
        std::vector<std::string> messages;
        for (ReportedCall* c : r->calls)
            if (c->next <= now) {
                messages.push_back(message_of(*c, now));
                c->next = now + report_every;
            }
        if (messages.empty()) continue;
        held.unlock();  // never wait for the interpreter lock while holding this one
        log(messages);
        held.lock();
    }
}

}  // namespace

ReportedCall::ReportedCall(std::string what_)
    : what(std::move(what_)), start(clock_type::now()), next(start + first_report),
      outer_(viscora::progress_of_this_thread) {
    viscora::progress_of_this_thread = &progress;
    Reporter* r = reporter;
    const std::lock_guard<std::mutex> held(r->lock);
    r->calls.push_back(this);
    if (!r->started) {
        std::thread(run, r).detach();
        r->started = true;
    }
    r->wake.notify_one();
}

ReportedCall::~ReportedCall() {
    viscora::progress_of_this_thread = outer_;
    Reporter* r = reporter;
    const std::lock_guard<std::mutex> held(r->lock);
    r->calls.erase(std::find(r->calls.begin(), r->calls.end(), this));
}

void reporter_after_fork() { reporter = new Reporter; }
