#pragma once
// State kept for the life of the process (caches of tables, weights and
// memory), one idiom for all of them.

#include <atomic>
#include <cstddef>
#include <deque>
#include <limits>
#include <mutex>
#include <optional>
#include <utility>  // std::move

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

// The entries a keeper was last asked for, the most recent first: at most
// Count of them and Bytes in all (as add() states each one's size). Safe to
// use from several threads.
template <class Entry, std::size_t Count, std::size_t Bytes = std::numeric_limits<std::size_t>::max()>
class RecentlyKept {
public:
    // The first entry that match(entry) accepts, made the most recent; or none.
    template <class Match>
    std::optional<Entry> find(Match match) {
        const std::lock_guard<std::mutex> guard(lock_);
        for (auto it = kept_.begin(); it != kept_.end(); ++it)
            if (match(it->entry)) {
                Held found = std::move(*it);
                kept_.erase(it);
                kept_.push_front(found);
                return found.entry;
            }
        return std::nullopt;
    }

    // Kept as the most recent, the least recent leaving to make room; one
    // larger than Bytes alone is not kept.
    void add(Entry entry, std::size_t bytes = 0) {
        if (bytes > Bytes) return;
        const std::lock_guard<std::mutex> guard(lock_);
        kept_.push_front({std::move(entry), bytes});
        bytes_ += bytes;
        while (kept_.size() > Count || bytes_ > Bytes) {
            bytes_ -= kept_.back().bytes;
            kept_.pop_back();
        }
    }

    std::size_t size() {
        const std::lock_guard<std::mutex> guard(lock_);
        return kept_.size();
    }

private:
    struct Held {
        Entry entry;
        std::size_t bytes;
    };
    std::mutex lock_;
    std::deque<Held> kept_;
    std::size_t bytes_ = 0;
};

}  // namespace viscora
