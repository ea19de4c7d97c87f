#include "mixture/entry_lists.hpp"

#include <cstddef>
#include <memory>

#include "arith/process_kept.hpp"

namespace viscora {

namespace {

template <class T>
std::size_t bytes_of(const std::vector<T>& v) {
    return v.capacity() * sizeof(T);
}

struct Kept {
    std::type_index kind;
    int N, M, old, vanishing;
    std::shared_ptr<const KeptEntries> entries;
};

// Enough for a diffusion and a viscosity run side by side, each at two orders.
using Keeper = RecentlyKept<Kept, 4, std::size_t{32} << 20>;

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
    if (auto found = k.find([&](const Kept& e) {
            return e.kind == kind && e.N == N && e.M == M && e.old == old && e.vanishing == vanishing;
        }))
        return found->entries;
    // Made outside the keeper's lock: two threads asking at once may both
    // make them, and the same lists are kept either way.
    auto entries = std::make_shared<const KeptEntries>(make());
    k.add({kind, N, M, old, vanishing, entries}, bytes_of(entries->tasks) + entries->lists.bytes());
    return entries;
}

void kept_entries_after_fork() { keeper().renew(); }

}  // namespace viscora
