// SPDX-License-Identifier: GPL-3.0-or-later
#include "render/offline_output.h"

#include <algorithm>

#include "audio/pulse_stream.h"

namespace ondrava::render {

namespace {

constexpr size_t kBlockFrames = 4800;

} // namespace

unsigned OfflineOutput::StreamRate() {
    return PulseStream::Settings{}.sampleRate;
}

OfflineOutput::OfflineOutput(unsigned sampleRate, Sink sink)
    : rate_(sampleRate), sink_(std::move(sink)), synth_(sampleRate), block_(kBlockFrames) {
    // The stream's lead-in on a server that reads in the smallest blocks: one
    // block, the margin and the follower's allowed lateness.
    const PulseStream::Settings stream{};
    const auto leadIn = stream.margin + stream.followerLateness;
    synth_.SetStartDelay(LeadWriter::kMinBlock +
                         static_cast<uint64_t>(leadIn.count()) * sampleRate / 1000000u);
}

void OfflineOutput::AdvanceTo(std::chrono::nanoseconds sinceEpoch) {
    if (sinceEpoch <= elapsed_) return;
    elapsed_ = sinceEpoch;
    // The sample at which the clock now stands, rounded to the nearest.
    constexpr int64_t kNsPerSecond = 1000000000;
    const int64_t ns = elapsed_.count();
    const auto target =
        static_cast<uint64_t>(ns / kNsPerSecond) * rate_ +
        static_cast<uint64_t>(((ns % kNsPerSecond) * rate_ + kNsPerSecond / 2) / kNsPerSecond);
    while (written_ < target) {
        const size_t frames =
            static_cast<size_t>(std::min<uint64_t>(target - written_, kBlockFrames));
        synth_.Render(block_.data(), frames);
        sink_(std::span<const float>(block_.data(), frames));
        written_ += frames;
    }
}

uint32_t VirtualTickCounter::GetTickCount() {
    using std::chrono::milliseconds;
    int64_t ms = std::chrono::duration_cast<milliseconds>(output_.Elapsed()).count();
    if (read_ && ms == lastMs_) {
        ++ms;
        output_.AdvanceTo(milliseconds(ms));
    }
    read_ = true;
    lastMs_ = ms;
    return static_cast<uint32_t>(ms);
}

} // namespace ondrava::render
