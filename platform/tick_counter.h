// SPDX-License-Identifier: GPL-3.0-or-later
// Millisecond tick counter: milliseconds since system start, wrapping at 2^32.
#pragma once

#include <cstdint>

namespace ondrava {

class TickCounter {
  public:
    virtual ~TickCounter() = default;
    virtual uint32_t GetTickCount() = 0;
};

} // namespace ondrava
