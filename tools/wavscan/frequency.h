// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <span>

namespace ondrava::wavscan {

// Frequency in Hz of the strongest sinusoid in `samples`, or 0 when there are
// too few samples or no zero crossings.
//
// A rough value from zero crossings picks the region; the peak of the
// Hann-windowed spectrum (evaluated directly at arbitrary frequencies, no FFT
// grid) is then located by a fine scan and a golden-section search. For a
// harmonic-rich tone such as a square wave this finds the fundamental.
double estimate_frequency(std::span<const float> samples, int sample_rate);

} // namespace ondrava::wavscan
