#include "mixture/entry_lists.hpp"

#include <cstddef>
#include <deque>
#include <mutex>

#include "arith/process_kept.hpp"

namespace viscora {

namespace {

template <class T>
std::size_t bytes_of(const std::vector<T>& v) {
    return v.capacity() * sizeof(T);
}

// Enough for a diffusion and a viscosity run side by side, each at two orders.
constexpr std::size_t kept_count = 4;
constexpr std::size_t kept_bytes = std::size_t{32} << 20;

struct Keeper {
    struct Kept {
        std::type_index kind;
        int N, M, old, vanishing;
        std::size_t bytes;
        std::shared_ptr<const KeptEntries> entries;
    };
    std::mutex lock;
    std::deque<Kept> kept;  // the most recently asked for first
    std::size_t bytes = 0;
};

ProcessKept<Keeper>& keeper() {
    static ProcessKept<Keeper> k;
    return k;
}

}  // namespace

std::size_t EntryLists::bytes() const {
    std::size_t b = bytes_of(first_slot) + bytes_of(units) + bytes_of(group_units) + bytes_of(first_group_unit) +
                    bytes_of(group_cost) + bytes_of(fresh_fill.missing) + bytes_of(fresh_fill.position);
    for (const auto& s : slots) b += bytes_of(s);
    return b;
}

std::shared_ptr<const KeptEntries> kept_entries(std::type_index kind, int N, int M, int old, int vanishing,
                                                const std::function<KeptEntries()>& make) {
    Keeper& k = keeper().get();
    {
        const std::lock_guard<std::mutex> guard(k.lock);
        for (std::size_t i = 0; i < k.kept.size(); ++i) {
            const Keeper::Kept& e = k.kept[i];
            if (e.kind == kind && e.N == N && e.M == M && e.old == old && e.vanishing == vanishing) {
                const Keeper::Kept found = e;
                k.kept.erase(k.kept.begin() + static_cast<std::ptrdiff_t>(i));
                k.kept.push_front(found);
                return found.entries;
            }
        }
    }
    // Made outside the lock: two threads asking at once may both make them,
    // and the same lists are kept either way.
    auto entries = std::make_shared<const KeptEntries>(make());
    const std::size_t bytes = bytes_of(entries->tasks) + entries->lists.bytes();
    if (bytes > kept_bytes) return entries;
    const std::lock_guard<std::mutex> guard(k.lock);
    k.kept.push_front({kind, N, M, old, vanishing, bytes, entries});
    k.bytes += bytes;
    while (k.kept.size() > kept_count || k.bytes > kept_bytes) {
        k.bytes -= k.kept.back().bytes;
        k.kept.pop_back();
    }
    return entries;
}

void kept_entries_after_fork() { keeper().renew(); }

}  // namespace viscora
