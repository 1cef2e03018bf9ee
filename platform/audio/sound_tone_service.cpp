#include "platform/audio/sound_tone_service.h"

#include <chrono>
#include <cmath>
#include <thread>

namespace ondrava {

namespace {

using Clock = std::chrono::steady_clock;

// How long past its end a tone is waited for before the stream counts as stalled.
constexpr auto kStallGrace = std::chrono::milliseconds(100);
// Beep returns no earlier than this before its duration is over, even when a
// broken stream races through the samples; in normal running the synth reaches
// a tone's end within one device block of the duration.
constexpr auto kEarlyMargin = std::chrono::milliseconds(15);

} // namespace

bool RtAudioToneService::Beep(uint32_t freq, uint32_t duration) {
    ToneSynth& synth = output_.Synth();
    if (duration == 0) {
        synth.Stop();
        return true;
    }
    const auto start = Clock::now();
    const bool running = output_.Start();
    if (duration >= kEndlessFrom) {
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
        std::this_thread::sleep_until(end);
        return false;
    }
    const auto samples =
        static_cast<uint64_t>(std::llround(duration * synth.SampleRate() / 1000.0));
    const uint64_t ticket = synth.PlaySine(freq, samples);
    synth.WaitUntilEnded(ticket, end + kStallGrace);
    std::this_thread::sleep_until(end - kEarlyMargin);
    return true;
}

} // namespace ondrava
