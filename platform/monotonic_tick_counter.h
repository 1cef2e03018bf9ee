// SPDX-License-Identifier: GPL-3.0-or-later
// Tick counter backed by the kernel's boot-time clock.
//
// The speaker family's wait sleeps until its deadline (SleepUntil). A caller
// that reads the counter in a tight loop all the same does not burn a core
// either: a reading that finds the same millisecond as the two readings
// before it sleeps until the next millisecond begins. The count has a
// resolution of milliseconds, so no caller can tell: every reading is still
// the clock's count at the moment it returns.
#pragma once

#include <cstdint>

#include "platform/tick_counter.h"

namespace ondrava {

class MonotonicTickCounter final : public TickCounter {
  public:
    // Where the count comes from; tests put a fake one in.
    class Clock {
      public:
        virtual ~Clock() = default;
        virtual int64_t NowNs() = 0;
        // May return early (a signal); the counter reads the clock again anyway.
        virtual void SleepUntilNs(int64_t ns) = 0;
    };

    // Readings in one millisecond that return at once; any further one sleeps.
    static constexpr int kFreeReadingsPerMs = 2;

    MonotonicTickCounter();
    explicit MonotonicTickCounter(Clock& clock) : clock_(clock) {}

    // For the thread that waits on the counter (the window's); not thread-safe.
    uint32_t GetTickCount() override;
    void SleepUntil(uint32_t tick) override;

  private:
    Clock& clock_;
    int64_t lastMs_ = -1;
    int readingsInLastMs_ = 0;
};

} // namespace ondrava
