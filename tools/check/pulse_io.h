// SPDX-License-Identifier: GPL-3.0-or-later
// The sound server's side of the check: the stimulus on the default output
// while the default input records (PULSE_SINK and PULSE_SOURCE choose others).
#pragma once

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

// Records from before the first sample is played until `afterS` seconds after
// the last was, mono 32-bit float at `rate`. SoundServerError when no server
// or device answers.
std::vector<float> PlayAndRecord(std::span<const float> stimulus, unsigned rate, double afterS);

} // namespace ondrava::check
