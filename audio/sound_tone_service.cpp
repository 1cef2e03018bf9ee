// SPDX-License-Identifier: GPL-3.0-or-later
#include "audio/sound_tone_service.h"

#include <chrono>
#include <cmath>

namespace ondrava {

bool SoundToneService::Beep(uint32_t freq, uint32_t duration) {
    ToneSynth& synth = output_.Synth();
    const auto start = output_.Now();
    if (duration == 0) {
        // A timed tone has returned before its last samples; they still belong
        // to it. Only a tone left sounding is stopped.
        if (lastEndless_)
            synth.Stop(ToneSynth::kRampSeconds, start);
        else
            synth.ReleaseHold(start);
        endlessSounding_ = false;
        return true;
    }
    const bool started = output_.Start();
    if (!started && endlessSounding_) {
        // Nothing renders now: the tone left sounding must not come back when
        // a stream opens later.
        synth.Stop(ToneSynth::kRampSeconds, start);
        endlessSounding_ = false;
    }
    if (duration >= kEndlessFrom) {
        lastEndless_ = true;
        if (!started) return false;
        synth.PlaySine(freq, ToneSynth::kEndless, start);
        endlessSounding_ = true;
        return true;
    }
    const auto end = start + std::chrono::milliseconds(duration);
    if (!started) {
        // Timed by the clock as a sounding tone is, and returned as early: a
        // caller on a timer is back before its next tick.
        lastEndless_ = true;
        output_.SleepUntil(end - kReturnLead);
        return false;
    }
    // The rate is the stream's, known once it runs.
    const double rate = synth.SampleRate();
    const auto SamplesOf = [rate](double ms) {
        return static_cast<uint64_t>(std::llround(ms * rate / 1000.0));
    };
    const uint64_t samples = SamplesOf(duration);
    // A follower asked for before the tone before it ended, or within the
    // tolerance after, starts at that end, and its length counts from there.
    auto startsAt = start;
    if (lastEndless_) {
        synth.PlaySine(freq, samples, start);
    } else {
        synth.PlayInSequence(Waveform::kSine, freq, samples,
                             SamplesOf(static_cast<double>(kJoinHold.count())), start);
        if (start <= toneEnd_ + timing::kFollowerTolerance) startsAt = toneEnd_;
    }
    toneEnd_ = startsAt + std::chrono::milliseconds(duration);
    lastEndless_ = false;
    endlessSounding_ = false;
    output_.SleepUntil(toneEnd_ - kReturnLead);
    return true;
}

} // namespace ondrava
