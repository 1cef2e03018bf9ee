// SPDX-License-Identifier: GPL-3.0-or-later
#include "render/float_wav.h"

#include <bit>
#include <cerrno>
#include <string_view>
#include <vector>

#include <unistd.h>

namespace ondrava::render {

namespace {

// Builds a 58-byte WAV header, appends the samples as little-endian floats and goes back at the
// end to fill in three lengths. The constructor writes provisional lengths, Write counts the
// frames, and Finish derives the sizes from that count, so it must come last and only once.
constexpr size_t kHeaderBytes = 58;
// Offsets of the length fields, to be changed together with the header's layout. RIFF and WAVE
// take 12 bytes, the fmt chunk 26 and the fact chunk's head 8, which puts the fact length at 46.
constexpr size_t kRiffSizeAt = 4, kFactLengthAt = 46, kDataSizeAt = 54;

void Put16(std::vector<char>& out, uint32_t value) {
    out.push_back(static_cast<char>(value & 0xFF));
    out.push_back(static_cast<char>(value >> 8 & 0xFF));
}

void Put32(std::vector<char>& out, uint32_t value) {
    Put16(out, value & 0xFFFF);
    Put16(out, value >> 16);
}

void PutText(std::vector<char>& out, std::string_view text) {
    out.insert(out.end(), text.begin(), text.end());
}

// A single write may take fewer bytes than asked, or be interrupted by a signal before taking any,
// so the loop goes on from where the last one stopped.
bool WriteAll(int fd, const char* bytes, size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(fd, bytes, size);
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

bool Patch32(int fd, size_t at, uint32_t value) {
    std::vector<char> bytes;
    Put32(bytes, value);
    return ::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(at)) == 4;
}

} // namespace

FloatWavFile::FloatWavFile(int fd, unsigned sampleRate) : fd_(fd) {
    std::vector<char> header;
    PutText(header, "RIFF");
    Put32(header, kHeaderBytes - 8); // and the samples, filled in at the end
    PutText(header, "WAVE");
    PutText(header, "fmt ");
    Put32(header, 18);
    Put16(header, 3); // IEEE float
    Put16(header, 1); // mono
    Put32(header, sampleRate);
    Put32(header, sampleRate * 4); // bytes per second
    Put16(header, 4);              // bytes per frame
    Put16(header, 32);             // bits per sample
    Put16(header, 0);              // no further extension
    PutText(header, "fact");
    Put32(header, 4);
    Put32(header, 0); // frames, filled in at the end
    PutText(header, "data");
    Put32(header, 0); // bytes, filled in at the end
    ok_ = WriteAll(fd_, header.data(), header.size());
}

FloatWavFile::~FloatWavFile() {
    if (fd_ >= 0) ::close(fd_);
}

bool FloatWavFile::Write(std::span<const float> samples) {
    // Checked before anything is written, so that the RIFF size, 50 + 4 * frames, still fits 32
    // bits in Finish.
    if (frames_ + samples.size() > kMostFrames) {
        errno = EFBIG;
        return false;
    }
    std::vector<char> bytes;
    bytes.reserve(samples.size() * 4);
    for (const float sample : samples)
        Put32(bytes, std::bit_cast<uint32_t>(sample)); // little-endian on any machine
    frames_ += samples.size();
    return WriteAll(fd_, bytes.data(), bytes.size());
}

bool FloatWavFile::Finish() {
    const auto dataBytes = static_cast<uint32_t>(frames_ * 4);
    const bool patched = Patch32(fd_, kRiffSizeAt, kHeaderBytes - 8 + dataBytes) &&
                         Patch32(fd_, kFactLengthAt, static_cast<uint32_t>(frames_)) &&
                         Patch32(fd_, kDataSizeAt, dataBytes);
    // Closed even when a patch failed; clearing fd_ keeps the destructor from closing the same
    // number again.
    const bool closed = ::close(fd_) == 0;
    fd_ = -1;
    return patched && closed;
}

} // namespace ondrava::render
