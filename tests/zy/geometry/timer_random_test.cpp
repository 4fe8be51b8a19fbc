// CPU timer and the library's random seed.
#include <gtest/gtest.h>

#include <ctime>
#include <sstream>

#include "zy/zydatatypes/CpuTimer.h"
#include "zy/zydatatypes/ZyRandom.h"

namespace {

// Ticks that make `ms` milliseconds on this platform's clock.
std::clock_t ticksFor(double ms) { return static_cast<std::clock_t>(ms * CLOCKS_PER_SEC / 1000.0); }

TEST(CpuTimerTest, IntervalsFromClockReadings) {
    CpuTimer t;
    EXPECT_TRUE(t.isStopped());
    EXPECT_EQ(t.getLastTime(1), 0.0);
    t.reset();
    t.startAt(1000);
    t.stopAt(1000 + ticksFor(2.5));
    EXPECT_DOUBLE_EQ(t.getLastTime(1), 2.5);
    EXPECT_DOUBLE_EQ(t.getTotalTime(1), 2.5);
    EXPECT_DOUBLE_EQ(t.getLastTime(1000), 0.0025);

    // Two intervals with a start in between (no reset).
    CpuTimer u;
    u.startAt(0);
    u.startAt(500);  // already running: nothing changes
    u.stopAt(ticksFor(1.0));
    u.stopAt(ticksFor(50.0));  // already stopped: nothing changes
    u.startAt(ticksFor(10.0));
    EXPECT_EQ(u.getLastTime(1), 0.0);  // start zeroes the last interval
    u.stopAt(ticksFor(11.0));
    EXPECT_DOUBLE_EQ(u.getLastTime(1), 1.0);
    EXPECT_DOUBLE_EQ(u.getTotalTime(1), 2.0);
    std::ostringstream out;
    u.print(out, 1);
    EXPECT_EQ(out.str(),
              "Total cpu time                  [ms]: 2\n"
              "Cpu time since last start/resume[ms]: 1\n");
    std::ostringstream one;
    t.print(one, 1);
    EXPECT_EQ(one.str(), "Total cpu time                  [ms]: 2.5\n");
}

// A real measurement agrees with the process CPU clock read independently:
// the interval must be in milliseconds whatever the tick rate.
TEST(CpuTimerTest, MeasuresMillisecondsOfProcessorTime) {
    timespec a{}, b{};
    CpuTimer t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &a);
    t.restart();
    EXPECT_TRUE(t.isRunning());
    volatile double sink = 0;
    for (long i = 0; i < 60000000; ++i) sink = sink + i * 1e-9;
    t.stop();
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &b);
    const double ms = (b.tv_sec - a.tv_sec) * 1e3 + (b.tv_nsec - a.tv_nsec) / 1e6;
    ASSERT_GT(ms, 20.0);
    EXPECT_NEAR(t.getLastTime(1), ms, 0.1 * ms + 2.0);
    EXPECT_NEAR(t.getLastTime(1000), ms / 1000, (0.1 * ms + 2.0) / 1000);
}

TEST(CpuTimerTest, ToggleSwitchesAndMeasures) {
    CpuTimer t;
    t.toggle();
    EXPECT_TRUE(t.isRunning());
    t.toggle();
    EXPECT_TRUE(t.isStopped());
    EXPECT_GE(t.getLastTime(1), 0.0);
}

TEST(RandomSeedTest, SeedFunctions) {
    SetRandomSeedFromFloat(3.9f);
    EXPECT_EQ(GetRandomSeed(), 3);
    SetRandomSeedFromInt(-17);
    EXPECT_EQ(GetRandomSeed(), -17);
    SetRandomSeed(7);
    ZyRandom<double> r;  // already seeded: keeps 7
    EXPECT_EQ(GetRandomSeed(), 7);
    EXPECT_EQ(ZyRandom<long>::getSeed(), 7);
    SetRandomSeedFromTime();
    EXPECT_NEAR(GetRandomSeed(), static_cast<double>(std::time(nullptr)), 2.0);
}

TEST(RandomSeedTest, SameSeedSameSequenceAndFractions) {
    ZyRandom<long> a(99);
    long first[20];
    for (long& v : first) v = a++;
    ZyRandom<long> b(99);
    for (long v : first) EXPECT_EQ(b++, v);
    ZyRandom<double> c(5);
    for (int i = 0; i < 2000; ++i) {
        const double f = c.fraction();
        ASSERT_GE(f, 0.0);
        ASSERT_LT(f, 1.0);
        ASSERT_EQ(randomExceeds(c, 0.5), f > 0.5);
        ASSERT_EQ(static_cast<double>(c), f * (RAND_MAX + 1.0));
        c++;
    }
}

// In a fresh process nothing has seeded: the seed is DEADBEEF, and the first
// generator seeds from the time.
TEST(RandomSeedDeathTest, UnseededProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            const bool ok = !IsRandomSeedSet() && GetRandomSeed() == -559038737;
            ZyRandom<double> r;
            const bool seeded = IsRandomSeedSet() && GetRandomSeed() != -559038737;
            std::exit(ok && seeded ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

}  // namespace
