// SPDX-License-Identifier: GPL-3.0-or-later
// A WAV file of mono 32-bit float samples in the form every reader takes
// without a complaint: the format tag 3 with its extension size (an 18-byte
// fmt chunk, as the format requires of any tag but plain PCM) and the fact
// chunk with the length. libsndfile writes float WAV with a 16-byte fmt
// chunk, and sox warns about that, as about its extensible form.
#pragma once

#include <cstdint>
#include <span>

namespace ondrava::render {

class FloatWavFile {
  public:
    // Writes the header to the open, empty file; the descriptor is the file's
    // from now on and is closed with it. False from Ok() when that failed.
    FloatWavFile(int fd, unsigned sampleRate);
    ~FloatWavFile();
    FloatWavFile(const FloatWavFile&) = delete;
    FloatWavFile& operator=(const FloatWavFile&) = delete;

    bool Ok() const { return ok_; }
    // False (and errno set) when the samples could not be written.
    bool Write(std::span<const float> samples);
    // Fills in the lengths and closes the file; false when that failed.
    bool Finish();

    // The samples a WAV can hold: its sizes are 32-bit.
    static constexpr uint64_t kMostFrames = (0xFFFFFFFFull - 50) / 4;

  private:
    int fd_;
    bool ok_ = false;
    uint64_t frames_ = 0;
};

} // namespace ondrava::render
