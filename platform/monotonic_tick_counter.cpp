// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/monotonic_tick_counter.h"

#include <ctime>

namespace ondrava {

namespace {

constexpr int64_t kNsPerMs = 1'000'000;
constexpr int64_t kNsPerSecond = 1'000'000'000;

// Boot time keeps counting through suspend, as "milliseconds since system
// start" should.
class BootTimeClock final : public MonotonicTickCounter::Clock {
  public:
    int64_t NowNs() override {
        timespec now{};
        clock_gettime(CLOCK_BOOTTIME, &now);
        return static_cast<int64_t>(now.tv_sec) * kNsPerSecond + now.tv_nsec;
    }
    void SleepUntilNs(int64_t ns) override {
        const timespec until{static_cast<time_t>(ns / kNsPerSecond),
                             static_cast<long>(ns % kNsPerSecond)};
        clock_nanosleep(CLOCK_BOOTTIME, TIMER_ABSTIME, &until, nullptr);
    }
};

BootTimeClock g_bootTime;

} // namespace

MonotonicTickCounter::MonotonicTickCounter() : MonotonicTickCounter(g_bootTime) {}

uint32_t MonotonicTickCounter::GetTickCount() {
    int64_t ms = clock_.NowNs() / kNsPerMs;
    if (ms == lastMs_ && readingsInLastMs_ >= kFreeReadingsPerMs) {
        clock_.SleepUntilNs((ms + 1) * kNsPerMs);
        ms = clock_.NowNs() / kNsPerMs;
    }
    readingsInLastMs_ = ms == lastMs_ ? readingsInLastMs_ + 1 : 1;
    lastMs_ = ms;
    return static_cast<uint32_t>(ms); // wraps modulo 2^32
}

void MonotonicTickCounter::SleepUntil(uint32_t tick) {
    const int64_t ms = clock_.NowNs() / kNsPerMs;
    const uint32_t ahead = tick - static_cast<uint32_t>(ms); // modulo 2^32 survives a wrap
    // A count already reached (the unsigned difference wrapped) is no wait.
    if (ahead == 0 || ahead >= 0x80000000u) return;
    clock_.SleepUntilNs((ms + ahead) * kNsPerMs);
}

} // namespace ondrava
