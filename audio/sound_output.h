// SPDX-License-Identifier: GPL-3.0-or-later
// Where the tone services send their tones: a synth whose samples some stream
// pulls. AudioOutput is the real one; tests render the synth themselves.
#pragma once

#include <chrono>
#include <thread>

#include "audio/tone_synth.h"

namespace ondrava {

class SoundOutput {
  public:
    virtual ~SoundOutput() = default;
    // Called before each tone: makes sure a stream renders the synth's
    // samples. False when no sound can be made now (no device, no server).
    virtual bool Start() = 0;
    virtual ToneSynth& Synth() = 0;
    // The clock the tone services time their tones by: the steady clock, or a
    // virtual one when the synth is rendered to a file.
    virtual std::chrono::steady_clock::time_point Now() { return std::chrono::steady_clock::now(); }
    virtual void SleepUntil(std::chrono::steady_clock::time_point when) {
        std::this_thread::sleep_until(when);
    }
};

} // namespace ondrava
