// SPDX-License-Identifier: GPL-3.0-or-later
// One stepping tick of the sweep: the slider's position moves by the step,
// clamped to the band, and wraps to the bottom when it reaches the top.
#pragma once

#include <cstdint>

namespace ondrava::render {

constexpr int32_t kBandLow = 15000;  // the slider's minimum
constexpr int32_t kBandHigh = 20000; // its maximum, never sounded by a step

// The position after a tick with `step`: the 32-bit two's-complement sum,
// clamped into the band, 15000 in place of 20000.
int32_t NextPosition(int32_t position, int32_t step);

} // namespace ondrava::render
