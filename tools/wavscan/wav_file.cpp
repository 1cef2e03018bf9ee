// SPDX-License-Identifier: GPL-3.0-or-later
#include "wavscan/wav_file.h"

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "wavscan/little_endian.h"

namespace ondrava::wavscan {
namespace {

// Loads a whole WAVE file into memory and turns its first data chunk into mono floats. read_wav
// checks the file header and walks the chunks in order; parse_format validates the fmt chunk into
// a Format, which mix_down then uses to decode each frame through sample_at and average its
// channels. The fmt chunk has to come before the data chunk, because sample size and frame size
// are derived from it. Malformed input is reported as WavError.
constexpr std::uint16_t kFormatPcm = 1;
constexpr std::uint16_t kFormatFloat = 3;
constexpr std::uint16_t kFormatExtensible = 0xFFFE;

// Once parse_format has returned it, the tag is plain PCM or float, never the extensible marker,
// and channels and sample_rate are not zero.
struct Format {
    std::uint16_t tag = 0;
    std::uint16_t channels = 0;
    std::uint32_t sample_rate = 0;
    std::uint16_t bits = 0;
};

// Does no bounds check: callers make sure that the bytes they read from this offset lie inside the
// buffer.
const unsigned char* at_byte(const std::vector<char>& bytes, std::size_t offset) {
    return reinterpret_cast<const unsigned char*>(bytes.data()) + offset;
}

std::uint16_t load_u16(const std::vector<char>& bytes, std::size_t offset) {
    return le_u16(at_byte(bytes, offset));
}

std::uint32_t load_u32(const std::vector<char>& bytes, std::size_t offset) {
    return le_u32(at_byte(bytes, offset));
}

Format parse_format(const std::vector<char>& bytes, std::size_t offset, std::size_t size) {
    // The last field read here is two bytes at offset 14, so 16 bytes are the minimum. The byte
    // rate and block alignment at offsets 8 to 13 are skipped, as mix_down computes the frame size
    // itself.
    if (size < 16) throw WavError("fmt chunk too short");
    Format f;
    f.tag = load_u16(bytes, offset);
    f.channels = load_u16(bytes, offset + 2);
    f.sample_rate = load_u32(bytes, offset + 4);
    f.bits = load_u16(bytes, offset + 14);
    if (f.tag == kFormatExtensible) {
        if (size < 26) throw WavError("extensible fmt chunk too short");
        // The first two bytes of the sub-format GUID carry the plain format tag.
        f.tag = load_u16(bytes, offset + 24);
    }
    if (f.channels == 0) throw WavError("no channels");
    if (f.sample_rate == 0) throw WavError("sample rate is zero");
    // sample_at relies on this check: its default case stands for 32-bit integers only because
    // other widths are rejected here. A new format has to be added in both places.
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
    const unsigned char* p = at_byte(bytes, at);
    if (f.tag == kFormatFloat) return le_f32(p);
    switch (f.bits) {
    case 16:
        // The cast to a signed type must come before the scaling: bytes 00 80 load as 32768,
        // become -32768 and give -1.0.
        return static_cast<float>(static_cast<std::int16_t>(le_u16(p))) / 32768.0f;
    case 24:
        // Shares the 32-bit divisor, so the 24-bit value has to arrive scaled up to the full
        // 32-bit range.
        return static_cast<float>(static_cast<double>(le_s24_high(p)) / 2147483648.0);
    default:
        return static_cast<float>(static_cast<double>(static_cast<std::int32_t>(le_u32(p))) /
                                  2147483648.0);
    }
}

std::vector<float> mix_down(const std::vector<char>& bytes, std::size_t offset, std::size_t size,
                            const Format& f) {
    const std::size_t bytes_per_sample = f.bits / 8;
    const std::size_t frame_bytes = bytes_per_sample * f.channels;
    // Rounds down, dropping an incomplete last frame: 10 bytes of 16-bit stereo, at 4 bytes a
    // frame, give 2 frames.
    const std::size_t frames = size / frame_bytes;
    std::vector<float> mono(frames);
    for (std::size_t i = 0; i < frames; ++i) {
        float sum = 0.0f;
        for (std::size_t c = 0; c < f.channels; ++c) {
            const std::size_t at = offset + i * frame_bytes + c * bytes_per_sample;
            sum += sample_at(bytes, at, f);
        }
        // Dividing by the channel count keeps the mix within the range of the inputs; channels in
        // opposite phase cancel out.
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
    // Each pass needs a full 8-byte chunk header. A chunk at 12 with a declared size of 5 has its
    // body at 20 and the next header at 20 + 5 + 1 = 26.
    while (pos + 8 <= bytes.size()) {
        const std::string_view id(bytes.data() + pos, 4);
        const std::size_t declared = load_u32(bytes, pos + 4);
        const std::size_t body = pos + 8;
        const std::size_t available = bytes.size() - body;
        if (id == "fmt ") {
            // A fmt chunk must be complete, whereas a data chunk is clipped to the bytes
            // available.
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
