// SPDX-License-Identifier: GPL-3.0-or-later
// The steady clock's reading as a plain count, for timestamps shared between
// threads in atomics.
#pragma once

#include <chrono>
#include <cstdint>

namespace ondrava {

using SteadyClock = std::chrono::steady_clock;

inline int64_t SteadyNow() {
    return SteadyClock::now().time_since_epoch().count();
}

} // namespace ondrava
