#pragma once
// Large blocks of memory kept for the process when released, up to a bound.
//
// A multithreaded process that maps fresh memory pays for every page at its
// first touch, and its threads contend for the kernel's map of the process
// while they do; memory returned to the system is unmapped with a flush of
// every thread's address translations. The tables of one accurate call are
// megabytes, allocated at its start and released at its end: without a
// keeper each call mapped them afresh (about 1600 page faults at N = 100,
// which took a call on 15 threads from 55 ms to 65-90 ms). Released blocks
// are kept, by size class, for the next call's tables; the least recently
// released go once more than `kept_memory_limit` bytes are kept.

#include <cstddef>
#include <limits>
#include <new>  // std::bad_alloc, std::bad_array_new_length

namespace viscora {

// Blocks smaller than this come from the allocator as they are.
inline constexpr std::size_t kept_memory_minimum = std::size_t{64} << 10;
inline constexpr std::size_t kept_memory_limit = std::size_t{64} << 20;

// A block of at least `bytes`, aligned as operator new aligns; release it
// with kept_release and the same `bytes`. Throws std::bad_alloc. Safe to
// call from several threads.
void* kept_allocate(std::size_t bytes);
void kept_release(void* block, std::size_t bytes) noexcept;

// The bytes the keeper holds, released and not handed out again.
std::size_t kept_memory_held();

// In a forked child: the keeper starts empty (the parent's lock may have
// been held by a thread that did not come along).
void kept_memory_after_fork();

// An allocator of kept blocks for containers whose storage is a table's.
template <class T>
struct KeptAllocator {
    using value_type = T;
    static_assert(alignof(T) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__, "kept blocks have operator new's alignment");
    KeptAllocator() = default;
    template <class U>
    KeptAllocator(const KeptAllocator<U>&) noexcept {}
    T* allocate(std::size_t n) {
        if (n > std::numeric_limits<std::size_t>::max() / sizeof(T)) throw std::bad_array_new_length();
        return static_cast<T*>(kept_allocate(n * sizeof(T)));
    }
    void deallocate(T* p, std::size_t n) noexcept { kept_release(p, n * sizeof(T)); }
    template <class U>
    bool operator==(const KeptAllocator<U>&) const noexcept {
        return true;
    }
    template <class U>
    bool operator!=(const KeptAllocator<U>&) const noexcept {
        return false;
    }
};

// An array of n values of T, default-initialised, in a kept block.
template <class T>
class KeptArray {
public:
    KeptArray() = default;
    explicit KeptArray(std::size_t n) : data_(KeptAllocator<T>().allocate(n)), size_(n) {
        for (std::size_t k = 0; k < n; ++k) ::new (static_cast<void*>(data_ + k)) T;
    }
    ~KeptArray() { reset(); }
    KeptArray(KeptArray&& other) noexcept : data_(other.data_), size_(other.size_) {
        other.data_ = nullptr;
        other.size_ = 0;
    }
    KeptArray& operator=(KeptArray&& other) noexcept {
        if (this != &other) {
            reset();
            data_ = other.data_;
            size_ = other.size_;
            other.data_ = nullptr;
            other.size_ = 0;
        }
        return *this;
    }
    KeptArray(const KeptArray&) = delete;
    KeptArray& operator=(const KeptArray&) = delete;

    T* get() const { return data_; }
    T& operator[](std::size_t k) const { return data_[k]; }
    std::size_t size() const { return size_; }

private:
    void reset() noexcept {
        if (data_ == nullptr) return;
        for (std::size_t k = size_; k > 0; --k) data_[k - 1].~T();
        KeptAllocator<T>().deallocate(data_, size_);
        data_ = nullptr;
        size_ = 0;
    }
    T* data_ = nullptr;
    std::size_t size_ = 0;
};

}  // namespace viscora
