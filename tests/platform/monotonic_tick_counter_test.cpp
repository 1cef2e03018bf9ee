// SPDX-License-Identifier: GPL-3.0-or-later
// The tick counter's sleeping read, on a fake clock: what a tight loop of
// readings sees and what it costs.
#include "platform/monotonic_tick_counter.h"

#include <gtest/gtest.h>

#include "fake_boot_clock.h"

namespace ondrava::testing {
namespace {

constexpr int64_t kMs = FakeBootClock::kMs;

class TickCounterTest : public ::testing::Test {
  protected:
    FakeBootClock clock;
    MonotonicTickCounter counter{clock};
};

struct CountCase {
    int64_t clockNs;
    uint32_t count;
};

class TickCount : public TickCounterTest, public ::testing::WithParamInterface<CountCase> {};

TEST_P(TickCount, IsTheClocksMillisecondsModulo2To32) {
    clock.now = GetParam().clockNs - clock.readingCost;
    EXPECT_EQ(counter.GetTickCount(), GetParam().count);
    EXPECT_TRUE(clock.sleepTargets.empty());
}

INSTANTIATE_TEST_SUITE_P(Values, TickCount,
                         ::testing::Values(CountCase{0, 0}, CountCase{kMs - 1, 0},
                                           CountCase{kMs, 1},
                                           CountCase{(4294967296LL - 16) * kMs, 4294967280u},
                                           CountCase{4294967295LL * kMs + kMs / 2, 4294967295u},
                                           CountCase{(4294967296LL + 16) * kMs, 16}));

TEST_F(TickCounterTest, ThirdReadingInOneMillisecondSleepsUntilTheNext) {
    clock.now = 5 * kMs + 400'000;
    EXPECT_EQ(counter.GetTickCount(), 5u);
    EXPECT_EQ(counter.GetTickCount(), 5u); // a zero-length tone's two readings stay short
    EXPECT_TRUE(clock.sleepTargets.empty());
    EXPECT_EQ(counter.GetTickCount(), 6u);
    ASSERT_EQ(clock.sleepTargets.size(), 1u);
    EXPECT_EQ(clock.sleepTargets[0], 6 * kMs);
}

TEST_F(TickCounterTest, TightLoopSeesEveryMillisecondAndSleepsOncePerMillisecond) {
    clock.now = 100 * kMs + 999'000; // just before a millisecond ends
    uint32_t last = counter.GetTickCount();
    const uint32_t first = last;
    while (last - first < 1000) {
        const uint32_t now = counter.GetTickCount();
        ASSERT_LE(now - last, 1u) << "a millisecond was skipped after " << last;
        last = now;
    }
    // A spinning loop would read the clock thousands of times per millisecond.
    EXPECT_LE(clock.sleepTargets.size(), 1001u);
    EXPECT_LE(clock.readings, 1000 * (MonotonicTickCounter::kFreeReadingsPerMs + 1) + 3);
    EXPECT_LT(clock.now - (100 * kMs + 999'000), 1001 * kMs);
}

TEST_F(TickCounterTest, ReadingsAMillisecondApartNeverSleep) {
    clock.readingCost = kMs + 200'000; // e.g. an event pump between readings
    for (int i = 0; i < 50; ++i)
        counter.GetTickCount();
    EXPECT_TRUE(clock.sleepTargets.empty());
}

TEST_F(TickCounterTest, WakeUpTooEarlyReturnsTheCountItFinds) {
    clock.now = 7 * kMs;
    counter.GetTickCount();
    counter.GetTickCount();
    clock.wakeLateness = -500'000; // a signal cut the sleep short
    EXPECT_EQ(counter.GetTickCount(), 7u);
    clock.wakeLateness = 40'000;
    EXPECT_EQ(counter.GetTickCount(), 8u);
}

} // namespace
} // namespace ondrava::testing
