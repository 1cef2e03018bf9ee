// SPDX-License-Identifier: GPL-3.0-or-later
// Spectral measurements on a stretch of recorded samples, for the leakage figures.
#pragma once

#include <span>

namespace ondrava::bench {

// Peak amplitude of a hz sinusoid in x under a four-term Blackman-Harris window
// (side lobes below -92 dB), so a strong tone nearby does not mask weak leakage.
double AmplitudeAt(std::span<const float> x, double rate, double hz);

// Largest such amplitude from 0 Hz up to maxHz, in half-bin steps.
double MaxAmplitudeBelow(std::span<const float> x, double rate, double maxHz);

double Db(double ratio);

} // namespace ondrava::bench
