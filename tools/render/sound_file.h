// SPDX-License-Identifier: GPL-3.0-or-later
// A sound file that appears under its name only when it is complete: the
// samples go to a hidden file in the same folder, renamed at the end. A
// failure, an exception or a signal (Ctrl+C) removes the hidden file and
// leaves whatever was under the name before untouched.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>

struct sf_private_tag;

namespace ondrava::render {

class FloatWavFile;

enum class SoundFormat { kWav, kFlac };

// By the name's extension (.wav or .flac, any case); RenderError otherwise.
SoundFormat SoundFormatOf(const std::filesystem::path& path);

class SoundFileWriter {
  public:
    // WAV holds the samples exactly, as 32-bit float with the header every
    // reader takes silently (RF64 when `expectedFrames` would not fit in
    // 4 GB); FLAC holds them to 24 bits. RenderError
    // when the file cannot be made.
    SoundFileWriter(const std::filesystem::path& target, unsigned sampleRate,
                    uint64_t expectedFrames = 0);
    ~SoundFileWriter();
    SoundFileWriter(const SoundFileWriter&) = delete;
    SoundFileWriter& operator=(const SoundFileWriter&) = delete;

    void Write(std::span<const float> samples);
    // Finishes the file and gives it its name.
    void Commit();

  private:
    void Discard();

    std::filesystem::path target_;
    std::string temporary_;
    std::unique_ptr<FloatWavFile> wav_; // a WAV that fits in 4 GB
    sf_private_tag* file_ = nullptr;    // else libsndfile's
    bool committed_ = false;
};

} // namespace ondrava::render
