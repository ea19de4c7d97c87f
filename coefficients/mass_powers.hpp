#pragma once
// Real factors as the term kernel takes them, split into mantissa and
// exponent, and the tabulated powers of the mass fractions that A' uses.

#include <cstdint>
#include <cstring>  // std::memcpy
#include <vector>

namespace viscora::kernel {

// A real factor as mantissa in [0.5, 1) and exponent (the frexp split).
struct Split {
    double mantissa = 1.0;
    int exponent = 0;
};
Split split_special(double x);  // zero, subnormal, infinite, NaN
inline Split split(double x) {
    std::uint64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    const int biased = static_cast<int>((bits >> 52) & 0x7ff);
    if (biased == 0 || biased == 0x7ff) return split_special(x);
    bits = (bits & ~(std::uint64_t{0x7ff} << 52)) | (std::uint64_t{1022} << 52);
    Split s;
    std::memcpy(&s.mantissa, &bits, sizeof bits);
    s.exponent = biased - 1022;
    return s;
}

// Powers of the mass fractions and of the two ratios that A' uses, with
// D = (M1 - M2) / M2 and S = (M1^2 + M2^2) / (2 M1 M2), each pow(x, e) for
// exponents 0 .. max_exponent tabulated and split; other exponents are
// computed on demand, giving the same values.
struct MassPowers {
    MassPowers() = default;
    MassPowers(double M1, double M2, int max_exponent);
    double M1 = 0.0, M2 = 0.0, D = 0.0, S = 0.0;
    Split pow_S(int e) const { return lookup(S, table_S, e); }
    Split pow_D(int e) const { return lookup(D, table_D, e); }
    Split pow_M1(int e) const { return lookup(M1, table_M1, e); }
    Split pow_M2(int e) const { return lookup(M2, table_M2, e); }

private:
    std::vector<Split> table_S, table_D, table_M1, table_M2;
    static Split lookup(double base, const std::vector<Split>& table, int e) {
        if (e >= 0 && static_cast<std::size_t>(e) < table.size()) return table[static_cast<std::size_t>(e)];
        return computed(base, e);
    }
    static Split computed(double base, int e);
};

}  // namespace viscora::kernel
