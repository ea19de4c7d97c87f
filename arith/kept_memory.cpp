#include "arith/kept_memory.hpp"

#include <cstdlib>  // std::malloc, std::free
#include <deque>
#include <mutex>

#include "arith/process_kept.hpp"

namespace viscora {

namespace {

// Classes of four per octave: a block serves a request up to a quarter
// smaller than itself, and the sizes that a call asks for again (its
// tables at the same order) find the blocks it released.
std::size_t size_class(std::size_t bytes) {
    std::size_t octave = kept_memory_minimum;
    while (octave <= bytes / 2) octave *= 2;  // octave <= bytes < 2 octave
    const std::size_t quarter = octave / 4;
    return (bytes + quarter - 1) / quarter * quarter;
}

struct Keeper {
    struct Block {
        std::size_t bytes;
        void* block;
    };
    std::mutex lock;
    std::deque<Block> kept;  // the most recently released last
    std::size_t held = 0;
};

ProcessKept<Keeper>& keeper() {
    static ProcessKept<Keeper> k;
    return k;
}

}  // namespace

void* kept_allocate(std::size_t bytes) {
    if (bytes < kept_memory_minimum) return ::operator new(bytes);
    const std::size_t size = size_class(bytes);
    if (size < bytes) throw std::bad_alloc();  // wrapped round
    Keeper& k = keeper().get();
    {
        const std::lock_guard<std::mutex> guard(k.lock);
        for (auto it = k.kept.rbegin(); it != k.kept.rend(); ++it)
            if (it->bytes == size) {
                void* block = it->block;
                k.held -= size;
                k.kept.erase(std::next(it).base());
                return block;
            }
    }
    void* block = std::malloc(size);
    if (block == nullptr) throw std::bad_alloc();
    return block;
}

void kept_release(void* block, std::size_t bytes) noexcept {
    if (block == nullptr) return;
    if (bytes < kept_memory_minimum) {
        ::operator delete(block);
        return;
    }
    const std::size_t size = size_class(bytes);
    if (size > kept_memory_limit) {
        std::free(block);
        return;
    }
    Keeper& k = keeper().get();
    {
        const std::lock_guard<std::mutex> guard(k.lock);
        try {
            k.kept.push_back({size, block});
            k.held += size;
            block = nullptr;
        } catch (...) {  // not kept: freed below
        }
    }
    std::free(block);
    // The blocks that go are freed outside the lock, one at a time: freeing
    // may unmap, which is slow.
    for (;;) {
        void* oldest = nullptr;
        {
            const std::lock_guard<std::mutex> guard(k.lock);
            if (k.held <= kept_memory_limit) return;
            oldest = k.kept.front().block;
            k.held -= k.kept.front().bytes;
            k.kept.pop_front();
        }
        std::free(oldest);
    }
}

std::size_t kept_memory_held() {
    Keeper& k = keeper().get();
    const std::lock_guard<std::mutex> guard(k.lock);
    return k.held;
}

void kept_memory_after_fork() { keeper().renew(); }

}  // namespace viscora
