// SPDX-License-Identifier: GPL-3.0-or-later
#include "audio/pit_speaker_ports.h"

namespace ondrava {

// Every change is placed on the stream's timeline at the moment of its write,
// so each tone sounds exactly as long as its gate was open, however the
// stream's requests fall.
void PitSpeakerPorts::OutPort(uint16_t port, uint8_t value) {
    std::lock_guard lock(mutex_);
    pit_.Write(port, value);
    const SpeakerTone tone = pit_.Tone();
    if (tone.sounding == playing_.sounding &&
        (!tone.sounding || tone.frequencyHz == playing_.frequencyHz))
        return;
    ToneSynth& synth = output_.Synth();
    const auto now = output_.Now();
    if (tone.sounding && playing_.sounding) {
        // A new count while the gate is open: the tone goes on at the new
        // pitch, from where it is.
        synth.ChangePitch(ticket_, tone.frequencyHz, now);
        playing_ = tone;
    } else if (tone.sounding) {
        // Without a stream, the next write tries again. A gate that opens
        // right after it closed joins the tone it closed without a gap.
        if (!output_.Start()) return;
        ticket_ =
            synth.PlayClosingGap(Waveform::kSquare, tone.frequencyHz, ToneSynth::kEndless, now);
        playing_ = tone;
    } else if (playing_.sounding) {
        synth.EndAt(ticket_, now, kGateOffRampSeconds);
        playing_ = SpeakerTone{};
    } else {
        synth.Stop(kGateOffRampSeconds, now);
        playing_ = SpeakerTone{};
    }
}

SpeakerTone PitSpeakerPorts::Tone() const {
    std::lock_guard lock(mutex_);
    return pit_.Tone();
}

} // namespace ondrava
