#include "platform/monotonic_tick_counter.h"

#include <ctime>

namespace ondrava {

uint32_t MonotonicTickCounter::GetTickCount() {
    timespec now{};
    // Boot time keeps counting through suspend, as "milliseconds since system
    // start" should; the cast wraps the count modulo 2^32.
    clock_gettime(CLOCK_BOOTTIME, &now);
    const unsigned long long ms = static_cast<unsigned long long>(now.tv_sec) * 1000ULL +
                                  static_cast<unsigned long long>(now.tv_nsec) / 1000000ULL;
    return static_cast<uint32_t>(ms);
}

} // namespace ondrava
