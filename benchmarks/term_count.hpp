#pragma once
// The number of coefficient terms that assembling a system evaluates,
// counted from the summation ranges alone.

#include <algorithm>
#include <cstdint>

#include "mixture/blocks.hpp"

namespace viscora::bench {

inline std::int64_t a_terms(int p, int q, int r, int l) {
    const int g = std::min({p, q, r, p + q + 1 - r});
    return std::max(0, g - l + 2);
}

inline std::int64_t a_prime_terms(int p, int q, int r, int l) {
    const int I = std::min({p, q, r, p + q + 1 - r});
    const int K = std::min({p, q, p + q + 1 - r});
    std::int64_t n = 0;
    for (int i = l - 1; i <= I; ++i) n += static_cast<std::int64_t>(std::min(i, l) - l + 2) * (K - i + 1);
    return n;
}

// Terms of one bracket integral: l from `l_first` in steps of `l_step`.
template <class Count>
std::int64_t integral_terms(int p, int q, int l_first, int l_step, Count count) {
    std::int64_t n = 0;
    for (int l = l_first; l <= std::min(p, q) + 1; l += l_step)
        for (int r = l; r <= p + q + 2 - l; ++r) n += count(p, q, r, l);
    return n;
}

// Every term of the design system's entries, q <= p, by the table of
// mixture/blocks.hpp.
inline std::int64_t system_terms(int N) {
    std::int64_t n = 0;
    for (int p = -N; p <= N; ++p)
        for (int q = -N; q <= p; ++q) {
            const Block block = diffusion_block(p, q);
            for (int t = 0; t < block.count; ++t) {
                const BlockTerm& term = block.terms[t];
                switch (term.integral) {
                    case Integral::H_i: n += integral_terms(term.a, term.b, 1, 1, a_prime_terms); break;
                    case Integral::H_ij: n += integral_terms(term.a, term.b, 1, 1, a_terms); break;
                    case Integral::H_simple: n += integral_terms(term.a, term.b, 2, 2, a_terms); break;
                }
            }
        }
    return n;
}

}  // namespace viscora::bench
