// SPDX-License-Identifier: GPL-3.0-or-later
// The signal of one tone at a time: a sine or a band-limited square at an
// exact frequency, raised-cosine fades, phase-continuous takeovers and glides
// across far pitch changes.
//
// A plain value: it knows nothing of commands, tickets or when a frame is
// heard, so a copy taken between two samples renders on exactly as the
// original would.
#pragma once

#include <cstddef>
#include <cstdint>

#include "audio/timing_budget.h"

namespace ondrava {

enum class Waveform { kSine, kSquare };

class ToneVoice {
  public:
    static constexpr double kPeakLevel = 0.5; // -6 dBFS
    static constexpr double kFadeSeconds = timing::kFadeSeconds;
    // A pitch change larger than this while a tone sounds (the turn from the
    // top of the band back to its bottom, a large step, the speaker's timer
    // one count further) glides over kGlideSeconds along a raised cosine:
    // switched at one sample, a 5 kHz jump clicks at -60 dB below 12 kHz, a
    // 100 Hz step at -86 dB. The sweep's usual 10 Hz steps switch at once,
    // phase kept, at -97 dB.
    static constexpr double kGlideAboveHz = 20.0;
    static constexpr double kGlideSeconds = 0.005;
    // More odd harmonics than any square below Nyquist needs at 192 kHz and 18 Hz.
    static constexpr int kMaxHarmonics = 6000;

    // The rate samples are rendered at. A glide under way stops where it
    // stands; the fades take kFadeSeconds at the new rate.
    void SetSampleRate(double sampleRate);
    double SampleRate() const { return rate_; }
    // Silent, pitch and phase forgotten; the rate and its fade-in kept.
    void Silence();

    // Whether a tone of this waveform and pitch has any partial below Nyquist.
    bool CanSound(Waveform waveform, double hz) const { return HarmonicsOf(waveform, hz) > 0; }
    // Begins a tone: from silence on a zero crossing, over a sounding tone on
    // its phase and level (gliding to a far pitch). A tone that cannot sound
    // leaves the oscillator alone, so what sounded fades out at its own pitch
    // instead of aliasing.
    void Start(Waveform waveform, double hz);
    // A new pitch for the tone, phase and level kept; one that cannot sound
    // changes nothing.
    void MovePitch(double hz);
    // How long the next fade-out takes (at least one sample).
    void SetFadeOut(double seconds);

    // `frames` samples: over the first `sustained` of them the level rises to
    // full (or stays there), over the rest it falls.
    void Render(float* out, size_t frames, size_t sustained);

    bool IsSilent() const { return envelope_ == 0.0; }
    bool IsAtFullLevel() const { return envelope_ >= 1.0; }
    // The pitch the voice sounds or glides to.
    double Pitch() const { return hz_; }

  private:
    // How many partials a tone of that pitch has below Nyquist; 0: inaudible.
    int HarmonicsOf(Waveform waveform, double hz) const;
    void MovePitchTo(double hz, int harmonics);
    void AdvanceGlide();
    void SyncOscillator();
    float NextSample(bool on);

    static constexpr uint32_t kSyncEvery = 1024;

    double rate_ = 0.0;
    double hz_ = 0.0;
    double phase_ = 0.0; // in cycles, [0, 1)
    double step_ = 0.0;  // cycles per sample
    // sin and cos of the phase, turned by the step at every sample instead of
    // a sine computed per sample; set from the phase again whenever phase or
    // step change, and every kSyncEvery samples, so rounding never builds up.
    uint32_t sinceSync_ = 0;
    double sinPhase_ = 0.0;
    double cosPhase_ = 1.0;
    double sinStep_ = 0.0;
    double cosStep_ = 1.0;
    uint64_t glideLeft_ = 0; // samples of a pitch glide still to go
    uint64_t glideLength_ = 0;
    double glideFrom_ = 0.0; // steps, cycles per sample
    double glideTo_ = 0.0;
    double glideBend_ = 0.0; // rounds the cycles the glide gains to whole ones
    int glideHarmonics_ = 0; // the target pitch's, taken when the glide ends
    Waveform waveform_ = Waveform::kSine;
    int harmonics_ = 0;     // odd harmonics in the square
    double envelope_ = 0.0; // fade position, 0 silent .. 1 full
    double riseStep_ = 0.0;
    double fallStep_ = 0.0;
};

} // namespace ondrava
