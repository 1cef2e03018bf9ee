// SPDX-License-Identifier: GPL-3.0-or-later
#include "render/offline_output.h"

#include <algorithm>

#include "audio/pulse_stream.h"
#include "audio/timing_budget.h"

namespace ondrava::render {

namespace {

// Renders the synth in blocks of at most 4800 frames, up to a moment on a clock that moves only
// when asked. AdvanceTo works out how many samples are due and hands each block to the sink; the
// tick counter pushes the same clock on when its caller polls without progress.
constexpr size_t kBlockFrames = 4800;

} // namespace

unsigned OfflineOutput::StreamRate() {
    return PulseStream::Settings{}.sampleRate;
}

OfflineOutput::OfflineOutput(unsigned sampleRate, Sink sink)
    : rate_(sampleRate), sink_(std::move(sink)), synth_(sampleRate), block_(kBlockFrames),
      lead_(timing::ScheduleLead(std::chrono::microseconds(0))) {}

void OfflineOutput::AdvanceTo(std::chrono::nanoseconds sinceEpoch) {
    if (sinceEpoch <= elapsed_) return;
    elapsed_ = sinceEpoch;
    // The sample at which the clock now stands, rounded to the nearest.
    constexpr int64_t kNsPerSecond = 1000000000;
    const int64_t ns = elapsed_.count();
    // Whole seconds and the remainder are scaled apart to keep the products small, and counting
    // from zero each time stops rounding errors from adding up. At 48000 Hz, 9 ms gives (9000000 *
    // 48000 + 500000000) / 1000000000 = 432 frames.
    const auto target =
        static_cast<uint64_t>(ns / kNsPerSecond) * rate_ +
        static_cast<uint64_t>(((ns % kNsPerSecond) * rate_ + kNsPerSecond / 2) / kNsPerSecond);
    while (written_ < target) {
        const size_t frames =
            static_cast<size_t>(std::min<uint64_t>(target - written_, kBlockFrames));
        // Frame n is heard n samples after the clock's zero; a tone is placed
        // the lead after its moment.
        FrameMap map;
        map.timed = true;
        map.firstFrame = static_cast<int64_t>(written_);
        map.firstFrameHeard =
            kEpoch + std::chrono::duration_cast<Clock::duration>(
                         std::chrono::duration<double>(static_cast<double>(written_) / rate_));
        map.lead = lead_;
        synth_.Render(block_.data(), frames, map);
        sink_(std::span<const float>(block_.data(), frames));
        written_ += frames;
    }
}

uint32_t VirtualTickCounter::GetTickCount() {
    using std::chrono::milliseconds;
    int64_t ms = std::chrono::duration_cast<milliseconds>(output_.Elapsed()).count();
    // A caller that polls without sleeping reads 5, then 6, then 7, and each step renders the
    // sound up to that millisecond.
    if (read_ && ms == lastMs_) {
        ++ms;
        output_.AdvanceTo(milliseconds(ms));
    }
    read_ = true;
    lastMs_ = ms;
    return static_cast<uint32_t>(ms);
}

} // namespace ondrava::render
