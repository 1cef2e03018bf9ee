// SPDX-License-Identifier: GPL-3.0-or-later
#include "band_level.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace ondrava::bench {

namespace {

struct Windowed {
    std::vector<double> samples;
    // Dividing by this sum makes a reading independent of the stretch's length and of the window's
    // taper.
    double gain = 0.0; // sum of the window
};

Windowed BlackmanHarris(std::span<const float> x) {
    Windowed w;
    w.samples.resize(x.size());
    const double n = static_cast<double>(x.size());
    for (size_t i = 0; i < x.size(); ++i) {
        // Divided by n, not n - 1: the window is periodic, so its first point has no repeat at the
        // end.
        const double t = 2.0 * std::numbers::pi * static_cast<double>(i) / n;
        const double c =
            0.35875 - 0.48829 * std::cos(t) + 0.14128 * std::cos(2 * t) - 0.01168 * std::cos(3 * t);
        w.samples[i] = c * x[i];
        w.gain += c;
    }
    return w;
}

// Goertzel recurrence: one multiply-add per sample for one frequency.
double Amplitude(const Windowed& w, double rate, double hz) {
    const double omega = 2.0 * std::numbers::pi * hz / rate;
    const double coefficient = 2.0 * std::cos(omega);
    double s1 = 0.0, s2 = 0.0;
    for (const double v : w.samples) {
        const double s0 = v + coefficient * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    // The squared magnitude of the windowed sum at hz, from the last two states alone; rounding
    // can take it just below zero, which sqrt would turn into NaN.
    const double power = std::max(0.0, s1 * s1 + s2 * s2 - coefficient * s1 * s2);
    // A sinusoid of amplitude A puts about A * gain / 2 at its own frequency, hence the 2 / gain.
    // Empty input has gain 0 and reads 0.
    return w.gain > 0.0 ? 2.0 * std::sqrt(power) / w.gain : 0.0;
}

} // namespace

double AmplitudeAt(std::span<const float> x, double rate, double hz) {
    return Amplitude(BlackmanHarris(x), rate, hz);
}

double MaxAmplitudeBelow(std::span<const float> x, double rate, double maxHz) {
    if (x.empty()) return 0.0;
    // Windowed once for all frequencies; each step below still runs through every sample, so the
    // cost grows with the square of the length.
    const Windowed w = BlackmanHarris(x);
    // 48000 samples at 48 kHz give 0.5 Hz steps.
    const double halfBin = 0.5 * rate / static_cast<double>(x.size());
    double largest = 0.0;
    for (double hz = 0.0; hz <= maxHz; hz += halfBin)
        largest = std::max(largest, Amplitude(w, rate, hz));
    return largest;
}

double Db(double ratio) {
    // The floor keeps log10 off zero: silence reads -240 dB.
    return 20.0 * std::log10(std::max(ratio, 1e-12));
}

} // namespace ondrava::bench
