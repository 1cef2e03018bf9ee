// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <ostream>
#include <string>
#include <vector>

#include <unistd.h>

#include "wavscan/frequency.h"
#include "wavscan/little_endian.h"
#include "wavscan/tone_scan.h"
#include "wavscan/wav_file.h"

namespace ondrava::testing {
using namespace ondrava::wavscan;
namespace {

// Checks the WAV reader, the frequency estimate, the tone scan and the onset search against
// recordings whose content is known exactly. Lists of Piece become samples in synthesize(), WAV
// bytes in wav_bytes() and a file in the fixture's own folder, which read_wav() then decodes for
// scan_tones() or first_onset_ms(). The frequency tests skip the file and pass the samples
// directly. All synthetic recordings use this one rate, so expected times follow from adding up
// the piece lengths.
constexpr int kRate = 48000;

// One piece of a synthetic recording: silence when hz == 0.
struct Piece {
    // The only field without a default: {200} is 200 ms of silence and {100, 1900} a 100 ms sine
    // of amplitude 0.5.
    double ms;
    double hz = 0.0;
    double amplitude = 0.5;
    bool square = false; // band-limited square wave instead of a sine
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the same namespace as
// Piece.
void PrintTo(const Piece& p, std::ostream* os) {
    *os << p.ms << " ms " << (p.square ? "square " : "sine ") << p.hz << " Hz, amplitude "
        << p.amplitude;
}

// Test names must be unique and hold only letters, digits and underscores, so the frequency is
// rounded: 17777.7 gives Sine17778Hz. Two tones that round alike need another difference in the
// name.
std::string name_of(const Piece& p) {
    std::string name = (p.square ? "Square" : "Sine") + std::to_string(std::lround(p.hz)) + "Hz";
    return p.amplitude < 0.1 ? name + "Quiet" : name;
}

// Gives the value t seconds after the start of the piece.
double sample_of(const Piece& p, double t) {
    const double w = 2.0 * std::numbers::pi * p.hz * t;
    if (!p.square) return p.amplitude * std::sin(w);
    // Odd harmonics below Nyquist, as a properly band-limited square sounds.
    double v = 0.0;
    // A square needs hz above 0, or the limit is never reached; synthesize() handles silence
    // itself. At 1903 Hz the loop adds harmonics 1 to 11, since the 13th would lie at 24739 Hz,
    // above the 24000 Hz limit.
    for (int k = 1; k * p.hz < kRate / 2.0; k += 2)
        v += std::sin(k * w) / k;
    // The Fourier series of a square wave carries the factor 4/pi, so the fundamental alone is
    // stronger than the nominal amplitude.
    return p.amplitude * 4.0 / std::numbers::pi * v;
}

std::vector<float> synthesize(const std::vector<Piece>& pieces) {
    std::vector<float> out;
    for (const Piece& p : pieces) {
        // Lengths are rounded to whole samples: 123.5 ms is 5928. Time restarts with each piece,
        // so every tone begins at phase zero.
        const auto n = static_cast<std::size_t>(std::lround(p.ms * kRate / 1000.0));
        for (std::size_t i = 0; i < n; ++i) {
            out.push_back(p.hz == 0.0
                              ? 0.0f
                              : static_cast<float>(sample_of(p, static_cast<double>(i) / kRate)));
        }
    }
    return out;
}

enum class Encoding { Pcm16, Pcm24, Pcm32, Float32, Float32Extensible };

int bits_of(Encoding enc) {
    switch (enc) {
    case Encoding::Pcm16:
        return 16;
    case Encoding::Pcm24:
        return 24;
    default:
        return 32;
    }
}

// Lowest byte first, as RIFF stores numbers, whatever the machine's order.
void put16(std::string& s, std::uint16_t v) {
    s += static_cast<char>(v & 0xFF);
    s += static_cast<char>(v >> 8);
}
void put32(std::string& s, std::uint32_t v) {
    put16(s, static_cast<std::uint16_t>(v & 0xFFFF));
    put16(s, static_cast<std::uint16_t>(v >> 16));
}

// Writes the WAV bytes by hand rather than through the reader's code, so the
// two check each other. `extra_chunk` goes between "fmt " and "data".
std::string wav_bytes(const std::vector<float>& interleaved, int channels, Encoding enc,
                      std::uint32_t data_size_field = 0, const std::string& extra_chunk = {}) {
    // Selects both the integer sample path and the format tag; the two float encodings share their
    // data bytes and differ only in the fmt chunk.
    const bool pcm = enc == Encoding::Pcm16 || enc == Encoding::Pcm24 || enc == Encoding::Pcm32;
    const auto bits = static_cast<std::uint16_t>(bits_of(enc));
    std::string data;
    for (const float v : interleaved) {
        if (pcm) {
            // Little-endian two's complement, lowest bytes first.
            const double full_scale = std::ldexp(1.0, bits - 1) - 1.0;
            // Clamping comes first so that nothing exceeds full scale, and 64 bits hold even the
            // 32-bit range with room to spare. At 16 bits, -0.5 * 32767 = -16383.5 rounds away
            // from zero to -16384.
            const auto q =
                static_cast<std::int64_t>(std::llround(std::clamp(v, -1.0f, 1.0f) * full_scale));
            // Shifting a negative value keeps its sign bits, so the masked bytes form two's
            // complement: -16384 is written as 00 C0.
            for (int b = 0; b < bits / 8; ++b)
                data += static_cast<char>((q >> (8 * b)) & 0xFF);
        } else {
            put32(data, std::bit_cast<std::uint32_t>(v));
        }
    }
    std::string fmt;
    // The tag is 0xFFFE for the extensible form, 1 for PCM and 3 for IEEE float.
    put16(fmt, enc == Encoding::Float32Extensible ? 0xFFFE : (pcm ? 1 : 3));
    put16(fmt, static_cast<std::uint16_t>(channels));
    put32(fmt, kRate);
    // Bytes per second, followed by bytes per frame across all channels.
    put32(fmt, kRate * channels * bits / 8);
    put16(fmt, static_cast<std::uint16_t>(channels * bits / 8));
    put16(fmt, bits);
    if (enc == Encoding::Float32Extensible) {
        // Counts what follows: 2 bytes of valid bits, 4 of channel mask and 16 of GUID.
        put16(fmt, 22);   // extension size
        put16(fmt, bits); // valid bits
        put32(fmt, 0);    // channel mask
        put16(fmt, 3);    // sub-format GUID, starting with the float tag
        // The explicit length is needed because the literal contains zero bytes; with the two tag
        // bytes above, these 14 complete the GUID.
        fmt.append("\x00\x00\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71", 14);
    }
    std::string out = "RIFF";
    // The RIFF size covers everything after itself: WAVE, both chunk headers with their contents,
    // and the extra chunk. That is the file length less 8.
    put32(out,
          static_cast<std::uint32_t>(4 + 8 + fmt.size() + extra_chunk.size() + 8 + data.size()));
    out += "WAVEfmt ";
    put32(out, static_cast<std::uint32_t>(fmt.size()));
    out += fmt + extra_chunk + "data";
    // Zero means the true size; another value is stored as given, while the data itself stays
    // unchanged.
    put32(out, data_size_field != 0 ? data_size_field : static_cast<std::uint32_t>(data.size()));
    return out + data;
}

class WavFileTest : public ::testing::Test {
  protected:
    // The process id and the test name together keep concurrently running tests out of each
    // other's folders.
    void SetUp() override {
        // Parameterised test names contain '/', which must not nest folders.
        std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::replace(name.begin(), name.end(), '/', '_');
        dir_ = std::filesystem::temp_directory_path() /
               ("wavscan_test_" + std::to_string(::getpid()) + "_" + name);
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    std::filesystem::path write(const std::string& bytes) {
        const auto path = dir_ / ("f" + std::to_string(count_++) + ".wav");
        // The temporary stream is closed at the end of this statement, so the bytes are in the
        // file before a caller opens it.
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    std::filesystem::path write_mono(const std::vector<Piece>& pieces,
                                     Encoding enc = Encoding::Pcm16) {
        return write(wav_bytes(synthesize(pieces), 1, enc));
    }

  private:
    std::filesystem::path dir_;
    // Gives each write within a test a fresh file name, so earlier files are not overwritten.
    int count_ = 0;
};

// --- Reading -----------------------------------------------------------------

TEST_F(WavFileTest, ReadsEveryEncodingToTheSameSamples) {
    const std::vector<float> ramp = {0.0f, 0.25f, -0.5f, 0.75f, -1.0f};
    for (const Encoding enc : {Encoding::Pcm16, Encoding::Pcm24, Encoding::Pcm32, Encoding::Float32,
                               Encoding::Float32Extensible}) {
        const MonoAudio audio = read_wav(write(wav_bytes(ramp, 1, enc)));
        EXPECT_EQ(audio.sample_rate, kRate);
        ASSERT_EQ(audio.samples.size(), ramp.size());
        for (std::size_t i = 0; i < ramp.size(); ++i) {
            // The writer scales by 32767 but the reader divides by 32768, so -1.0 in 16 bits
            // returns as about -0.99997. The tolerance covers that and the rounding.
            EXPECT_NEAR(audio.samples[i], ramp[i], 1e-4)
                << "sample " << i << ", " << bits_of(enc) << " bits";
        }
    }
}

// Numbers whose bytes all differ, so reading them in the machine's order on a
// big-endian machine (or swapping them on a little-endian one) gives another.
TEST(LittleEndianTest, AssemblesValuesLowestByteFirstOnAnyMachine) {
    const unsigned char bytes[] = {0x01, 0x02, 0x03, 0x84};
    EXPECT_EQ(le_u16(bytes), 0x0201u);
    EXPECT_EQ(le_u32(bytes), 0x84030201u);
    // The three bytes land in the upper 24 bits with a zero byte below, so the sign bit of a
    // 24-bit sample becomes that of the 32-bit result. The second call shows this with 0x84 on
    // top, which gives a negative number.
    EXPECT_EQ(le_s24_high(bytes), 0x03020100);
    EXPECT_EQ(le_s24_high(bytes + 1), static_cast<std::int32_t>(0x84030200u));
    const unsigned char one_and_a_half[] = {0x00, 0x00, 0xC0, 0x3F};
    EXPECT_EQ(le_f32(one_and_a_half), 1.5f);
}

// A file written on a little-endian machine, byte for byte: mono 16-bit PCM
// at 8000 Hz (0x1F40) with the samples 0x0102, -2 and 0x7FFF.
TEST_F(WavFileTest, DecodesAKnownFileByteForByte) {
    // The length 50 is passed because the literal contains zero bytes and would otherwise end at
    // the first. It is 44 bytes of headers and 6 of samples; the RIFF size 0x2A is 42, or 50 less
    // 8.
    const std::string file("RIFF\x2A\x00\x00\x00WAVE"
                           "fmt \x10\x00\x00\x00"
                           "\x01\x00\x01\x00\x40\x1F\x00\x00\x80\x3E\x00\x00\x02\x00\x10\x00"
                           "data\x06\x00\x00\x00"
                           "\x02\x01\xFE\xFF\xFF\x7F",
                           50);
    const MonoAudio audio = read_wav(write(file));
    EXPECT_EQ(audio.sample_rate, 8000);
    ASSERT_EQ(audio.samples.size(), 3u);
    // Exact equality holds because dividing by a power of two loses nothing here.
    EXPECT_EQ(audio.samples[0], 0x0102 / 32768.0f);
    EXPECT_EQ(audio.samples[1], -2 / 32768.0f);
    EXPECT_EQ(audio.samples[2], 0x7FFF / 32768.0f);
}

TEST_F(WavFileTest, AveragesStereoChannels) {
    // Left and right interleaved: (0.5, 0.1), (-0.2, 0.2)
    const MonoAudio audio =
        read_wav(write(wav_bytes({0.5f, 0.1f, -0.2f, 0.2f}, 2, Encoding::Float32)));
    ASSERT_EQ(audio.samples.size(), 2u);
    // (0.5 + 0.1) / 2 is 0.3, and the second pair cancels out. Each stereo frame yields one
    // sample.
    EXPECT_FLOAT_EQ(audio.samples[0], 0.3f);
    EXPECT_FLOAT_EQ(audio.samples[1], 0.0f);
}

TEST_F(WavFileTest, SkipsOddSizedChunksBeforeTheData) {
    std::string list = "LIST";
    // The size field says 3 although the chunk occupies 4 bytes. A reader that skips only 3 lands
    // on the padding byte and misses the data chunk.
    put32(list, 3);
    list += std::string("abc") + '\0'; // padding byte after an odd-sized chunk
    const MonoAudio audio =
        read_wav(write(wav_bytes({0.5f, -0.5f}, 1, Encoding::Float32, 0, list)));
    ASSERT_EQ(audio.samples.size(), 2u);
    EXPECT_FLOAT_EQ(audio.samples[1], -0.5f);
}

// The size field claims almost 4 GiB while 12 bytes follow, so the reader has to stop at the end
// of the file and still return the three samples.
TEST_F(WavFileTest, ReadsToTheEndWhenTheRecorderLeftTheDataSizeOpen) {
    const MonoAudio audio =
        read_wav(write(wav_bytes({0.1f, 0.2f, 0.3f}, 1, Encoding::Float32, 0xFFFFFFFF)));
    EXPECT_EQ(audio.samples.size(), 3u);
}

TEST_F(WavFileTest, RejectsWhatItCannotRead) {
    std::string pcm8 = wav_bytes({0.0f, 0.0f}, 1, Encoding::Pcm16);
    // Offset 34 is 12 bytes of RIFF header, 8 of chunk header and 14 into the fmt fields.
    pcm8[34] = 8; // bits per sample
    // In order: an empty file, a wrong form type, an unsupported sample width, and a file that
    // ends just before its data chunk.
    const std::string cases[] = {
        "", std::string("RIFF\x04\x00\x00\x00WAVX", 12), pcm8,
        wav_bytes({0.0f}, 1, Encoding::Pcm16).substr(0, 36), // header without a data chunk
    };
    for (const std::string& bytes : cases) {
        EXPECT_THROW(read_wav(write(bytes)), WavError) << "file of " << bytes.size() << " bytes";
    }
    EXPECT_THROW(read_wav("/nonexistent/file.wav"), WavError);
}

// --- Frequency ---------------------------------------------------------------

class FrequencyTest : public ::testing::TestWithParam<Piece> {};

// A 100 ms tone gives a plain Fourier transform bins 10 Hz apart, so the half-hertz tolerance
// demands an estimate much finer than the nearest bin.
TEST_P(FrequencyTest, MeasuresAHundredMillisecondToneWithinHalfAHertz) {
    const Piece tone = GetParam();
    const std::vector<float> x = synthesize({tone});
    EXPECT_NEAR(estimate_frequency(x, kRate), tone.hz, 0.5);
}

// 17777.7 Hz and the square's 1193181 / 627 = 1903 Hz do not fit a whole number of periods into
// 100 ms, while the other tones do. The last one checks that a low amplitude does not spoil the
// estimate.
INSTANTIATE_TEST_SUITE_P(Tones, FrequencyTest,
                         ::testing::Values(Piece{100, 1900.0}, Piece{100, 15000.0},
                                           Piece{100, 17777.7}, Piece{100, 20000.0},
                                           Piece{100, 1193181.0 / 627.0, 0.3, true},
                                           Piece{100, 440.0, 0.01}),
                         [](const auto& info) { return name_of(info.param); });

TEST(FrequencyEdgeTest, GivesZeroWithoutAnOscillation) {
    // A constant offset has energy but no oscillation, so it must not be reported as a tone; empty
    // input gives the same exact zero.
    EXPECT_EQ(estimate_frequency(std::vector<float>(4800, 0.25f), kRate), 0.0);
    EXPECT_EQ(estimate_frequency(std::vector<float>{}, kRate), 0.0);
}

// --- Tone segments -----------------------------------------------------------

struct Expected {
    // Times count from the start of the recording, silence included.
    double start_ms;
    double end_ms;
    double hz;
    // Peak level rather than RMS: an amplitude of 0.2 gives 20 * log10(0.2) = -13.98.
    double level_dbfs;
};

struct ScanCase {
    std::string name;
    std::vector<Piece> pieces;
    Encoding encoding;
    double window_ms;
    // In order of start, and empty where nothing may be found. Pieces of 50, 30, 1 and 30 ms, for
    // example, put the tones at 50 to 80 and 81 to 111 ms.
    std::vector<Expected> tones;
};

void PrintTo(const ScanCase& c, std::ostream* os) {
    *os << c.name;
}

// WithParamInterface adds only the parameter; TestWithParam would bring in a second
// ::testing::Test base beside the one from WavFileTest.
class ToneScanTest : public WavFileTest, public ::testing::WithParamInterface<ScanCase> {};

TEST_P(ToneScanTest, FindsEachToneWithItsEdgesFrequencyAndLevel) {
    const ScanCase& c = GetParam();
    ScanOptions options;
    options.window_ms = c.window_ms;
    const std::vector<Tone> found = scan_tones(read_wav(write_mono(c.pieces, c.encoding)), options);
    // Stops the test on a wrong count, since the loop indexes both lists together.
    ASSERT_EQ(found.size(), c.tones.size());
    for (std::size_t i = 0; i < found.size(); ++i) {
        SCOPED_TRACE("tone " + std::to_string(i));
        // 0.1 ms is under 5 samples and well below the scan windows of 0.5 and 1 ms, so edges that
        // are only as fine as the window would fail.
        EXPECT_NEAR(found[i].start_ms, c.tones[i].start_ms, 0.1);
        EXPECT_NEAR(found[i].end_ms, c.tones[i].end_ms, 0.1);
        EXPECT_NEAR(found[i].frequency_hz, c.tones[i].hz, 0.5);
        EXPECT_NEAR(found[i].level_dbfs, c.tones[i].level_dbfs, 0.2);
    }
}

// A sine of amplitude 0.5 reads -6.02 dBFS.
INSTANTIATE_TEST_SUITE_P(
    Recordings, ToneScanTest,
    ::testing::Values(
        ScanCase{"ButtonTone",
                 {{200}, {100, 1900}, {300}},
                 Encoding::Pcm16,
                 1.0,
                 {{200, 300, 1900, -6.02}}},
        ScanCase{"HighTonesOneMillisecondApart",
                 {{50}, {30, 15000}, {1}, {30, 17500}, {1}, {30, 20000}, {50}},
                 Encoding::Float32,
                 0.5,
                 {{50, 80, 15000, -6.02}, {81, 111, 17500, -6.02}, {112, 142, 20000, -6.02}}},
        ScanCase{"QuieterToneAfterALoudOne",
                 {{20}, {100, 16000, 0.5}, {20}, {100, 16000, 0.2}, {20}},
                 Encoding::Pcm16,
                 1.0,
                 {{20, 120, 16000, -6.02}, {140, 240, 16000, -13.98}}},
        ScanCase{"ToneRunningToTheEnd",
                 {{10}, {50, 18000}},
                 Encoding::Pcm24,
                 1.0,
                 {{10, 60, 18000, -6.02}}},
        ScanCase{"ToneBelowTheThresholdIsIgnored",
                 {{20}, {100, 16000, 0.5}, {20}, {100, 16000, 0.02}, {20}},
                 Encoding::Float32,
                 1.0,
                 {{20, 120, 16000, -6.02}}},
        ScanCase{"SilenceAndHissHoldNoTone",
                 {{100}, {100, 9000, 0.0005}, {100}},
                 Encoding::Float32,
                 1.0,
                 {}}),
    [](const auto& info) { return info.param.name; });

TEST_F(WavFileTest, GapsShorterThanTheWindowMerge) {
    const auto path = write_mono({{20}, {30, 16000}, {1}, {30, 16000}, {20}}, Encoding::Float32);
    ScanOptions options;
    // The same 1 ms gap is scanned twice: a 2 ms window cannot fit inside it and sees one tone,
    // while a 0.5 ms window can and separates two.
    options.window_ms = 2.0;
    EXPECT_EQ(scan_tones(read_wav(path), options).size(), 1u);
    options.window_ms = 0.5;
    EXPECT_EQ(scan_tones(read_wav(path), options).size(), 2u);
}

TEST_F(WavFileTest, DropsTonesShorterThanTheMinimum) {
    const auto path = write_mono({{20}, {2, 16000}, {20}, {100, 16000}, {20}}, Encoding::Float32);
    ScanOptions options;
    options.min_ms = 5.0;
    const auto tones = scan_tones(read_wav(path), options);
    ASSERT_EQ(tones.size(), 1u);
    // The dropped tone still takes up its time: 20 + 2 + 20 puts the remaining one at 42 ms.
    EXPECT_NEAR(tones[0].start_ms, 42.0, 0.1);
}

// --- First onset -------------------------------------------------------------

TEST_F(WavFileTest, FirstOnsetIsTheFirstSampleOfTheTone) {
    // 0.2 is about 12 dB below 0.8, so the search must stop at the first tone and not wait for the
    // louder one. The tolerance used below, 0.05 ms, is 2.4 samples.
    const auto path = write_mono({{123.5}, {50, 1900, 0.2}, {10}, {50, 1900, 0.8}});
    const auto onset = first_onset_ms(read_wav(path), ScanOptions{});
    ASSERT_TRUE(onset.has_value());
    // The quiet tone is above -20 dB of the loud one's peak.
    EXPECT_NEAR(*onset, 123.5, 0.05);
}

TEST_F(WavFileTest, FirstOnsetIsNoneInSilenceOrHiss) {
    // The faint tone peaks near -66 dBFS. A threshold relative to the recording's own peak would
    // accept it, so an absolute floor has to apply as well; zero amplitude covers a recording with
    // no peak at all.
    for (const double amplitude : {0.0, 0.0005}) {
        const auto path = write_mono({{100}, {50, 1900, amplitude}}, Encoding::Float32);
        EXPECT_FALSE(first_onset_ms(read_wav(path), ScanOptions{}).has_value()) << amplitude;
    }
}

} // namespace
} // namespace ondrava::testing
