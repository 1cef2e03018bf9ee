// SPDX-License-Identifier: GPL-3.0-or-later
// The stream's latency bound: up at once with a higher report, down again a
// window or two after it, never below what the current window reported.
#include "audio/recent_maximum.h"

#include <gtest/gtest.h>

namespace ondrava::testing {
namespace {

using namespace std::chrono_literals;

TEST(RecentMaximum, RisesAtOnceAndComesDownTwoWindowsAfterASpike) {
    const RecentMaximum::Clock::time_point t0{};
    RecentMaximum bound(1s);
    EXPECT_EQ(bound.Get(), 0us);
    bound.Add(30ms, t0);
    bound.Add(90ms, t0 + 300ms); // a spike
    EXPECT_EQ(bound.Get(), 90ms);
    bound.Add(30ms, t0 + 600ms);
    EXPECT_EQ(bound.Get(), 90ms);
    bound.Add(30ms, t0 + 1100ms); // the window after the spike's
    EXPECT_EQ(bound.Get(), 90ms);
    bound.Add(30ms, t0 + 2200ms); // two windows on
    EXPECT_EQ(bound.Get(), 30ms);
}

TEST(RecentMaximum, ALongSilenceBetweenReportsForgetsTheOldWindow) {
    const RecentMaximum::Clock::time_point t0{};
    RecentMaximum bound(1s);
    bound.Add(90ms, t0);
    bound.Add(20ms, t0 + 5s);
    EXPECT_EQ(bound.Get(), 20ms);
}

} // namespace
} // namespace ondrava::testing
