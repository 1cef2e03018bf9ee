// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <filesystem>
#include <stdexcept>
#include <vector>

namespace ondrava::wavscan {

// Audio mixed down to one channel, samples scaled to [-1, 1].
struct MonoAudio {
    int sample_rate = 0;
    std::vector<float> samples;
};

class WavError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Reads a RIFF/WAVE file holding 16/24/32-bit integer or 32-bit float PCM (plain or
// WAVE_FORMAT_EXTENSIBLE), any number of channels, and averages the channels.
// A data chunk whose size field overstates the file (as written by recorders
// that were stopped before they could patch the header) is read to the end.
MonoAudio read_wav(const std::filesystem::path& path);

} // namespace ondrava::wavscan
