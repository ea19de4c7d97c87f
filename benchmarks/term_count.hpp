#pragma once
// The number of coefficient terms that assembling a system evaluates,
// counted from the summation ranges alone.

#include <algorithm>
#include <cstdint>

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

inline std::int64_t system_terms(int N) {
    const auto h_i = [](int p, int q) { return integral_terms(p, q, 1, 1, a_prime_terms); };
    const auto h_ij = [](int p, int q) { return integral_terms(p, q, 1, 1, a_terms); };
    const auto h_simple = [](int p, int q) { return p > 0 && q > 0 ? integral_terms(p, q, 2, 2, a_terms) : 0; };
    std::int64_t n = 0;
    for (int p = -N; p <= N; ++p)
        for (int q = -N; q <= p; ++q) {
            if (p >= 0 && q >= 0) n += h_i(p, q) + (q > 0 ? h_simple(p, q) : 0);
            else if (p <= 0) n += h_i(-p, -q) + (p < 0 ? h_simple(-p, -q) : 0);
            else n += h_ij(p, -q);
        }
    return n;
}

}  // namespace viscora::bench
