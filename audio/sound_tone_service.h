// SPDX-License-Identifier: GPL-3.0-or-later
// The tone service played through the sound output: Beep sounds a sine.
#pragma once

#include <chrono>
#include <cstdint>

#include "audio/sound_output.h"
#include "platform/tone_service.h"

namespace ondrava {

class SoundToneService final : public ToneService {
  public:
    // Durations from here up are what negative durations become; taken literally
    // they would block the caller for weeks, so such a tone sounds until the next
    // Beep and Beep returns at once.
    static constexpr uint32_t kEndlessFrom = 0x80000000u;

    explicit SoundToneService(SoundOutput& output) : output_(output) {}

    // A timed Beep returns this long before its tone's end has been rendered:
    // ticks that repeat it at an interval equal to the duration then ask for the
    // next tone while the current one still sounds, and the two join without a
    // gap. The device plays the end a little later still.
    static constexpr std::chrono::milliseconds kReturnLead{20};
    // A tone that joined the one before it sounds on for up to this long past
    // its end while its follower is on the way: a tick a little late, or a sound
    // server that takes samples in bursts, then still leaves no gap. Stopping
    // (duration 0) ends the hold.
    static constexpr std::chrono::milliseconds kJoinHold{25};

    // Sounds freq Hz for duration ms; returns once only kReturnLead of the tone
    // is left to render. A tone asked for while a timed one still sounds
    // starts at that tone's end, keeping its phase. Duration 0 stops an endless
    // tone and lets a timed one run out to its length. Without sound (no device, a frequency
    // above Nyquist) the duration is still waited out. Returns whether the tone
    // was handed to a running stream.
    bool Beep(uint32_t freq, uint32_t duration) override;

  private:
    SoundOutput& output_;
    bool lastEndless_ = true; // the last tone asked for sounds until the next Beep
};

} // namespace ondrava
