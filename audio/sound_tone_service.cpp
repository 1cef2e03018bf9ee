// SPDX-License-Identifier: GPL-3.0-or-later
#include "audio/sound_tone_service.h"

#include <chrono>
#include <cmath>

namespace ondrava {

namespace {

// How long past its end a tone is waited for before the stream counts as stalled.
constexpr auto kStallGrace = std::chrono::milliseconds(100);

} // namespace

bool SoundToneService::Beep(uint32_t freq, uint32_t duration) {
    ToneSynth& synth = output_.Synth();
    if (duration == 0) {
        // A timed tone has returned before its last samples; they still belong
        // to it. Only a tone left sounding is stopped.
        if (lastEndless_)
            synth.Stop();
        else
            synth.ReleaseHold();
        return true;
    }
    // Each tone is queued before the stream is started: a stream opened now
    // then takes the tone into its very first fill, instead of a burst of
    // silence that the server would play before it.
    const auto start = output_.Now();
    if (duration >= kEndlessFrom) {
        lastEndless_ = true;
        synth.PlaySine(freq, ToneSynth::kEndless);
        if (output_.Start()) return true;
        synth.Stop();
        return false;
    }

    const auto end = start + std::chrono::milliseconds(duration);
    const auto SamplesOf = [duration](double rate) {
        return static_cast<uint64_t>(std::llround(duration * rate / 1000.0));
    };
    const double assumedRate = synth.SampleRate();
    const auto hold = static_cast<uint64_t>(std::llround(assumedRate * kJoinHold.count() / 1000.0));
    const uint64_t ticket =
        lastEndless_ ? synth.PlaySine(freq, SamplesOf(assumedRate))
                     : synth.PlayInSequence(Waveform::kSine, freq, SamplesOf(assumedRate), hold);
    if (!output_.Start()) {
        synth.Stop(); // an endless tone must not resume when a stream opens later
        lastEndless_ = true;
        output_.SleepUntil(end);
        return false;
    }
    lastEndless_ = false;
    const double rate = synth.SampleRate();
    if (rate != assumedRate) // the stream just opened at another rate
        synth.EndAfter(ticket, SamplesOf(rate), ToneSynth::kRampSeconds);
    const auto lead = static_cast<uint64_t>(std::llround(rate * kReturnLead.count() / 1000.0));
    synth.WaitUntilNearEnd(ticket, lead, end + kStallGrace);
    // Never much before the duration by the clock, even when a broken stream
    // races through the samples.
    output_.SleepUntil(end - kReturnLead);
    return true;
}

} // namespace ondrava
