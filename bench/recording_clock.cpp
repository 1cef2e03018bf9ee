// SPDX-License-Identifier: GPL-3.0-or-later
#include "recording_clock.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <limits>
#include <vector>

namespace ondrava::bench {

std::optional<RecordingClock> RecordingClock::FromWatchLog(const std::filesystem::path& log,
                                                           double rate) {
    std::ifstream in(log);
    std::vector<std::pair<int64_t, int64_t>> points;
    int64_t ns = 0, bytes = 0;
    while (in >> ns >> bytes)
        points.emplace_back(ns, bytes);
    if (points.size() < 10) return std::nullopt;
    // The recorder's first second may deliver a backlog at once; the steady
    // delivery after it shows the clock.
    const int64_t settled = points.front().first + 1'000'000'000;
    int64_t zero = std::numeric_limits<int64_t>::max();
    for (const auto& [wall, size] : points) {
        if (wall < settled) continue;
        const auto played =
            static_cast<int64_t>(std::llround(static_cast<double>(size / 2) / rate * 1e9));
        zero = std::min(zero, wall - played); // a sample arrives no earlier than it sounded
    }
    if (zero == std::numeric_limits<int64_t>::max()) return std::nullopt;
    return RecordingClock(zero, rate);
}

double RecordingClock::SampleAt(int64_t wallNs) const {
    return static_cast<double>(wallNs - zeroNs_) * 1e-9 * rate_;
}

int64_t RecordingClock::WallNsOf(double sample) const {
    return zeroNs_ + static_cast<int64_t>(std::llround(sample / rate_ * 1e9));
}

} // namespace ondrava::bench
