// What a stream that the server asks for samples writes, and when.
//
// How far ahead a stream writes decides both how late a tone starts and
// whether a hiccup of the machine starves the server, so the lead changes:
// - while a tone sounds, everything the server asks for is written;
// - when nothing sounds, nothing is written and the stream runs dry;
// - a tone from silence then goes out at once, in one burst, after the synth's
//   short lead-in of silence, which gives a follower time to be asked for;
// - at the end of a tone with no follower queued yet, writing stops until the
//   server is about to read that end, so that a follower asked for a little
//   late still joins right there, neither after a gap nor after a stretch of
//   the tone's hold (which would put every later tone behind the clock); only
//   then come the hold or the fade.
// Tones timed by the clock (the speaker's gate) are written at a constant lead:
// the burst that restarts a dry stream is silence, and tone ends never wait.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <vector>

#include "audio/tone_synth.h"

namespace ondrava {

class LeadWriter {
  public:
    using Clock = std::chrono::steady_clock;

    class Target {
      public:
        virtual ~Target() = default;
        // False when the stream refused the samples (it broke).
        virtual bool Write(const float* samples, size_t count) = 0;
        // The latest moment at which more may be written after the last sample
        // written so far without the server running dry.
        virtual Clock::time_point LastMomentToWrite() = 0;
    };

    LeadWriter(ToneSynth& synth, size_t largestWrite);

    void SetClockTimed(bool clockTimed) { clockTimed_ = clockTimed; }
    // A clock-timed tone is about to be queued: a dry stream is restarted now,
    // with up to `frames` of silence, so that the server asks for the tone
    // at the stream's usual lead.
    void StartClockTimed(size_t frames, Target& target);

    // The server takes `frames` more samples now. Returns the moment to be
    // called again even if the server asks for nothing (a tone's end that waits
    // for its follower), if there is one.
    std::optional<Clock::time_point> Fill(size_t frames, Clock::time_point now, Target& target);

  private:
    void RestartWithSilence(size_t frames, Target& target);

    ToneSynth& synth_;
    std::vector<float> buffer_;
    bool clockTimed_ = false;
    bool dry_ = true; // nothing written since the synth fell silent
    bool waitingAtEnd_ = false;
    Clock::time_point writeBy_{};
};

} // namespace ondrava
