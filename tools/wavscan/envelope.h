// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <span>
#include <vector>

namespace ondrava::wavscan {

// Mean square of the signal over a window of `window` samples centred on each
// sample (the window is cut off at the ends of the signal).
//
// Centring matters for edge timing: where a tone of steady power P starts, the
// centred mean square ramps linearly from 0 to P and passes P/2 exactly at the
// onset, whatever the window length.
std::vector<double> centred_mean_square(std::span<const float> samples, std::size_t window);

} // namespace ondrava::wavscan
