// SPDX-License-Identifier: GPL-3.0-or-later
// One open connection to the sound system that renders the synth whenever
// the server (or the device) asks for samples, on a thread of its own.
// AudioOutput opens one at the first tone, keeps it while tones come, and
// closes it after a silence or when it breaks.
#pragma once

#include <chrono>

namespace ondrava {

class OutputStream {
  public:
    virtual ~OutputStream() = default;
    // The server went away, the device failed, or the stream stopped asking.
    virtual bool Broken() const = 0;
    // Waits until what the synth rendered so far has been heard, or the
    // deadline passed; true if it has.
    virtual bool WaitUntilHeard(std::chrono::steady_clock::time_point deadline) = 0;
    // After this returns the stream never touches the synth again, so that a
    // new stream may take it over before this one is destroyed.
    virtual void Detach() = 0;
    // The stream stops its server asking for samples while the synth is
    // silent and starts again at the next tone: idle, it costs nothing, so it
    // may be kept open long.
    virtual bool PausesWhenIdle() const { return false; }
    // The scheduling lead tones are placed with now (a run keeps the lead it
    // started with); 0 where the stream places none.
    virtual std::chrono::microseconds Lead() const { return std::chrono::microseconds(0); }
    // Destroying this stream may wait for a thread that a stuck server holds.
    virtual bool CloseMayBlock() const { return false; }
};

} // namespace ondrava
