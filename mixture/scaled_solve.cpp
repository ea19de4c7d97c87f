// The equilibrated LU solve of the transport coefficients.
#define EIGEN_DONT_VECTORIZE
#define EIGEN_DONT_PARALLELIZE
#include "mixture/scaled_solve.hpp"

#include <cmath>      // std::fabs, std::frexp, std::isfinite, std::ldexp
#include <cstddef>
#include <stdexcept>  // std::runtime_error

namespace viscora {

namespace {

[[noreturn]] void singular(const std::string& system) {
    throw std::runtime_error(system + " is singular for these inputs; no coefficient can be solved from it");
}

}  // namespace

// Solves the system for x = c * y: with C = diag(c), it factors C a C and solves for y against C
// b, so a caller gets the unknowns of row k by multiplying row k of y by c(k).
ScaledSolution scaled_solve(Eigen::MatrixXd a, Eigen::MatrixXd b, const std::string& system) {
    const Eigen::Index n = a.rows();
    Eigen::VectorXd c(n);
    for (Eigen::Index k = 0; k < n; ++k) {
        const double d = std::fabs(a(k, k));
        // Written as !(d > 0) so that a NaN diagonal is refused along with a zero one.
        if (!(d > 0) || !std::isfinite(d)) singular(system);
        int e = 0;
        std::frexp(d, &e);
        // A power of two scales without rounding, short of underflow or overflow. For d = 12, e =
        // 4 and c = 1/4, so the diagonal becomes 0.75; for d = 6, e = 3, the division truncates, c
        // = 1/2 and it becomes 1.5.
        c(k) = std::ldexp(1.0, -e / 2);
    }
    for (Eigen::Index i = 0; i < n; ++i) {
        for (Eigen::Index j = 0; j < n; ++j) a(i, j) *= c(i) * c(j);
        b.row(i) *= c(i);
    }
    const Eigen::PartialPivLU<Eigen::MatrixXd> lu(a);
    ScaledSolution out{lu.solve(b), c};
    const auto& u = lu.matrixLU();
    bool bad = !out.y.allFinite();
    // PartialPivLU does not report a singular matrix, so exact zero pivots are looked for here as
    // well as non-finite results.
    for (Eigen::Index k = 0; k < n; ++k) bad = bad || u(k, k) == 0.0;
    if (bad) singular(system);
    return out;
}

// A negative `skip` keeps everything; otherwise it must be an index below rows.size(), since the
// result is sized one smaller. Each row needs at least rows.size() entries.
Eigen::MatrixXd matrix_of(const std::vector<std::vector<double>>& rows, int skip) {
    const auto n = static_cast<Eigen::Index>(rows.size()) - (skip >= 0 ? 1 : 0);
    Eigen::MatrixXd a(n, n);
    Eigen::Index i = 0;
    for (std::size_t r = 0; r < rows.size(); ++r) {
        if (static_cast<int>(r) == skip) continue;
        Eigen::Index j = 0;
        for (std::size_t c = 0; c < rows.size(); ++c)
            if (static_cast<int>(c) != skip) a(i, j++) = rows[r][c];
        ++i;
    }
    return a;
}

double finite(double v, const char* name) {
    if (!std::isfinite(v))
        throw std::runtime_error(std::string(name) + " is not finite for these inputs: they reach past the double range");
    return v + 0.0;  // -0 becomes 0
}

}  // namespace viscora
