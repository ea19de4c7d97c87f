#pragma once
// The denominator that the terms of A and A''' share.

#include "coefficients/kernel.hpp"

namespace viscora::kernel {

// (p-i)! (q-i)! l! (i-l+1)! (r-i)! (p+q+1-r-i)! (2r+2)! (p+q+2-i)! 4^(p+q+1), in
// this order: the walk pairs by position, so the order is part of the value.
inline void a_denominator(TermWriter& den, int p, int q, int r, int l, int i) {
    den.factorial(p - i);
    den.factorial(q - i);
    den.factorial(l);
    den.factorial(i - l + 1);
    den.factorial(r - i);
    den.factorial(p + q + 1 - r - i);
    den.factorial(2 * r + 2);
    den.factorial(p + q + 2 - i);
    den.power(4, p + q + 1);
}

}  // namespace viscora::kernel
