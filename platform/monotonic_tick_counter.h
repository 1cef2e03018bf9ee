// Tick counter backed by the kernel's boot-time clock.
#pragma once

#include "platform/tick_counter.h"

namespace ondrava {

class MonotonicTickCounter final : public TickCounter {
  public:
    uint32_t GetTickCount() override;
};

} // namespace ondrava
