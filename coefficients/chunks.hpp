#pragma once
// Copies and fills of short runs of factors in whole 32-byte chunks.

#include <cstring>  // std::memcpy

#include "coefficients/simd_path.hpp"  // immintrin.h where there is one

namespace viscora::kernel::detail {

// Copies and fills in whole chunks of 32 bytes, written as vector moves:
// runs are short, and a library call per run would cost more than the copy.
// A build for AVX machines moves a chunk at once; the baseline build moves
// it as two 16-byte halves, which the compiler keeps in vector registers (a
// plain byte array would go through the stack). A chunk may write past
// `count`; the storage has room for it, and whatever follows overwrites it.
struct Chunk {
#ifdef __AVX__
    __m256i bits;
    static Chunk load(const void* from) { return {_mm256_loadu_si256(static_cast<const __m256i*>(from))}; }
    void store(void* to) const { _mm256_storeu_si256(static_cast<__m256i*>(to), bits); }
#else
    using Half = long long __attribute__((vector_size(16)));
    Half lo, hi;
    static Chunk load(const void* from) {
        Chunk c;
        std::memcpy(&c.lo, from, sizeof c.lo);
        std::memcpy(&c.hi, static_cast<const unsigned char*>(from) + sizeof c.lo, sizeof c.hi);
        return c;
    }
    void store(void* to) const {
        std::memcpy(to, &lo, sizeof lo);
        std::memcpy(static_cast<unsigned char*>(to) + sizeof lo, &hi, sizeof hi);
    }
#endif
};
constexpr int chunk_bytes = 32;
template <class T>
inline void copy_chunks(const T* from, int count, T* to) {
    constexpr int n = chunk_bytes / static_cast<int>(sizeof(T));
    for (int k = 0; k < count; k += n) Chunk::load(from + k).store(to + k);
}
template <class T>
inline Chunk repeated(T value) {
    constexpr int n = chunk_bytes / static_cast<int>(sizeof(T));
    T tmp[n];
    for (T& t : tmp) t = value;
    return Chunk::load(tmp);
}
// A run of count >= 1 equal entries: the first chunk always.
template <class T>
inline void fill_run(T value, int count, T* to) {
    constexpr int n = chunk_bytes / static_cast<int>(sizeof(T));
    const Chunk c = repeated(value);
    int k = 0;
    do {
        c.store(to + k);
        k += n;
    } while (k < count);
}
constexpr int slack = 8;  // entries a chunked write may run past the end


}  // namespace viscora::kernel::detail
