// Construction of a mixture and its design-precision methods.
#include "mixture/viscora.hpp"

#include <utility>  // std::move

#include "coefficients/coefficients.hpp"
#include "mixture/integrals.hpp"
#include "mixture/system.hpp"

namespace viscora {

namespace {

// The order is checked before the shapes, so that a bad N is reported first.
MixtureState checked_state(int order, std::vector<double> masses, std::vector<std::vector<double>> diameters,
                           std::vector<double> mole_fractions, double temperature, double pressure) {
    check_order(order);
    return mixture_state(std::move(masses), std::move(diameters), std::move(mole_fractions), temperature, pressure);
}

}  // namespace

// The order check and the building of the state run while the arguments of the delegated
// constructor are evaluated, so a bad order or malformed input throws before any member exists or
// any matrix work starts.
Viscora::Viscora(std::vector<double> masses, std::vector<std::vector<double>> diameters,
                 std::vector<double> mole_fractions, double temperature, double pressure, int order,
                 const InterruptPoll& interrupt, int threads)
    : Viscora(checked_state(order, std::move(masses), std::move(diameters), std::move(mole_fractions), temperature,
                            pressure),
              order, interrupt, threads) {}

// Members are initialised in the order the class declares them, whatever the order here. The state
// must come first: the powers, the matrix and the right-hand side all read the member, since the
// parameter s has been moved from by then.
Viscora::Viscora(MixtureState s, int order, const InterruptPoll& interrupt, int threads)
    : state(std::move(s)),
      N(order),
      powers_(state, N),
      A_matrix(design_matrix(state, powers_, N, 0, interrupt, threads)),
      delta_vector(design_delta(state, N)) {}

double Viscora::A(int p, int q, int r, int l) const { return coefficients::A(p, q, r, l); }
double Viscora::A_prime(int p, int q, int r, int l) const {
    // Of the three bracket coefficients, this one alone depends on the mixture, through the powers
    // kept for it; the other two are functions of their indices.
    return coefficients::A_prime(p, q, r, l, powers_.species1);
}
double Viscora::A_trippleprime(int p, int q, int r, int l) const { return coefficients::A_trippleprime(p, q, r, l); }

namespace {

double design_integral(const MixtureState& s, const DesignPowers& powers, const IntegralCall& call) {
    // A new workspace for each call keeps these const methods free of shared scratch memory, at
    // the price of setting it up every time.
    IntegralWorkspace workspace;
    return integral(s, powers, call, workspace);
}

}  // namespace

double Viscora::H_ij(int p, int q, int ij) const { return design_integral(state, powers_, {Integral::H_ij, p, q, ij}); }
double Viscora::H_i(int p, int q, int ij) const { return design_integral(state, powers_, {Integral::H_i, p, q, ij}); }
double Viscora::H_simple(int p, int q, int i) const {
    return design_integral(state, powers_, {Integral::H_simple, p, q, i});
}

}  // namespace viscora
