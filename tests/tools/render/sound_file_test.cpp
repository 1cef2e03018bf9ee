// SPDX-License-Identifier: GPL-3.0-or-later
#include "render/sound_file.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <vector>

#include "render/render_error.h"
#include "temp_folder.h"
#include "wavscan/wav_file.h"

namespace ondrava::testing {
namespace {

using render::RenderError;
using render::SoundFileWriter;

// Checks that a written sound file reads back sample for sample, appears under its name only after
// Commit, and is refused at construction when it cannot be made. Samples() computes the same
// values on each call, so it serves as both the input and the expected result. Entries() lists the
// folder with hidden files included, which exposes leftovers. Each writer lives in an inner scope
// or as a temporary, so it is destroyed before the folder is checked for what remains.
class SoundFile : public TempFolderTest {
  protected:
    std::vector<float> Samples() const {
        std::vector<float> samples(4801);
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] = static_cast<float>(0.5 * std::sin(0.37 * static_cast<double>(i)));
        return samples;
    }
    // The iteration order is unspecified, so whole lists are compared only where a single entry is
    // expected.
    std::vector<std::string> Entries() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(Folder()))
            names.push_back(entry.path().filename().string());
        return names;
    }
};

TEST_F(SoundFile, WavHoldsTheSamplesExactly) {
    {
        SoundFileWriter file(PathOf("sweep.wav"), 48000);
        file.Write(Samples());
        file.Commit();
    }
    const auto audio = wavscan::read_wav(PathOf("sweep.wav"));
    EXPECT_EQ(audio.sample_rate, 48000);
    EXPECT_EQ(audio.samples, Samples());
    EXPECT_EQ(Entries(), std::vector<std::string>{"sweep.wav"});

    // Float samples with the fmt chunk's extension size (18 bytes, none
    // beyond): without it, as with the extensible form, sox warns.
    const std::string bytes = ReadBytes(PathOf("sweep.wav"));
    // Reads a 16-bit little-endian field; at() throws on a file cut short instead of reading past
    // its end. The frame count 4801 fits in these low 16 bits.
    const auto word = [&](size_t at) {
        return static_cast<unsigned char>(bytes.at(at)) |
               static_cast<unsigned char>(bytes.at(at + 1)) << 8;
    };
    ASSERT_EQ(bytes.substr(12, 4), "fmt ");
    EXPECT_EQ(word(16), 18); // chunk size
    EXPECT_EQ(word(20), 3);  // IEEE float
    EXPECT_EQ(word(36), 0);  // extension size
    ASSERT_EQ(bytes.substr(38, 4), "fact");
    EXPECT_EQ(word(46), 4801); // frames
    // RIFF header 12, fmt 8 + 18, fact 8 + 4 and data header 8 make 58 bytes; each float adds 4.
    EXPECT_EQ(bytes.size(), 58 + 4 * Samples().size());
}

TEST_F(SoundFile, NothingUnderTheNameUntilCommitted) {
    WriteBytes(PathOf("old.flac"), "kept");
    {
        SoundFileWriter file(PathOf("old.flac"), 48000);
        file.Write(Samples());
        EXPECT_EQ(Entries().size(), 2u); // the old file and the hidden one
        // Given up without Commit: a failure or an exception on the way.
    }
    EXPECT_EQ(Entries(), std::vector<std::string>{"old.flac"});
    std::ifstream in(PathOf("old.flac"));
    std::string content;
    in >> content;
    EXPECT_EQ(content, "kept");
}

TEST_F(SoundFile, RefusesWhatItCannotWrite) {
    EXPECT_THROW(SoundFileWriter(PathOf("sweep.mp3"), 48000), RenderError);
    EXPECT_THROW(SoundFileWriter(PathOf("missing/sweep.wav"), 48000), RenderError);
    std::filesystem::create_directory(PathOf("taken.wav"));
    EXPECT_THROW(SoundFileWriter(PathOf("taken.wav"), 48000), RenderError);
    // The refused constructors must leave no hidden file behind.
    EXPECT_EQ(Entries(), std::vector<std::string>{"taken.wav"});
}

} // namespace
} // namespace ondrava::testing
