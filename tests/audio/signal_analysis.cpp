// SPDX-License-Identifier: GPL-3.0-or-later
#include "signal_analysis.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

namespace ondrava::testing {

namespace {

// Measures tones in sample buffers by correlating with a rotating phasor, by a least-squares fit,
// or from three neighbouring samples. Demodulate gives the windowed sum and the window's own sum,
// from which FitTone and AmplitudeAt form a peak amplitude. The crossing searches scan EnvelopeAt,
// and MaxAmplitudeBelow scans AmplitudeAt. Samples are indexed directly, so callers must keep
// ranges inside the buffer.
constexpr double kPi = std::numbers::pi;

// Sum of w[n] x[n] e^{-i w n} over the range, the twiddle advanced by rotation.
template <typename Window>
std::complex<double> Demodulate(const Samples& x, size_t begin, size_t length, double rate,
                                double hz, Window window, double* windowSum) {
    const std::complex<double> rotate = std::polar(1.0, -2.0 * kPi * hz / rate);
    // Starting at the absolute index gives blocks one time origin. At 15010 Hz and 48000, a
    // 480-sample block holds 150.1 cycles, so restarting at zero would read as 10 Hz of drift.
    std::complex<double> twiddle = std::polar(1.0, -2.0 * kPi * hz / rate * double(begin));
    std::complex<double> sum = 0.0;
    double wsum = 0.0;
    for (size_t i = 0; i < length; ++i) {
        const double w = window(i, length);
        sum += w * double(x[begin + i]) * twiddle;
        wsum += w;
        twiddle *= rotate;
        if ((i & 1023) == 1023) twiddle /= std::abs(twiddle); // keep it on the unit circle
    }
    *windowSum = wsum;
    return sum;
}

// The half-sample offset makes the window symmetric, with equal weights at both ends.
double Hann(size_t i, size_t n) {
    return 0.5 - 0.5 * std::cos(2.0 * kPi * (i + 0.5) / n);
}

double BlackmanHarris(size_t i, size_t n) {
    const double t = 2.0 * kPi * (i + 0.5) / n;
    return 0.35875 - 0.48829 * std::cos(t) + 0.14128 * std::cos(2 * t) - 0.01168 * std::cos(3 * t);
}

} // namespace

ToneFit FitTone(const Samples& x, size_t begin, size_t end, double rate, double guessHz) {
    const size_t block = static_cast<size_t>(rate / 100.0);
    std::vector<double> times, phases;
    double amplitudeSum = 0.0;
    double previous = 0.0;
    for (size_t b = begin; b + block <= end; b += block) {
        double wsum = 0.0;
        const auto z = Demodulate(x, b, block, rate, guessHz, Hann, &wsum);
        // Half of a real sine's amplitude lands at +hz, hence the factor 2: a 0.5 sine gives |z| =
        // 0.25 wsum.
        amplitudeSum += 2.0 * std::abs(z) / wsum;
        double phase = std::arg(z);
        if (!phases.empty()) { // unwrap against the previous block
            while (phase - previous > kPi)
                phase -= 2 * kPi;
            // After 3.0, a raw phase of -3.1 becomes 3.18.
            while (phase - previous < -kPi)
                phase += 2 * kPi;
        }
        previous = phase;
        phases.push_back(phase);
        times.push_back((b + block / 2.0) / rate);
    }
    const double n = double(phases.size());
    double mt = 0, mp = 0;
    for (size_t i = 0; i < phases.size(); ++i)
        mt += times[i] / n, mp += phases[i] / n;
    // The slope needs at least two whole blocks; with one, stt is zero.
    double stp = 0, stt = 0;
    for (size_t i = 0; i < phases.size(); ++i) {
        stp += (times[i] - mt) * (phases[i] - mp);
        stt += (times[i] - mt) * (times[i] - mt);
    }
    // The demodulated phase advances by 2 pi (f - guess) per second.
    return ToneFit{guessHz + stp / stt / (2 * kPi), amplitudeSum / n};
}

// The result keeps its whole turns since sample 0, so compare phases modulo 2 pi.
double PhaseAt(const Samples& x, size_t begin, size_t end, double rate, double hz, double at) {
    // x ~ a sin(w n) + b cos(w n); solve the 2x2 normal equations.
    double ss = 0, sc = 0, cc = 0, xs = 0, xc = 0;
    const double w = 2.0 * kPi * hz / rate;
    for (size_t n = begin; n < end; ++n) {
        const double s = std::sin(w * double(n)), c = std::cos(w * double(n));
        ss += s * s, sc += s * c, cc += c * c, xs += x[n] * s, xc += x[n] * c;
    }
    // Near zero when the range is too short to tell sine from cosine.
    const double det = ss * cc - sc * sc;
    const double a = (xs * cc - xc * sc) / det;
    const double b = (xc * ss - xs * sc) / det;
    // a sin(t) + b cos(t) = r sin(t + atan2(b, a))
    return w * at + std::atan2(b, a);
}

double EnvelopeAt(const Samples& x, size_t n, double rate, double hz) {
    const double s = std::sin(2.0 * kPi * hz / rate);
    // For a steady sine this is (A sin w)^2, so n needs a neighbour on both sides.
    const double q = double(x[n]) * x[n] - double(x[n - 1]) * x[n + 1];
    // Noise or a changing level can make q negative, which the clamp turns into zero.
    return std::sqrt(std::max(0.0, q)) / std::abs(s);
}

double RisingCrossing(const Samples& x, size_t from, double rate, double hz, double level) {
    double previous = EnvelopeAt(x, std::max<size_t>(from, 1), rate, hz);
    for (size_t n = std::max<size_t>(from, 1) + 1; n + 1 < x.size(); ++n) {
        const double e = EnvelopeAt(x, n, rate, hz);
        // Envelopes 0.2 at 10 and 0.3 at 11 cross 0.25 at 10.5.
        if (previous < level && e >= level)
            return double(n - 1) + (level - previous) / (e - previous);
        previous = e;
    }
    // Real crossings lie above 1, so -1 is unambiguous.
    return -1.0;
}

double FallingCrossing(const Samples& x, size_t from, double rate, double hz, double level) {
    double previous = EnvelopeAt(x, std::max<size_t>(from, 1), rate, hz);
    for (size_t n = std::max<size_t>(from, 1) + 1; n + 1 < x.size(); ++n) {
        const double e = EnvelopeAt(x, n, rate, hz);
        // A start below level passes over the rise first.
        if (previous >= level && e < level)
            return double(n - 1) + (previous - level) / (previous - e);
        previous = e;
    }
    return -1.0;
}

double AmplitudeAt(const Samples& x, size_t begin, size_t length, double rate, double hz) {
    double wsum = 0.0;
    const auto z = Demodulate(x, begin, length, rate, hz, BlackmanHarris, &wsum);
    return 2.0 * std::abs(z) / wsum;
}

double MaxAmplitudeBelow(const Samples& x, size_t begin, size_t length, double rate, double maxHz) {
    // 4800 samples at 48000 give 5 Hz steps.
    const double step = rate / double(length) / 2.0;
    double worst = 0.0;
    for (double hz = 0.0; hz <= maxHz; hz += step)
        worst = std::max(worst, AmplitudeAt(x, begin, length, rate, hz));
    return worst;
}

// Takes an amplitude ratio: 0.001 is -60 dB, and zero gives minus infinity.
double Db(double ratio) {
    return 20.0 * std::log10(ratio);
}

} // namespace ondrava::testing
