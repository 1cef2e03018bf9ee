// SPDX-License-Identifier: GPL-3.0-or-later
// Places samples of a recording on the wall clock. A watcher logged, while the
// recorder wrote its raw file, the wall time at which the file grew and its new
// size; the earliest arrival seen for the samples gives when they sounded.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

namespace ondrava::bench {

class RecordingClock {
  public:
    // Log lines "wall_ns bytes"; 16-bit mono samples at `rate`.
    static std::optional<RecordingClock> FromWatchLog(const std::filesystem::path& log,
                                                      double rate);

    double SampleAt(int64_t wallNs) const;
    int64_t WallNsOf(double sample) const;

  private:
    RecordingClock(int64_t zeroNs, double rate) : zeroNs_(zeroNs), rate_(rate) {}
    int64_t zeroNs_; // wall time of sample 0
    double rate_;
};

} // namespace ondrava::bench
