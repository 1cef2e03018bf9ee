// SPDX-License-Identifier: GPL-3.0-or-later
// The speaker family's wait on the sleeping tick counter: its results, its
// event pumping above 1000 ms and the wrap are those of a spinning counter,
// while a tone costs a wake-up or two (and one for each event that comes
// during a long one) instead of a core or one a millisecond.
#include "platform/event_pump.h"
#include "platform/monotonic_tick_counter.h"
#include "tone/bleeper.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "fake_boot_clock.h"

namespace ondrava::testing {
namespace {

constexpr int64_t kMs = FakeBootClock::kMs;

// An event comes every 250 ms.
struct CountingPump : EventPump {
    static constexpr int64_t kEventEvery = 250 * FakeBootClock::kMs;
    FakeBootClock* clock = nullptr;
    int pumps = 0;
    int waits = 0;
    void ProcessMessages() override {
        ++pumps;
        clock->now += 20'000; // nothing waiting: a short look at the queue
    }
    void WaitForMessages(std::chrono::milliseconds atMost) override {
        ++waits;
        clock->now += std::min<int64_t>(atMost.count() * FakeBootClock::kMs,
                                        kEventEvery - clock->now % kEventEvery);
    }
};

struct WaitCase {
    int64_t startMs;
    int32_t msecs;
};

class SleepingWait : public ::testing::TestWithParam<WaitCase> {
  protected:
    void SetUp() override {
        pump.clock = &clock;
        Bleeper::InstallPlatform({nullptr, nullptr, &counter, nullptr, &pump});
        clock.now = GetParam().startMs * kMs + 250'000;
    }
    void TearDown() override { Bleeper::InstallPlatform({}); }
    FakeBootClock clock;
    MonotonicTickCounter counter{clock};
    CountingPump pump;
};

TEST_P(SleepingWait, LastsTheDurationPumpsAboveASecondAndSleepsBetweenReadings) {
    const int32_t msecs = GetParam().msecs;
    const int64_t begin = clock.now;
    Bleeper::WaitMs(msecs);
    const int64_t waited = clock.now - begin;
    // The count starts a quarter millisecond into its first millisecond.
    EXPECT_GE(waited, msecs * kMs - 250'000);
    EXPECT_LE(waited, msecs * kMs + kMs);
    const int wakeUps = static_cast<int>(clock.sleepTargets.size()) + pump.waits;
    if (msecs > 1000) {
        // Events are dispatched before every reading but the first, and as
        // they come: one wake-up for each event, one for the deadline.
        EXPECT_EQ(pump.pumps, pump.waits + 1);
        EXPECT_LE(wakeUps, msecs / 250 + 2);
    } else {
        EXPECT_EQ(pump.pumps, 0);
        EXPECT_LE(wakeUps, 2);
    }
}

INSTANTIATE_TEST_SUITE_P(Durations, SleepingWait,
                         ::testing::Values(WaitCase{1000, 0}, WaitCase{1000, 1},
                                           WaitCase{1000, 200}, WaitCase{1000, 1000},
                                           WaitCase{1000, 1001}, WaitCase{1000, 3000},
                                           // the counter wraps 16 ms into the wait
                                           WaitCase{4294967296LL - 16, 32},
                                           WaitCase{4294967296LL - 16, 1500}));

} // namespace
} // namespace ondrava::testing
