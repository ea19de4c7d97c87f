// Wide-exponent error bounds.
#include "arith/real.hpp"

#include <algorithm>  // std::min
#include <cmath>      // std::frexp, std::ldexp

namespace viscora::accurate {

Bound::Bound(double m, long e) {
    if (m == 0.0) return;
    int k = 0;
    m_ = std::frexp(m, &k);
    e_ = e + k;
}

Bound& Bound::operator+=(const Bound& b) {
    if (b.zero()) return *this;
    if (zero()) return *this = b;
    // A part more than 2^-1074 below the other is dropped: the factor-two
    // margin of every bound covers it.
    if (e_ >= b.e_) {
        const long d = std::min(e_ - b.e_, 1100L);
        *this = Bound(m_ + std::ldexp(b.m_, static_cast<int>(-d)), e_);
    } else {
        const long d = std::min(b.e_ - e_, 1100L);
        *this = Bound(b.m_ + std::ldexp(m_, static_cast<int>(-d)), b.e_);
    }
    return *this;
}

Bound Bound::operator*(const Bound& b) const {
    if (zero() || b.zero()) return Bound();
    return Bound(m_ * b.m_, e_ + b.e_);
}

long Bound::ceil_log2() const { return m_ == 0.5 ? e_ - 1 : e_; }  // m in [0.5, 1)

}  // namespace viscora::accurate
