// SPDX-License-Identifier: GPL-3.0-or-later
// A clock for the tick counter that moves only when read or slept on: each
// reading costs a little time, as in a tight loop, and a sleep ends a little
// after its target, as a real wake-up does.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "platform/monotonic_tick_counter.h"

namespace ondrava::testing {

struct FakeBootClock : MonotonicTickCounter::Clock {
    static constexpr int64_t kMs = 1'000'000;

    int64_t now = 0;
    int64_t readingCost = 300;     // ns per reading
    int64_t wakeLateness = 40'000; // ns past the target
    int readings = 0;
    std::vector<int64_t> sleepTargets;

    int64_t NowNs() override {
        ++readings;
        now += readingCost;
        return now;
    }
    void SleepUntilNs(int64_t ns) override {
        sleepTargets.push_back(ns);
        now = std::max(now, ns) + wakeLateness;
    }
};

} // namespace ondrava::testing
