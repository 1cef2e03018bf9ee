// SPDX-License-Identifier: GPL-3.0-or-later
#include "restart_analysis.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "recording_clock.h"
#include "wavscan/tone_scan.h"
#include "wavscan/wav_file.h"

namespace ondrava::bench {

namespace {

// Wall times (ns) at which the recording's tones start.
std::optional<std::vector<int64_t>> ToneStarts(const std::filesystem::path& wav,
                                               const std::filesystem::path& log) {
    const auto audio = wavscan::read_wav(wav);
    const auto clock = RecordingClock::FromWatchLog(log, audio.sample_rate);
    // The clock needs at least ten log points, one of them a second or more past the first;
    // without it no start can be placed on the wall clock.
    if (!clock) return std::nullopt;
    wavscan::ScanOptions scan;
    scan.window_ms = 0.5;
    scan.min_ms = 5.0;
    std::vector<int64_t> starts;
    // Milliseconds into the file become a sample index, then wall time: at 48 kHz a start at 250
    // ms is sample 12000, 0.25 s after sample 0.
    for (const auto& tone : wavscan::scan_tones(audio, scan))
        starts.push_back(clock->WallNsOf(tone.start_ms * audio.sample_rate / 1000.0));
    return starts;
}

// Where in the interval the tones start, as the mean of unit vectors so that
// starts on both sides of a multiple of the interval average correctly.
double GridPhaseMs(const std::vector<int64_t>& starts, double intervalMs) {
    // With an interval of 200 ms, starts at 199 and 1 ms average to 0 this way; a plain mean would
    // say 100.
    double x = 0.0, y = 0.0;
    for (const int64_t ns : starts) {
        // Phase is counted on the wall clock, not from the recording's start, so recordings begun
        // at different moments can be compared.
        const double turns = std::fmod(static_cast<double>(ns) / 1e6, intervalMs) / intervalMs;
        x += std::cos(2.0 * std::numbers::pi * turns);
        y += std::sin(2.0 * std::numbers::pi * turns);
    }
    return std::atan2(y, x) / (2.0 * std::numbers::pi) * intervalMs;
}

} // namespace

std::optional<RestartFigures> AnalyseRestart(const std::filesystem::path& beforeWav,
                                             const std::filesystem::path& beforeLog,
                                             const std::filesystem::path& afterWav,
                                             const std::filesystem::path& afterLog,
                                             int64_t restartedNs, double intervalMs) {
    const auto before = ToneStarts(beforeWav, beforeLog);
    const auto after = ToneStarts(afterWav, afterLog);
    if (!before || !after || before->empty() || after->empty()) return std::nullopt;
    RestartFigures figures;
    figures.resumeSeconds = static_cast<double>(after->front() - restartedNs) / 1e9;
    const double shift = GridPhaseMs(*after, intervalMs) - GridPhaseMs(*before, intervalMs);
    // Each phase lies within half an interval of zero, so the difference can reach a whole one. At
    // 200 ms, 95 before and -95 after give -190, which wraps to +10.
    figures.phaseShiftMs = std::remainder(shift, intervalMs);
    return figures;
}

} // namespace ondrava::bench
