// One open connection to the sound system that pulls the synth's samples.
// AudioOutput opens one at the first tone, keeps it while tones come, and
// closes it after a silence or when it breaks.
#pragma once

namespace ondrava {

class OutputStream {
  public:
    virtual ~OutputStream() = default;
    // A tone was just queued in the synth: start pulling it now if the stream
    // was waiting. clockTimed: the caller times the tone by the clock and ends
    // it later, so its samples must not be rendered ahead in a burst.
    virtual void Kick(bool clockTimed) = 0;
    // The server went away, the device failed, or the stream stopped pulling.
    virtual bool Broken() const = 0;
    // After this returns the stream never touches the synth again, so that a
    // new stream may take it over before this one is destroyed.
    virtual void Detach() = 0;
    // Destroying this stream may wait for a thread that a stuck server holds.
    virtual bool CloseMayBlock() const { return false; }
};

} // namespace ondrava
