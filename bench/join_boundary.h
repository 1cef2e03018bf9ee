// SPDX-License-Identifier: GPL-3.0-or-later
// Where, inside one continuous waveform, the pitch changes from one tone to the next.
#pragma once

#include <optional>
#include <span>

namespace ondrava::bench {

// The carrier's phase against fromHz, taken in short blocks, runs on two
// straight lines: flat before the change, sloped by toHz - fromHz after it. The
// lines cross at the change. Blocks within `guard` samples of `around` (the
// expected place) are left out; `reach` samples either side are used. Needs
// 1 Hz <= |toHz - fromHz| <= 200 Hz. A phase jump at the change would move the
// crossing by jump / (2 pi (toHz - fromHz)), so a crossing found where the
// tones' lengths put it also shows that the phase ran on.
std::optional<double> JoinBoundary(std::span<const float> x, double rate, double fromHz,
                                   double toHz, double around, double guard, double reach);

} // namespace ondrava::bench
