// The estimates of mixture/extrapolation.hpp at every highest order, from a
// file of sequences (benchmarks/sequences' output), with the rounding the
// converged runs state: 64 units of 2^-53 of each field's natural scale.
//
// usage: extrapolation_audit FILE x1 [N_hi ...]
// Prints one line per N_hi and field: N_hi field value error method.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <map>
#include <vector>

#include "mixture/extrapolation.hpp"

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: extrapolation_audit FILE x1 [N_hi ...]\n");
        return 2;
    }
    std::ifstream in(argv[1]);
    const double x1 = std::atof(argv[2]), pair = x1 * (1 - x1);
    std::map<int, std::vector<double>> rows;
    int n = 0;
    while (in >> n) {
        std::vector<double> r(6);
        for (double& v : r) in >> v;
        rows[n] = r;
    }
    std::vector<int> tops;
    for (int i = 3; i < argc; ++i) tops.push_back(std::atoi(argv[i]));
    if (tops.empty()) tops = {8, 12, 16, 24, 34, 48, 68, 96, 136, 192, 272, 384, 400};
    const char* names[] = {"D12", "D_T", "k_T", "alpha_T", "thermal_conductivity", "viscosity"};
    for (int top : tops) {
        if (!rows.count(top)) continue;
        const double d12 = std::fabs(rows[top][0]);
        const double scales[] = {0, pair * d12, pair, 1, 0, 0};
        for (int k = 0; k < 6; ++k) {
            std::vector<int> orders;
            std::vector<double> values, rounding;
            for (const auto& [order, r] : rows) {
                if (order > top) break;
                orders.push_back(order);
                values.push_back(r[static_cast<std::size_t>(k)]);
                rounding.push_back(64 * std::numeric_limits<double>::epsilon() *
                                   std::fmax(std::fabs(values.back()), scales[k]));
            }
            const viscora::Extrapolated e = viscora::extrapolate(orders, values, rounding, top);
            std::printf("%d %s %.17g %.6g %d\n", top, names[k], e.value, e.error, static_cast<int>(e.method));
        }
    }
    return 0;
}
