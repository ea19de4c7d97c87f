// Splitting of real factors and the mass-fraction power tables.
#include "coefficients/mass_powers.hpp"

#include <cmath>  // std::frexp, std::pow, std::isfinite

namespace viscora::kernel {

Split split_special(double x) {
    // The exponent frexp stores for an infinity or NaN is unspecified, so these pass through whole
    // with exponent 0.
    if (!std::isfinite(x)) return Split{x, 0};
    Split s;
    // Subnormals get normalised here, as their biased exponent of 0 does not give their scale;
    // zero yields mantissa 0 and exponent 0.
    s.mantissa = std::frexp(x, &s.exponent);
    return s;
}

MassPowers::MassPowers(double m1, double m2, int max_exponent)
    : M1(m1), M2(m2), D((m1 - m2) / m2), S((m1 * m1 + m2 * m2) / ((m1 + m1) * m2)) {
    const auto fill = [max_exponent](double base, std::vector<Split>& table) {
        table.resize(static_cast<std::size_t>(max_exponent) + 1);
        for (int e = 0; e <= max_exponent; ++e)
            table[static_cast<std::size_t>(e)] = split(std::pow(base, static_cast<double>(e)));
    };
    fill(S, table_S);
    fill(D, table_D);
    fill(M1, table_M1);
    fill(M2, table_M2);
}

// Serves e below 0 or past the table, with the same pow and split as the constructor's fill so
// both routes agree.
Split MassPowers::computed(double base, int e) { return split(std::pow(base, static_cast<double>(e))); }

}  // namespace viscora::kernel
