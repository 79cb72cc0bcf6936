// The millisecond clock: distances that stay right across the 32-bit wrap,
// and the pin that lets timing tests run without sleeping.
#include "common/Clock.h"

#include <gtest/gtest.h>

namespace {

TEST(Clock, ClockDiffAcrossTheWrap)
{
    struct Case {
        uint32_t Later, Earlier;
        int32_t Want;
    };
    for (const auto& c : {
             Case{1000, 0, 1000},
             Case{0, 1000, -1000},
             Case{5, 0xFFFFFFFBu, 10},           // 10 ms that straddle the wrap
             Case{0xFFFFFFFBu, 5, -10},
             Case{0, 0xFFFFFFFFu, 1},
             Case{0x7FFFFFFFu, 0, INT32_MAX},    // the farthest two readings can be apart
             Case{1001, 0u - 999u, 2000},
         }) {
        SCOPED_TRACE(::testing::Message() << c.Later << " - " << c.Earlier);
        EXPECT_EQ(ClockDiff(c.Later, c.Earlier), c.Want);
    }
    // "more than 1000 ms have passed" reads the same on both sides of the wrap.
    EXPECT_FALSE(ClockDiff(999, 0xFFFFFFFFu) > 1000);
    EXPECT_TRUE(ClockDiff(1000, 0xFFFFFFFFu) > 1000);
}

TEST(Clock, OverridePinsTheReadingUntilCleared)
{
    SetClockOverride(0xFFFFFFF0u);
    EXPECT_EQ(MilliClock(), 0xFFFFFFF0u);
    SleepMs(5);
    EXPECT_EQ(MilliClock(), 0xFFFFFFF0u);
    ClearClockOverride();
    uint32_t a = MilliClock();
    SleepMs(20);
    int32_t passed = ClockDiff(MilliClock(), a);
    EXPECT_GE(passed, 20);
    EXPECT_LT(passed, 2000);
}

}  // namespace
