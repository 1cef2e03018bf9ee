// The tone service played through the sound output: Beep sounds a sine.
#pragma once

#include <cstdint>

#include "platform/audio/sound_output.h"
#include "platform/tone_service.h"

namespace ondrava {

class RtAudioToneService final : public ToneService {
  public:
    // Durations from here up are what negative durations become; taken literally
    // they would block the caller for weeks, so such a tone sounds until the next
    // Beep and Beep returns at once.
    static constexpr uint32_t kEndlessFrom = 0x80000000u;

    explicit RtAudioToneService(SoundOutput& output) : output_(output) {}

    // Sounds freq Hz for duration ms and returns when the tone's last sample has
    // been rendered. Duration 0 stops any tone and returns at once. Without sound
    // (no device, a frequency above Nyquist) the duration is still waited out.
    // Returns whether the tone was handed to a running stream.
    bool Beep(uint32_t freq, uint32_t duration) override;

  private:
    SoundOutput& output_;
};

} // namespace ondrava
