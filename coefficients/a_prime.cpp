// Coefficient A' of the like-species bracket integral inside the mixture.
#include <algorithm>  // std::min, std::max

#include "coefficients/arguments.hpp"
#include "coefficients/coefficients.hpp"

namespace viscora {

// A'(p, q, r, l) = sum over i = l-1 .. I, j = l-1 .. min(i, l), k = 0 .. K-i of
// (-1)^(r+i) 8^i 4^(r+k) (p+q-2i-k)! (r+1)! (2(p+q+2-i-k))! S^(i-j) D^k M1^i
// M2^(p+q-i-k) E / [4^(p+q+1) (p-i-k)! (q-i-k)! (r-i)! (p+q+1-r-i-k)! (2r+2)!
// (p+q+2-i-k)! j! (i-j)! k!], with E = (p+q+1-r-i-k) M1 for j = l and
// -(r-i) M2 for j = l-1, I = min(p, q, r, p+q+1-r), K = min(p, q, p+q+1-r).
void kernel::a_prime_terms(int p, int q, int r, int l, const MassPowers& w, TermBatch& b) {
    check_coefficient_arguments({p, q, r, l});
    const int I = std::min({p, q, r, p + q + 1 - r});
    const int K = std::min({p, q, p + q + 1 - r});
    for (int i = l - 1; i <= I; ++i) {
        for (int j = l - 1; j <= std::min(i, l); ++j) {
            for (int k = 0; k <= K - i; ++k) {
                b.begin();
                TermWriter num = b.numerator(), den = b.denominator();
                num.power(8, i);
                num.factorial(p + q - 2 * i - k);
                num.power(-1, r + i);
                num.factorial(r + 1);
                num.factorial(2 * (p + q + 2 - i - k));
                num.power(2, 2 * r);
                // 4^k is 2^(2k-1) times the integer 2; for k = 0 the 2^-1 is
                // the real factor 1/2, which follows S^(i-j) and D^k.
                num.real(w.pow_S(i - j));
                num.real(w.pow_D(k));
                if (k >= 1)
                    num.power(2, 2 * k - 1);
                else
                    num.real(Split{0.5, 0});
                num.integer(2);
                num.real(w.pow_M1(i));
                num.real(w.pow_M2(p + q - i - k));
                num.real(j == l ? static_cast<double>(p + q + 1 - r - i - k) * w.M1
                                  : static_cast<double>(-(r - i)) * w.M2);

                den.factorial(p - i - k);
                den.factorial(q - i - k);
                den.factorial(r - i);
                den.factorial(p + q + 1 - r - i - k);
                den.factorial(2 * r + 2);
                den.factorial(p + q + 2 - i - k);
                den.power(4, p + q + 1);
                den.factorial(j);
                den.factorial(i - j);
                den.factorial(k);
                b.end(num, den);
            }
        }
    }
}

double coefficients::A_prime(int p, int q, int r, int l, const kernel::MassPowers& powers, kernel::TermBatch& b) {
    b.clear();
    kernel::a_prime_terms(p, q, r, l, powers, b);
    b.finish();
    return b.sum(0, b.values.size());
}

double coefficients::A_prime(int p, int q, int r, int l, const kernel::MassPowers& powers) {
    kernel::TermBatch workspace;
    return A_prime(p, q, r, l, powers, workspace);
}

double coefficients::A_prime(int p, int q, int r, int l, double M1, double M2) {
    check_coefficient_arguments({p, q, r, l});
    const int reach = std::min(std::max({p, q, 0}) * 2 + 2, 400);
    return A_prime(p, q, r, l, kernel::MassPowers(M1, M2, reach));
}

}  // namespace viscora
