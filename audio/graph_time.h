// SPDX-License-Identifier: GPL-3.0-or-later
// When a frame handed to a PipeWire stream in its process callback is heard,
// from the stream's time report (the fields of PipeWire's struct pw_time it
// depends on, copied so that the reckoning stands apart from the server).
#pragma once

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <optional>

namespace ondrava {

struct GraphTime {
    // The monotonic clock's reading when the report was made: the start of
    // the graph's cycle, which the delay is counted from.
    int64_t nowNs = 0;
    // The graph's tick in seconds (usually 1/the graph's rate); 0/0 before
    // the first cycle.
    int32_t rateNum = 0;
    uint32_t rateDenom = 0;
    // From the edge of the graph to the device, in ticks: every filter on the
    // way and the device's own buffer. It may be negative.
    int64_t delay = 0;
    // In the stream's frames: what is queued in the stream ahead of the next
    // buffer (the pw_buffer sizes, which the stream sets to frames) and what
    // the resampler holds.
    uint64_t queued = 0;
    uint64_t buffered = 0;
};

// The moment the first frame of the buffer filled now is heard: the report's
// moment, the delay to the device, and what the stream holds ahead of it
// (PipeWire's own reckoning for a playback stream). Never before `now`: a
// frame is not heard before it is rendered. Nothing without a report.
inline std::optional<std::chrono::steady_clock::time_point>
FirstFrameHeard(const GraphTime& time, double streamRate,
                std::chrono::steady_clock::time_point now) {
    if (time.nowNs <= 0 || time.rateNum <= 0 || time.rateDenom == 0 || !(streamRate > 0.0))
        return std::nullopt;
    const double delaySeconds =
        static_cast<double>(time.delay) * time.rateNum / static_cast<double>(time.rateDenom);
    const double aheadSeconds = static_cast<double>(time.queued + time.buffered) / streamRate;
    const auto reported =
        std::chrono::steady_clock::time_point(std::chrono::nanoseconds(time.nowNs)) +
        std::chrono::nanoseconds(std::llround((delaySeconds + aheadSeconds) * 1e9));
    return std::max(reported, now);
}

} // namespace ondrava
