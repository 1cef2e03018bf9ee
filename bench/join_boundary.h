// SPDX-License-Identifier: GPL-3.0-or-later
// Where, inside one continuous waveform, the pitch changes from one tone to the next.
#pragma once

#include <optional>
#include <span>

namespace ondrava::bench {

// The carrier's phase against fromHz, taken in short blocks, runs on two
// straight lines: flat before the change, sloped by toHz - fromHz after it. The
// lines cross at the change. The change is first found to a block within
// `reach` samples of `around` (the expected place); the lines are then fitted
// to the blocks beyond `guard` samples of it and within `reach`. Needs
// 1 Hz <= |toHz - fromHz| <= 200 Hz. A phase jump at the change would move the
// crossing by jump / (2 pi (toHz - fromHz)), so a crossing found where the
// tones' lengths put it also shows that the phase ran on. A phase jump
// further from the change (samples skipped or repeated there) is left out by
// fitting over a shorter reach; none is given when it cannot be.
std::optional<double> JoinBoundary(std::span<const float> x, double rate, double fromHz,
                                   double toHz, double around, double guard, double reach);

} // namespace ondrava::bench
