#include "platform/audio/pit_speaker_ports.h"

#include <cmath>

namespace ondrava {

void PitSpeakerPorts::OutPort(uint16_t port, uint8_t value) {
    std::lock_guard lock(mutex_);
    pit_.Write(port, value);
    const SpeakerTone tone = pit_.Tone();
    if (tone.sounding == playing_.sounding &&
        (!tone.sounding || tone.frequencyHz == playing_.frequencyHz))
        return;
    ToneSynth& synth = output_.Synth();
    const auto now = std::chrono::steady_clock::now();
    if (tone.sounding && output_.Start()) {
        // A gate opened again right after it closed joins the tone before it
        // without a gap; a new count while sounding changes the pitch at once.
        // Either way phase and level are kept.
        ticket_ = endScheduled_ && !synth.HasEnded(ticket_)
                      ? synth.PlayAfterCurrent(Waveform::kSquare, tone.frequencyHz, ToneSynth::kEndless)
                      : synth.PlaySquare(tone.frequencyHz, ToneSynth::kEndless);
        soundingSince_ = std::chrono::steady_clock::now();
        endScheduled_ = false;
        playing_ = tone;
    } else if (playing_.sounding) {
        const std::chrono::duration<double> held = now - soundingSince_;
        const auto samples = static_cast<uint64_t>(std::llround(held.count() * synth.SampleRate()));
        synth.EndAfter(ticket_, samples, kGateOffRampSeconds);
        endScheduled_ = true;
        playing_ = SpeakerTone{};
    } else {
        synth.Stop(kGateOffRampSeconds);
        playing_ = SpeakerTone{}; // without a stream, the next write tries again
    }
}

SpeakerTone PitSpeakerPorts::Tone() const {
    std::lock_guard lock(mutex_);
    return pit_.Tone();
}

} // namespace ondrava
