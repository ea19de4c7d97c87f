// Coefficient A' of the like-species bracket integral inside the mixture.
#include <algorithm>  // std::min
#include <cmath>      // std::pow

#include "coefficients/coefficients.hpp"
#include "coefficients/term.hpp"
#include "mixture/viscora.hpp"

namespace viscora::coefficients {

double A_prime(int p, int q, int r, int l, double M1, double M2) {
    check_coefficient_arguments({p, q, r, l});
    const double D = (M1 - M2) / M2;
    const double S = (M1 * M1 + M2 * M2) / ((M1 + M1) * M2);
    const int I = std::min({p, q, r, p + q + 1 - r});
    const int K = std::min({p, q, p + q + 1 - r});
    double sum = 0.0;
    Term t;
    for (int i = l - 1; i <= I; ++i) {
        for (int j = l - 1; j <= std::min(i, l); ++j) {
            for (int k = 0; k <= K - i; ++k) {
                t.clear();
                t.num.power(8, i);
                t.num.factorial(p + q - 2 * i - k);
                t.num.power(-1, r + i);
                t.num.factorial(r + 1);
                t.num.factorial(2 * (p + q + 2 - i - k));
                t.num.power(2, 2 * r);
                // 2^(2k-1) as integer factors for k >= 1; for k = 0 it is
                // the real factor 1/2, which follows S^(i-j) and D^k.
                t.num.real(std::pow(S, static_cast<double>(i - j)));
                t.num.real(std::pow(D, static_cast<double>(k)));
                if (k >= 1)
                    t.num.power(2, 2 * k - 1);
                else
                    t.num.real(std::pow(2.0, -1.0));
                t.num.integer(2);
                t.num.real(std::pow(M1, static_cast<double>(i)));
                t.num.real(std::pow(M2, static_cast<double>(p + q - i - k)));
                t.num.real(j == l ? static_cast<double>(p + q + 1 - r - i - k) * M1
                                  : static_cast<double>(-(r - i)) * M2);

                t.den.factorial(p - i - k);
                t.den.factorial(q - i - k);
                t.den.factorial(r - i);
                t.den.factorial(p + q + 1 - r - i - k);
                t.den.factorial(2 * r + 2);
                t.den.factorial(p + q + 2 - i - k);
                t.den.power(4, p + q + 1);
                t.den.factorial(j);
                t.den.factorial(i - j);
                t.den.factorial(k);
                sum = t.eval() + sum;
            }
        }
    }
    return sum;
}

}  // namespace viscora::coefficients

double viscora::Viscora::A_prime(int p, int q, int r, int l) const {
    return coefficients::A_prime(p, q, r, l, M1, M2);
}
