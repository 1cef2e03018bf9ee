// SPDX-License-Identifier: GPL-3.0-or-later
// The tone service played through the sound output: Beep sounds a sine.
#pragma once

#include <chrono>
#include <cstdint>

#include "audio/sound_output.h"
#include "audio/timing_budget.h"
#include "platform/tone_service.h"

namespace ondrava {

class SoundToneService final : public ToneService {
  public:
    // Durations from here up are what negative durations become; taken literally
    // they would block the caller for weeks, so such a tone sounds until the next
    // Beep and Beep returns at once.
    static constexpr uint32_t kEndlessFrom = 0x80000000u;

    explicit SoundToneService(SoundOutput& output) : output_(output) {}

    // A timed Beep returns this long before its tone's end by the clock, so
    // that ticks at an interval equal to the duration ask for the next tone in
    // time to join it. A tone that joined the one before it sounds on for up
    // to kJoinHold past its end while a late follower is on the way; stopping
    // (duration 0) ends the hold.
    static constexpr std::chrono::milliseconds kReturnLead = timing::kReturnLead;
    static constexpr std::chrono::milliseconds kJoinHold = timing::kJoinHold;

    // Sounds freq Hz for duration ms, placed on the stream's timeline at the
    // moment it was asked for; returns kReturnLead before its end by the clock.
    // A tone asked for while a timed one still sounds starts at that tone's
    // end, keeping its phase. Duration 0 stops an endless tone and lets a timed
    // one run out to its length. Without sound (no device, a frequency above
    // Nyquist) the duration is still waited out. Returns whether the tone was
    // handed to a running stream.
    bool Beep(uint32_t freq, uint32_t duration) override;

  private:
    SoundOutput& output_;
    bool lastEndless_ = true;      // the last tone asked for sounds until the next Beep
    bool endlessSounding_ = false; // and was handed to a stream, not stopped since
    // When the last timed tone ends by the clock, as placed on the timeline.
    std::chrono::steady_clock::time_point toneEnd_{};
};

} // namespace ondrava
