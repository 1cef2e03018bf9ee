// SPDX-License-Identifier: GPL-3.0-or-later
// The sound server's side of the check: the stimulus on the default output
// while the default input records (PULSE_SINK and PULSE_SOURCE choose others).
#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <stdexcept>
#include <vector>

namespace ondrava::check {

class SoundServerError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The sample rate of the output the tones go to (PULSE_SINK, else the server's
// default sink), so that they are played at the device's own rate; 0 when the
// server does not say.
unsigned OutputRate();

// The check's two streams on the sound server, both open before anything is
// played: the input it records and the output it plays on.
class CheckStreams {
  public:
    // Opens the default input and output (PULSE_SOURCE and PULSE_SINK choose
    // others) at `rate`, the output taking `playBytes` at once.
    // SoundServerError saying what is missing: no sound server (PulseAudio,
    // or PipeWire with its PulseAudio service), or no such input or output.
    CheckStreams(unsigned rate, size_t playBytes);
    ~CheckStreams();
    CheckStreams(const CheckStreams&) = delete;
    CheckStreams& operator=(const CheckStreams&) = delete;

    // Records from before the first sample is played until `afterS` seconds
    // after the last was, mono 32-bit float. SoundServerError on a failure.
    std::vector<float> PlayAndRecord(std::span<const float> stimulus, double afterS);

  private:
    struct Streams;
    std::unique_ptr<Streams> streams_;
    unsigned rate_;
};

} // namespace ondrava::check
