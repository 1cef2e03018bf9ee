// SPDX-License-Identifier: GPL-3.0-or-later
#include "audio/tone_voice.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace ondrava {

namespace {

// Odd harmonics h = 1, 3, 5, ... that lie strictly below Nyquist.
int OddHarmonicsBelowNyquist(double hz, double sampleRate) {
    if (!(hz > 0.0)) return 0;
    const double limit = 0.5 * sampleRate / hz; // harmonic numbers below this fit
    if (limit <= 1.0) return 0;
    const double highest = std::ceil(limit) - 1.0; // largest integer strictly below
    const double count = std::floor((highest + 1.0) / 2.0);
    return static_cast<int>(std::min<double>(count, ToneVoice::kMaxHarmonics));
}

// The square's partial k (harmonic 2k + 1) at 1 / (2k + 1) of the fundamental.
constexpr auto kHarmonicWeights = [] {
    std::array<double, ToneVoice::kMaxHarmonics> w{};
    for (int k = 0; k < ToneVoice::kMaxHarmonics; ++k)
        w[k] = 1.0 / (2.0 * k + 1.0);
    return w;
}();

} // namespace

void ToneVoice::SetSampleRate(double sampleRate) {
    rate_ = sampleRate;
    riseStep_ = 1.0 / (kFadeSeconds * rate_);
    fallStep_ = riseStep_;
    step_ = hz_ / rate_;
    glideLeft_ = 0;
    SyncOscillator();
}

void ToneVoice::Silence() {
    ToneVoice silent;
    silent.rate_ = rate_;
    silent.riseStep_ = riseStep_;
    silent.fallStep_ = riseStep_;
    *this = silent;
}

int ToneVoice::HarmonicsOf(Waveform waveform, double hz) const {
    if (waveform == Waveform::kSquare) return OddHarmonicsBelowNyquist(hz, rate_);
    return hz > 0.0 && hz < 0.5 * rate_ ? 1 : 0;
}

void ToneVoice::Start(Waveform waveform, double hz) {
    const int harmonics = HarmonicsOf(waveform, hz);
    if (harmonics == 0) return;
    if (envelope_ == 0.0) phase_ = 0.0; // from silence: start at a zero crossing
    waveform_ = waveform;
    MovePitchTo(hz, harmonics);
}

void ToneVoice::MovePitch(double hz) {
    const int harmonics = HarmonicsOf(waveform_, hz);
    if (harmonics > 0) MovePitchTo(hz, harmonics);
}

void ToneVoice::SetFadeOut(double seconds) {
    fallStep_ = 1.0 / std::max(1.0, seconds * rate_);
}

void ToneVoice::MovePitchTo(double hz, int harmonics) {
    const bool glides = envelope_ > 0.0 && std::abs(hz - hz_) > kGlideAboveHz;
    hz_ = hz;
    if (!glides) {
        glideLeft_ = 0;
        step_ = hz_ / rate_;
        harmonics_ = harmonics;
        SyncOscillator();
        return;
    }
    // Partials that fit below Nyquist at both ends of the glide.
    glideFrom_ = step_;
    glideTo_ = hz_ / rate_;
    glideLength_ =
        std::max<uint64_t>(2, static_cast<uint64_t>(std::llround(kGlideSeconds * rate_)));
    glideLeft_ = glideLength_;
    glideHarmonics_ = harmonics;
    harmonics_ = std::min(harmonics_, harmonics);
    // The glide gains (from - to)(N + 1) / 2 cycles on the new pitch; a
    // smooth bend, sin^2 over the glide (its sum N / 2), rounds that to whole
    // cycles, so the tones after it keep the phase an instant change would
    // give them (a loop of whole-cycle tones still closes on itself).
    const double n = static_cast<double>(glideLength_);
    const double gained = (glideFrom_ - glideTo_) * (n + 1.0) / 2.0;
    glideBend_ = (std::round(gained) - gained) / (n / 2.0);
}

// One sample further along the glide: the step follows a raised cosine from
// the old pitch to the new, so the pitch's rate of change starts and ends at 0.
void ToneVoice::AdvanceGlide() {
    --glideLeft_;
    const double done = 1.0 - static_cast<double>(glideLeft_) / static_cast<double>(glideLength_);
    const double bend = std::sin(std::numbers::pi * done);
    step_ = glideFrom_ + (glideTo_ - glideFrom_) * (0.5 - 0.5 * std::cos(std::numbers::pi * done)) +
            glideBend_ * bend * bend;
    if (glideLeft_ == 0) harmonics_ = glideHarmonics_;
    SyncOscillator();
}

void ToneVoice::SyncOscillator() {
    sinceSync_ = 0;
    sinPhase_ = std::sin(2.0 * std::numbers::pi * phase_);
    cosPhase_ = std::cos(2.0 * std::numbers::pi * phase_);
    sinStep_ = std::sin(2.0 * std::numbers::pi * step_);
    cosStep_ = std::cos(2.0 * std::numbers::pi * step_);
}

float ToneVoice::NextSample(bool on) {
    double value = 0.0;
    if (envelope_ > 0.0) {
        const double x = sinPhase_;
        value = x;
        if (waveform_ == Waveform::kSquare && harmonics_ > 1) {
            // sin((h+2)x) = 2cos(2x) sin(hx) - sin((h-2)x): every odd harmonic from
            // one sine, exact enough in double for thousands of steps.
            const double twoCos2x = 2.0 * (1.0 - 2.0 * x * x);
            double previous = -x;
            double current = x;
            for (int k = 1; k < harmonics_; ++k) {
                const double next = twoCos2x * current - previous;
                previous = current;
                current = next;
                value += next * kHarmonicWeights[k];
            }
        }
        // At full level the fade's factor is exactly 1: one cosine a sample
        // less for all but the fades.
        if (envelope_ < 1.0) value *= 0.5 - 0.5 * std::cos(std::numbers::pi * envelope_);
    }
    // Snap the ends so that rounding leaves neither a faint residue nor a fade
    // that never quite finishes.
    constexpr double kSnap = 1e-9;
    if (on)
        envelope_ = envelope_ + riseStep_ > 1.0 - kSnap ? 1.0 : envelope_ + riseStep_;
    else
        envelope_ = envelope_ - fallStep_ < kSnap ? 0.0 : envelope_ - fallStep_;
    phase_ += step_;
    if (phase_ >= 1.0) phase_ -= 1.0;
    if (glideLeft_ > 0) {
        AdvanceGlide();
    } else if (++sinceSync_ == kSyncEvery) {
        SyncOscillator();
    } else {
        const double turnedSin = sinPhase_ * cosStep_ + cosPhase_ * sinStep_;
        cosPhase_ = cosPhase_ * cosStep_ - sinPhase_ * sinStep_;
        sinPhase_ = turnedSin;
    }
    return static_cast<float>(kPeakLevel * value);
}

void ToneVoice::Render(float* out, size_t frames, size_t sustained) {
    for (size_t n = 0; n < frames; ++n)
        out[n] = NextSample(n < sustained);
}

} // namespace ondrava
