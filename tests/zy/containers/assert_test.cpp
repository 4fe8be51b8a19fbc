// The library's assertion stays on in every build type and names the
// expression and the source file.
#include <gtest/gtest.h>

#include "zy/zycontainers/ZyAssert.h"

namespace {

int failIfNegative(int x) {
    ZY_ASSERT(x >= 0);
    return x;
}

TEST(ZyAssertDeathTest, FailurePrintsExpressionAndFileAndAborts) {
    EXPECT_EQ(failIfNegative(3), 3);
    EXPECT_DEATH(failIfNegative(-1),
                 "Assertion failed: x >= 0, file assert_test\\.cpp, line [0-9]+");
}

TEST(ZyAssertDeathTest, EvaluatesExpressionOnce) {
    int calls = 0;
    ZY_ASSERT(++calls == 1);
    EXPECT_EQ(calls, 1);
}

}  // namespace
