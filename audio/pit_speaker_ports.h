// SPDX-License-Identifier: GPL-3.0-or-later
// The PC speaker's ports played through the sound output: the timer's square
// wave, band-limited, at the frequency its count sets.
#pragma once

#include <cstdint>
#include <mutex>

#include "audio/pit_channel2.h"
#include "audio/sound_output.h"
#include "platform/port_output.h"

namespace ondrava {

class PitSpeakerPorts final : public PortOutput {
  public:
    // Closing the gate silences at once; this short fade only keeps it from clicking.
    static constexpr double kGateOffRampSeconds = 0.0015;

    explicit PitSpeakerPorts(SoundOutput& output) : output_(output) {}

    // Ports 0x42, 0x43 and 0x61; other ports are ignored.
    void OutPort(uint16_t port, uint8_t value) override;

    SpeakerTone Tone() const;

  private:
    SoundOutput& output_;
    mutable std::mutex mutex_;
    Pit8254Channel2 pit_;
    SpeakerTone playing_;
    uint64_t ticket_ = 0; // the synth tone now sounding
};

} // namespace ondrava
