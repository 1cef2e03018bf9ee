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
    // Called before each tone: makes sure a stream pulls the synth's samples.
    // False when no sound can be made now (no device, no server).
    virtual bool Start() = 0;
    // As Start, for a tone the caller times by the clock and ends later (the PC
    // speaker's gate), called before that tone is queued: a stream that is new
    // or has run dry first takes silence, so that the tone's samples are never
    // rendered further ahead of the clock than the stream's usual lead.
    // joinsSoundingTone: the tone will start where the one sounding ends;
    // otherwise the end of the one before goes out first and the new tone
    // starts behind silence, at the same lead as one from silence.
    virtual bool StartClockTimed(bool /*joinsSoundingTone*/) { return Start(); }
    virtual ToneSynth& Synth() = 0;
    // The clock the tone services time their tones by: the steady clock, or a
    // virtual one when the synth is rendered to a file.
    virtual std::chrono::steady_clock::time_point Now() { return std::chrono::steady_clock::now(); }
    virtual void SleepUntil(std::chrono::steady_clock::time_point when) {
        std::this_thread::sleep_until(when);
    }
};

} // namespace ondrava
