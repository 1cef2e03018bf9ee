// SPDX-License-Identifier: GPL-3.0-or-later
#include "render/sweep_step.h"

#include <algorithm>

namespace ondrava::render {

int32_t NextPosition(int32_t position, int32_t step) {
    // The sum wraps as the window's 32-bit arithmetic does.
    const auto sum =
        static_cast<int32_t>(static_cast<uint32_t>(position) + static_cast<uint32_t>(step));
    const int32_t clamped = std::clamp(sum, kBandLow, kBandHigh);
    return clamped >= kBandHigh ? kBandLow : clamped;
}

} // namespace ondrava::render
