// SPDX-License-Identifier: GPL-3.0-or-later
// One open connection to the sound system that pulls the synth's samples.
// AudioOutput opens one at the first tone, keeps it while tones come, and
// closes it after a silence or when it breaks.
#pragma once

namespace ondrava {

// How the caller times the tone it queues.
enum class ToneTiming {
    kByLength, // a tone of known length, which may be rendered ahead
    // Timed by the clock and ended later (the speaker's gate), so never
    // rendered ahead in a burst; it either joins the tone sounding, or comes
    // after a silence and starts at the stream's full lead.
    kClockJoining,
    kClockAfterSilence,
};

class OutputStream {
  public:
    virtual ~OutputStream() = default;
    // A tone was just queued in the synth, or a clock-timed one is about to
    // be: start pulling it now if the stream was waiting.
    virtual void Kick(ToneTiming timing) = 0;
    // The server went away, the device failed, or the stream stopped pulling.
    virtual bool Broken() const = 0;
    // After this returns the stream never touches the synth again, so that a
    // new stream may take it over before this one is destroyed.
    virtual void Detach() = 0;
    // Destroying this stream may wait for a thread that a stuck server holds.
    virtual bool CloseMayBlock() const { return false; }
};

} // namespace ondrava
