// Coefficient A of the cross-species bracket integral.
#include <algorithm>  // std::min

#include "coefficients/a_denominator.hpp"
#include "coefficients/arguments.hpp"
#include "coefficients/coefficients.hpp"

namespace viscora {

// A(p, q, r, l) = sum over i = l-1 .. min(p, q, r, p+q+1-r) of
// (-1)^(r+l+i) 8^i (p+q-2i)! (r+1)! (2p+2q+4-2i)! 4^r c_i /
// [(p-i)! (q-i)! l! (i-l+1)! (r-i)! (p+q+1-r-i)! (2r+2)! (p+q+2-i)! 4^(p+q+1)],
// c_i = (i-l+1)(p+q+1-r-i) - l(r-i).
void kernel::a_terms(int p, int q, int r, int l, TermBatch& b) {
    check_coefficient_arguments({p, q, r, l});
    const int g = std::min({p, q, r, p + q + 1 - r});
    for (int i = l - 1; i <= g; ++i) {
        b.begin();
        TermWriter num = b.numerator(), den = b.denominator();
        a_denominator(den, p, q, r, l, i);
        num.power(8, i);
        num.factorial(p + q - 2 * i);
        num.power(-1, r + l + i);
        num.factorial(r + 1);
        num.factorial(2 * (p + q + 2 - i));
        num.power(4, r);
        num.integer(integer_factor(std::int64_t{i - l + 1} * (p + q + 1 - r - i) - std::int64_t{l} * (r - i)));
        b.end(num, den);
    }
}

double coefficients::A(int p, int q, int r, int l, kernel::TermBatch& b) {
    b.clear();
    kernel::a_terms(p, q, r, l, b);
    b.finish();
    return b.sum(0, b.values.size());
}

double coefficients::A(int p, int q, int r, int l) {
    kernel::TermBatch workspace;
    return A(p, q, r, l, workspace);
}

}  // namespace viscora
