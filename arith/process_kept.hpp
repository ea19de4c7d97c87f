#pragma once
// State kept for the life of the process (caches of tables, weights and
// memory), one idiom for all of them.

#include <atomic>

namespace viscora {

// A T made on first use and never destroyed, so that threads still running
// at exit may use it; renew() replaces it in a forked child, where a lock
// held by a thread that did not come along would stay held (the old one is
// left as it is).
template <class T>
class ProcessKept {
public:
    T& get() { return *kept_.load(std::memory_order_acquire); }
    void renew() { kept_.store(new T, std::memory_order_release); }

private:
    std::atomic<T*> kept_{new T};
};

}  // namespace viscora
