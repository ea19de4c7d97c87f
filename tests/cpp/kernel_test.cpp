// The kernel's two cancellation walks: which one a process takes, and that
// they give the same bits.
#include <gtest/gtest.h>

#include <algorithm>  // std::min
#include <cstdio>     // std::printf
#include <cstdlib>    // std::getenv
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "coefficients/kernel.hpp"
#include "test_support.hpp"

namespace {

namespace kn = viscora::kernel;
using kn::SimdPath;
using viscora::testing::case_name;
using viscora::testing::identical;

struct ChoiceCase {
    const char* name;
    const char* setting;  // VISCORA_SIMD, null when unset
    bool has_avx2;
    SimdPath expected;
};

class SimdChoice : public ::testing::TestWithParam<ChoiceCase> {};

TEST_P(SimdChoice, FollowsTheSettingAndTheProcessor) {
    const ChoiceCase& c = GetParam();
    EXPECT_EQ(kn::simd_path_name(kn::choose_simd_path(c.setting, c.has_avx2)), kn::simd_path_name(c.expected));
}

// Only the exact word "baseline" forces the portable walk; AVX2 is never
// chosen for a processor without it.
INSTANTIATE_TEST_SUITE_P(
    Kernel, SimdChoice,
    ::testing::Values(ChoiceCase{"UnsetWithAvx2", nullptr, true, SimdPath::avx2},
                      ChoiceCase{"UnsetWithoutAvx2", nullptr, false, SimdPath::baseline},
                      ChoiceCase{"EmptyWithAvx2", "", true, SimdPath::avx2},
                      ChoiceCase{"BaselineWithAvx2", "baseline", true, SimdPath::baseline},
                      ChoiceCase{"BaselineWithoutAvx2", "baseline", false, SimdPath::baseline},
                      ChoiceCase{"Avx2WithoutAvx2", "avx2", false, SimdPath::baseline},
                      ChoiceCase{"OtherWordWithAvx2", "Baseline", true, SimdPath::avx2}),
    case_name<ChoiceCase>);

// Run once as is and once with VISCORA_SIMD=baseline, the suite covers both
// walks; the path in use is printed so that the log shows which.
TEST(SimdPathOfTheProcess, IsTheChoiceForItsEnvironment) {
    const SimdPath path = kn::simd_path();
    std::printf("kernel walk: %s\n", kn::simd_path_name(path));
    EXPECT_EQ(kn::simd_path_name(path),
              kn::simd_path_name(kn::choose_simd_path(std::getenv("VISCORA_SIMD"), kn::cpu_has_avx2())));
}

TEST(SimdPathOfTheProcess, Avx2BatchIsRefusedWithoutAvx2) {
    if (kn::cpu_has_avx2()) GTEST_SKIP() << "this processor has AVX2";
    EXPECT_THROW(kn::TermBatch{SimdPath::avx2}, std::invalid_argument);
}

enum class Coefficient { A, APrime, ATripplePrime };

// Every term value of every (r, l) of one coefficient at (p, q), in order.
std::vector<double> term_values(kn::TermBatch& batch, Coefficient c, int p, int q, const kn::MassPowers& powers) {
    batch.clear();
    for (int l = 1; l <= std::min(p, q) + 1; ++l)
        for (int r = 0; r <= p + q + 1; ++r) switch (c) {
                case Coefficient::A: kn::a_terms(p, q, r, l, batch); break;
                case Coefficient::APrime: kn::a_prime_terms(p, q, r, l, powers, batch); break;
                case Coefficient::ATripplePrime: kn::a_trippleprime_terms(p, q, r, l, batch); break;
            }
    batch.finish();
    return batch.values;
}

std::string walks_agree_name(const ::testing::TestParamInfo<std::tuple<Coefficient, int, int>>& info) {
    static const char* const names[] = {"A", "APrime", "ATripplePrime"};
    return std::string(names[static_cast<int>(std::get<0>(info.param))]) + "p" +
           std::to_string(std::get<1>(info.param)) + "q" + std::to_string(std::get<2>(info.param));
}

class WalksAgree : public ::testing::TestWithParam<std::tuple<Coefficient, int, int>> {};

// The orders reach the long factor lists, where the AVX2 walk runs its
// sixteen-wide loop and cancels odd parts in the middle of long runs.
TEST_P(WalksAgree, TermByTerm) {
    if (!kn::cpu_has_avx2()) GTEST_SKIP() << "this processor has no AVX2";
    const auto [coefficient, p, q] = GetParam();
    kn::TermBatch baseline(SimdPath::baseline), avx2(SimdPath::avx2);
    const kn::MassPowers powers(5.5 / 15.6, 10.1 / 15.6, 2 * (p + q) + 2);
    const std::vector<double> expected = term_values(baseline, coefficient, p, q, powers);
    const std::vector<double> values = term_values(avx2, coefficient, p, q, powers);
    ASSERT_EQ(values.size(), expected.size());
    ASSERT_FALSE(values.empty());
    for (std::size_t k = 0; k < values.size(); ++k) ASSERT_TRUE(identical(values[k], expected[k])) << "term " << k;
}

INSTANTIATE_TEST_SUITE_P(
    Kernel, WalksAgree,
    ::testing::Combine(::testing::Values(Coefficient::A, Coefficient::APrime, Coefficient::ATripplePrime),
                       ::testing::Values(1, 7, 24, 40), ::testing::Values(2, 9, 31)),
    walks_agree_name);

}  // namespace
