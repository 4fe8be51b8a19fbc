// The request budget: what fits, what is refused, and the one line a refusal
// prints.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "output/RequestBudget.h"

namespace {

using orvex::fitsRequestBudget;
using orvex::kMemoryBudgetBytes;
using orvex::kWorkBudget;
using orvex::RequestEstimate;

TEST(RequestBudget, FitsUpToBothLimitsAndRefusesPastEitherWithOneLine) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    const double nan = std::nan("");
    struct Case {
        const char* what;
        RequestEstimate estimate;
        bool fits;
    };
    // The last three rows guard the form of the comparison as well as the limits. A NaN compares
    // false with everything, so a test that only asked whether the estimate exceeds a limit would
    // accept it, and -1 lies below both limits yet must be refused.
    const Case cases[] = {
        {"nothing", {0, 0}, true},
        {"both at their limits", {kWorkBudget, kMemoryBudgetBytes}, true},
        {"work past its limit", {kWorkBudget * 1.001, 1}, false},
        {"memory past its limit", {1, kMemoryBudgetBytes * 1.001}, false},
        {"an overflowed count", {inf, 0}, false},
        {"a NaN estimate", {0, nan}, false},
        {"a negative estimate (a count that wrapped)", {-1, 0}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testing::internal::CaptureStdout();
        const bool fits = fitsRequestBudget("testOperation", c.estimate);
        const std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_EQ(fits, c.fits);
        if (c.fits) {
            EXPECT_EQ(printed, "");
        } else {
            // Searching backwards from position 0 can match only at the start, so this is a prefix
            // test.
            EXPECT_EQ(printed.rfind("testOperation refused: it would take about ", 0), 0u)
                << printed;
            // The limits are spelled out as literals here, so a change to how they print fails
            // this check.
            EXPECT_NE(printed.find("a request may take 4e+09 element-steps and 8192 MB."),
                      std::string::npos)
                << printed;
            // The first newline must also be the last character.
            EXPECT_EQ(printed.find('\n'), printed.size() - 1) << "one line: " << printed;
        }
    }
}

}  // namespace
