// The umbrella header, included first and alone in its translation unit, so
// that what it brings in shows in the include guards it leaves defined.
#include "viscora/core.hpp"

// Taken before any other include: the guards of GCC's and LLVM's omp.h, of
// mpfr.h, gmp.h and gmpxx.h.
#if defined(_OMP_H) || defined(__OMP_H)
constexpr bool brings_openmp = true;
#else
constexpr bool brings_openmp = false;
#endif
#if defined(__MPFR_H) || defined(__GMP_H__) || defined(__GMP_PLUSPLUS__)
constexpr bool brings_mpfr = true;
#else
constexpr bool brings_mpfr = false;
#endif

#include <gtest/gtest.h>

// A program built against the installed library needs neither header on its
// include path, and the library's thread pool and multiple precision stay
// its own.
TEST(UmbrellaHeader, BringsNoOpenMPHeader) { EXPECT_FALSE(brings_openmp); }
TEST(UmbrellaHeader, BringsNoMPFROrGMPHeader) { EXPECT_FALSE(brings_mpfr); }

// The interface it declares is enough to build a state and solve it.
TEST(UmbrellaHeader, DeclaresTheSolvers) {
    const viscora::MixtureState state = viscora::solver_state({5.5, 10.1}, {{1.5, 2.0}, {2.0, 2.5}}, {0.3, 0.7},
                                                              300.0, 1e5, viscora::BOLTZMANN_SI);
    const viscora::DiffusionSystem system = viscora::accurate_system(state, 0);
    EXPECT_GT(viscora::diffusion_coefficient(state, system), 0.0);
}
