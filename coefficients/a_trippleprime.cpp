// Coefficient A''' of the bracket integral of one species with itself.
#include <algorithm>  // std::min
#include <cmath>      // std::pow

#include "coefficients/a_denominator.hpp"
#include "coefficients/arguments.hpp"
#include "coefficients/coefficients.hpp"

namespace viscora {

// A'''(p, q, r, l) = 2^-(p+q+1) times the sum of the terms of A with an extra
// factor 2, the sign (-1)^(r+i) and 2^(2r) written as 2r factors 2; zero when
// p or q is 0 or l is odd. The generator describes the terms of the sum.
void kernel::a_trippleprime_terms(int p, int q, int r, int l, TermBatch& b) {
    check_coefficient_arguments({p, q, r, l});
    const int g = std::min({p, q, r, p + q + 1 - r});
    for (int i = l - 1; i <= g; ++i) {
        b.begin();
        TermWriter num = b.numerator(), den = b.denominator();
        a_denominator(den, p, q, r, l, i);
        num.power(8, i);
        num.factorial(p + q - 2 * i);
        num.integer(2);
        num.power(-1, r + i);
        num.factorial(r + 1);
        num.factorial(2 * (p + q + 2 - i));
        num.power(2, 2 * r);
        num.integer(integer_factor(std::int64_t{i - l + 1} * (p + q + 1 - r - i) - std::int64_t{l} * (r - i)));
        b.end(num, den);
    }
}

double coefficients::A_trippleprime(int p, int q, int r, int l, kernel::TermBatch& b) {
    if (p == 0 || q == 0 || (l & 1) != 0) return 0.0;
    b.clear();
    kernel::a_trippleprime_terms(p, q, r, l, b);
    b.finish();
    return std::pow(0.5, static_cast<double>(p + q + 1)) * b.sum(0, b.values.size());
}

double coefficients::A_trippleprime(int p, int q, int r, int l) {
    if (p == 0 || q == 0 || (l & 1) != 0) return 0.0;  // before allocating a workspace
    kernel::TermBatch workspace;
    return A_trippleprime(p, q, r, l, workspace);
}

}  // namespace viscora
