// SPDX-License-Identifier: GPL-3.0-or-later
// The PC speaker's ports played through the sound output: the timer's square
// wave, band-limited, at the frequency its count sets.
#pragma once

#include <chrono>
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
    // The synth tone now sounding, and when its pitch was set: closing the gate
    // gives that tone exactly the time the program held it open, however late
    // the stream started rendering it.
    uint64_t ticket_ = 0;
    std::chrono::steady_clock::time_point soundingSince_{};
    bool endScheduled_ = false;
};

} // namespace ondrava
