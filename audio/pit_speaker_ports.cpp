// SPDX-License-Identifier: GPL-3.0-or-later
#include "audio/pit_speaker_ports.h"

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
    const auto now = output_.Now();
    const auto heldSamples = [&] {
        const std::chrono::duration<double> held = now - soundingSince_;
        return static_cast<uint64_t>(std::llround(held.count() * synth.SampleRate()));
    };
    if (tone.sounding && playing_.sounding) {
        // A new count while the gate is open: the tone goes on at the new
        // pitch, from where it is, and its length still counts from the
        // gate's opening (a new tone from here would end that much early, and
        // the next tick, whose gate opens right after it closes, would find
        // nothing left to join).
        synth.ChangePitch(ticket_, tone.frequencyHz);
        playing_ = tone;
    } else if (const bool join = tone.sounding && endScheduled_ && !synth.HasEnded(ticket_);
               // decided before the stream is told, which acts on it
               tone.sounding && output_.StartClockTimed(join)) {
        // A gate opened again before the tone it closed has been rendered to its
        // end joins that tone without a gap; the moment it was closed goes to
        // the tone before, so the tones keep to the clock and later joins stay
        // as safe as the first. Phase and level are kept.
        if (join) synth.EndAfter(ticket_, heldSamples(), kGateOffRampSeconds);
        ticket_ =
            join ? synth.PlayAfterCurrent(Waveform::kSquare, tone.frequencyHz, ToneSynth::kEndless)
                 : synth.PlaySquare(tone.frequencyHz, ToneSynth::kEndless);
        // A joined tone starts where the one before ends, at the moment that
        // one was given just now: its length counts from there too, or every
        // join would move the tones earlier by the time the hand-off took
        // (until one ends before its gate opens again). A tone after a
        // silence starts once the stream has taken it.
        soundingSince_ = join ? now : output_.Now();
        endScheduled_ = false;
        playing_ = tone;
    } else if (playing_.sounding) {
        synth.EndAfter(ticket_, heldSamples(), kGateOffRampSeconds);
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
