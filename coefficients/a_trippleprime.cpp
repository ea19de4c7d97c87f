// Coefficient A''' of the bracket integral of one species with itself.
#include <algorithm>  // std::min
#include <cmath>      // std::pow

#include "coefficients/coefficients.hpp"
#include "coefficients/term.hpp"
#include "mixture/viscora.hpp"

namespace viscora::coefficients {

double A_trippleprime(int p, int q, int r, int l) {
    if (p == 0 || q == 0 || (l & 1) != 0) return 0.0;
    check_coefficient_arguments({p, q, r, l});
    const int g = std::min({p, q, r, p + q + 1 - r});
    double sum = 0.0;
    Term t;
    for (int i = l - 1; i <= g; ++i) {
        t.clear();
        t.den.factorial(p - i);
        t.den.factorial(q - i);
        t.den.factorial(l);
        t.den.factorial(i - l + 1);
        t.den.factorial(r - i);
        t.den.factorial(p + q + 1 - r - i);
        t.den.factorial(2 * r + 2);
        t.den.factorial(p + q + 2 - i);
        t.den.power(4, p + q + 1);
        t.num.power(8, i);
        t.num.factorial(p + q - 2 * i);
        t.num.integer(2);
        t.num.power(-1, r + i);
        t.num.factorial(r + 1);
        t.num.factorial(2 * (p + q + 2 - i));
        t.num.power(2, 2 * r);
        t.num.integer(integer_factor(std::int64_t{i - l + 1} * (p + q + 1 - r - i) -
                                     std::int64_t{l} * (r - i)));
        sum = t.eval() + sum;
    }
    return std::pow(0.5, static_cast<double>(p + q + 1)) * sum;
}

}  // namespace viscora::coefficients

double viscora::Viscora::A_trippleprime(int p, int q, int r, int l) const {
    return coefficients::A_trippleprime(p, q, r, l);
}
