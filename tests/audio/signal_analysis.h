// SPDX-License-Identifier: GPL-3.0-or-later
// Measurements on rendered samples, for checking the synth's output offline.
#pragma once

#include <cstddef>
#include <vector>

namespace ondrava::testing {

using Samples = std::vector<float>;

struct ToneFit {
    double hz = 0.0;
    double amplitude = 0.0;
};

// Frequency and amplitude of the sine near guessHz in x[begin, end): the phase
// drift of 10 ms blocks against guessHz gives the offset (valid within ±50 Hz;
// farther off, the amplitude collapses and shows it).
ToneFit FitTone(const Samples& x, size_t begin, size_t end, double rate, double guessHz);

// Least-squares phase (radians, of a sine) of a hz sinusoid fitted to x[begin, end),
// extrapolated to sample `at`.
double PhaseAt(const Samples& x, size_t begin, size_t end, double rate, double hz, double at);

// Amplitude of a hz sine around sample n, from n-1, n, n+1 (exact for a steady sine).
double EnvelopeAt(const Samples& x, size_t n, double rate, double hz);

// First position from `from` on where the envelope crosses level, interpolated.
double RisingCrossing(const Samples& x, size_t from, double rate, double hz, double level);
double FallingCrossing(const Samples& x, size_t from, double rate, double hz, double level);

// Amplitude of the hz component in x[begin, begin + length) under a
// Blackman-Harris window (side lobes below -92 dB).
double AmplitudeAt(const Samples& x, size_t begin, size_t length, double rate, double hz);

// Largest such amplitude from 0 Hz up to maxHz, in half-bin steps.
double MaxAmplitudeBelow(const Samples& x, size_t begin, size_t length, double rate, double maxHz);

double Db(double ratio);

} // namespace ondrava::testing
