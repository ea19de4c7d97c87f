#pragma once
// The linear solve behind every transport coefficient: an LU factorisation
// with partial pivoting of the equilibrated system, and the check that a
// coefficient read from it is a number.
//
// Eigen's vectorised kernels change the order of the sums with the
// instruction set; unvectorised, the solution is the same double on every
// machine and build. A translation unit that includes this header configures
// Eigen so before its first Eigen header, as the definitions were compiled.
#if !defined(EIGEN_DONT_VECTORIZE) || !defined(EIGEN_DONT_PARALLELIZE)
#error "define EIGEN_DONT_VECTORIZE and EIGEN_DONT_PARALLELIZE before including mixture/scaled_solve.hpp"
#endif
#include <Eigen/Dense>

#include <string>
#include <vector>

namespace viscora {

// The solutions of a x = b for the columns of b, as y with x = c y.
struct ScaledSolution {
    Eigen::MatrixXd y;
    Eigen::VectorXd c;
    double x(Eigen::Index k, Eigen::Index column) const { return c(k) * y(k, column); }
};

// The system is first scaled to S a S y = S b with S = diag(c), c_k the
// power of two nearest to |a_kk|^(-1/2). The scaling is exact and takes the
// rows of a vanishing species and the entries' physical scales (which span
// many decades) out of the pivoting; y stays near 1 where x itself would
// underflow, so that ratios of unknowns are formed from y. A singular system
// raises std::runtime_error naming `system` ("the system of order 5").
ScaledSolution scaled_solve(Eigen::MatrixXd a, Eigen::MatrixXd b, const std::string& system);

// The matrix of a system's rows without the row and the column `skip` (-1:
// none): the reduced system of a Schur complement.
Eigen::MatrixXd matrix_of(const std::vector<std::vector<double>>& rows, int skip);

// v, with -0 made 0; std::runtime_error naming the coefficient if it is not
// finite (the inputs reach past the double range).
double finite(double v, const char* name);

}  // namespace viscora
