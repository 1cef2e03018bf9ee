#include "platform/audio/sound_tone_service.h"

#include <chrono>
#include <cmath>
#include <thread>

namespace ondrava {

namespace {

using Clock = std::chrono::steady_clock;

// How long past its end a tone is waited for before the stream counts as stalled.
constexpr auto kStallGrace = std::chrono::milliseconds(100);

} // namespace

bool RtAudioToneService::Beep(uint32_t freq, uint32_t duration) {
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
    const auto start = Clock::now();
    const bool running = output_.Start();
    if (duration >= kEndlessFrom) {
        lastEndless_ = true;
        if (!running) {
            synth.Stop();
            return false;
        }
        synth.PlaySine(freq, ToneSynth::kEndless);
        return true;
    }

    const auto end = start + std::chrono::milliseconds(duration);
    if (!running) {
        synth.Stop(); // an endless tone must not resume when a stream opens later
        lastEndless_ = true;
        std::this_thread::sleep_until(end);
        return false;
    }
    const double rate = synth.SampleRate();
    const auto samples = static_cast<uint64_t>(std::llround(duration * rate / 1000.0));
    const auto hold = static_cast<uint64_t>(std::llround(rate * kJoinHold.count() / 1000.0));
    const uint64_t ticket = lastEndless_ ? synth.PlaySine(freq, samples)
                                         : synth.PlayInSequence(Waveform::kSine, freq, samples, hold);
    lastEndless_ = false;
    const auto lead = static_cast<uint64_t>(std::llround(rate * kReturnLead.count() / 1000.0));
    synth.WaitUntilNearEnd(ticket, lead, end + kStallGrace);
    // Never much before the duration by the clock, even when a broken stream
    // races through the samples.
    std::this_thread::sleep_until(end - kReturnLead);
    return true;
}

} // namespace ondrava
