// SPDX-License-Identifier: GPL-3.0-or-later
// Figures of a sweep whose sound server was stopped and started again: how soon
// the sound came back and whether the ticks kept their grid.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

namespace ondrava::bench {

struct RestartFigures {
    double resumeSeconds = 0.0; // from the server's restart to the first tone
    double phaseShiftMs = 0.0;  // tone starts after against before, modulo the interval
};

// Each recording comes with its watch log (see RecordingClock).
std::optional<RestartFigures> AnalyseRestart(const std::filesystem::path& beforeWav,
                                             const std::filesystem::path& beforeLog,
                                             const std::filesystem::path& afterWav,
                                             const std::filesystem::path& afterLog,
                                             int64_t restartedNs, double intervalMs);

} // namespace ondrava::bench
