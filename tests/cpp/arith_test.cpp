#include <gtest/gtest.h>
#include "arith/products.hpp"
#include "module/self_check.hpp"
TEST(SelfCheck, Passes) { EXPECT_EQ(viscora::self_check(), 0); }
