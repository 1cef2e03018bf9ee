// SPDX-License-Identifier: GPL-3.0-or-later
// Millisecond tick counter: milliseconds since system start, wrapping at 2^32.
#pragma once

#include <cstdint>

namespace ondrava {

class TickCounter {
  public:
    virtual ~TickCounter() = default;
    virtual uint32_t GetTickCount() = 0;
    // Sleeps until the count reaches `tick` (modulo 2^32), so a wait need not
    // read the count every millisecond. May return early, at once by
    // default: a waiter reads the count again anyway.
    virtual void SleepUntil(uint32_t tick) { static_cast<void>(tick); }
};

} // namespace ondrava
