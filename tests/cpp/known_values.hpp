#pragma once
// The known values of tests/data/known_values.txt, which the Python suite
// reads too: one table, two suites.

#include <gtest/gtest.h>

#include <cstdlib>  // std::strtod
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace viscora::testing {

struct KnownValue {
    std::string kind;           // A, A_prime, A_trippleprime, H_ij, H_i, H_simple
    std::string name;           // the label, used as the test's suffix
    std::vector<int> args;      // p, q, r, l or p, q, code
    std::vector<double> values; // one, or three for A'
};

// A value as written: a double in round-trip form, or an exact fraction
// a/b of integers (exactly representable, so the quotient is the nearest
// double to it).
inline double known_number(const std::string& text) {
    const auto slash = text.find('/');
    if (slash == std::string::npos) return std::strtod(text.c_str(), nullptr);
    return std::strtod(text.substr(0, slash).c_str(), nullptr) / std::strtod(text.substr(slash + 1).c_str(), nullptr);
}

// The rows of one kind (each labelled), with `arity` integer arguments and `count` values.
inline std::vector<KnownValue> known_values(const std::string& kind, int arity, int count) {
    std::ifstream in(VISCORA_TEST_DATA "/known_values.txt");
    if (!in) throw std::runtime_error("cannot read " VISCORA_TEST_DATA "/known_values.txt");
    std::vector<KnownValue> rows;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        std::string head;
        fields >> head;
        if (head != kind) continue;
        KnownValue row;
        row.kind = head;
        row.args.resize(static_cast<std::size_t>(arity));
        for (int& a : row.args) fields >> a;
        for (int k = 0; k < count; ++k) {
            std::string v;
            fields >> v;
            row.values.push_back(known_number(v));
        }
        fields >> row.name;
        if (row.name.empty()) throw std::runtime_error("known value without a label: " + line);
        rows.push_back(row);
    }
    if (rows.empty()) throw std::runtime_error("no known values of " + kind);
    return rows;
}

inline std::string known_name(const ::testing::TestParamInfo<KnownValue>& info) { return info.param.name; }

}  // namespace viscora::testing
