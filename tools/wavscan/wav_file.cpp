// SPDX-License-Identifier: GPL-3.0-or-later
#include "wavscan/wav_file.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

namespace ondrava::wavscan {
namespace {

static_assert(std::endian::native == std::endian::little,
              "WAV data is read in place as little-endian");

constexpr std::uint16_t kFormatPcm = 1;
constexpr std::uint16_t kFormatFloat = 3;
constexpr std::uint16_t kFormatExtensible = 0xFFFE;

struct Format {
    std::uint16_t tag = 0;
    std::uint16_t channels = 0;
    std::uint32_t sample_rate = 0;
    std::uint16_t bits = 0;
};

template <typename T> T load(const std::vector<char>& bytes, std::size_t offset) {
    T value;
    std::memcpy(&value, bytes.data() + offset, sizeof value);
    return value;
}

Format parse_format(const std::vector<char>& bytes, std::size_t offset, std::size_t size) {
    if (size < 16) throw WavError("fmt chunk too short");
    Format f;
    f.tag = load<std::uint16_t>(bytes, offset);
    f.channels = load<std::uint16_t>(bytes, offset + 2);
    f.sample_rate = load<std::uint32_t>(bytes, offset + 4);
    f.bits = load<std::uint16_t>(bytes, offset + 14);
    if (f.tag == kFormatExtensible) {
        if (size < 26) throw WavError("extensible fmt chunk too short");
        // The first two bytes of the sub-format GUID carry the plain format tag.
        f.tag = load<std::uint16_t>(bytes, offset + 24);
    }
    if (f.channels == 0) throw WavError("no channels");
    if (f.sample_rate == 0) throw WavError("sample rate is zero");
    const bool pcm = f.tag == kFormatPcm && (f.bits == 16 || f.bits == 24 || f.bits == 32);
    const bool float32 = f.tag == kFormatFloat && f.bits == 32;
    if (!pcm && !float32) {
        throw WavError("unsupported sample format (tag " + std::to_string(f.tag) + ", " +
                       std::to_string(f.bits) +
                       " bits); 16/24/32-bit integer and 32-bit float PCM are read");
    }
    return f;
}

float sample_at(const std::vector<char>& bytes, std::size_t at, const Format& f) {
    if (f.tag == kFormatFloat) return load<float>(bytes, at);
    switch (f.bits) {
    case 16:
        return static_cast<float>(load<std::int16_t>(bytes, at)) / 32768.0f;
    case 24: {
        // Place the three bytes at the top of an int32 so the sign carries over.
        const std::uint32_t raw =
            static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at])) << 8 |
            static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 16 |
            static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 2])) << 24;
        return static_cast<float>(static_cast<double>(static_cast<std::int32_t>(raw)) /
                                  2147483648.0);
    }
    default:
        return static_cast<float>(static_cast<double>(load<std::int32_t>(bytes, at)) /
                                  2147483648.0);
    }
}

std::vector<float> mix_down(const std::vector<char>& bytes, std::size_t offset, std::size_t size,
                            const Format& f) {
    const std::size_t bytes_per_sample = f.bits / 8;
    const std::size_t frame_bytes = bytes_per_sample * f.channels;
    const std::size_t frames = size / frame_bytes;
    std::vector<float> mono(frames);
    for (std::size_t i = 0; i < frames; ++i) {
        float sum = 0.0f;
        for (std::size_t c = 0; c < f.channels; ++c) {
            const std::size_t at = offset + i * frame_bytes + c * bytes_per_sample;
            sum += sample_at(bytes, at, f);
        }
        mono[i] = sum / static_cast<float>(f.channels);
    }
    return mono;
}

} // namespace

MonoAudio read_wav(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw WavError("cannot open " + path.string());
    const std::vector<char> bytes{std::istreambuf_iterator<char>(in),
                                  std::istreambuf_iterator<char>()};

    if (bytes.size() < 12 || std::string_view(bytes.data(), 4) != "RIFF" ||
        std::string_view(bytes.data() + 8, 4) != "WAVE") {
        throw WavError(path.string() + " is not a RIFF/WAVE file");
    }

    Format format;
    bool have_format = false;
    std::size_t pos = 12;
    while (pos + 8 <= bytes.size()) {
        const std::string_view id(bytes.data() + pos, 4);
        const std::size_t declared = load<std::uint32_t>(bytes, pos + 4);
        const std::size_t body = pos + 8;
        const std::size_t available = bytes.size() - body;
        if (id == "fmt ") {
            if (declared > available) throw WavError("truncated fmt chunk");
            format = parse_format(bytes, body, declared);
            have_format = true;
        } else if (id == "data") {
            if (!have_format) throw WavError("data chunk before fmt chunk");
            return MonoAudio{static_cast<int>(format.sample_rate),
                             mix_down(bytes, body, std::min(declared, available), format)};
        }
        // Chunks are padded to an even length.
        pos = body + declared + (declared & 1U);
    }
    throw WavError(path.string() + " has no data chunk");
}

} // namespace ondrava::wavscan
