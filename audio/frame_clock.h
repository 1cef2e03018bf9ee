// SPDX-License-Identifier: GPL-3.0-or-later
// The moment each frame a stream renders is heard: one line through the
// frames, moved toward the server's reports by at most a small slope, so that
// what the stream plays stays continuous in frames. A server whose graph
// skipped cycles (a held-up machine) reports the frames after it later by
// what it skipped, which no frame filled: followed at once, the commands taken
// after it would land that many frames early and cut a tone short. Followed
// at the slope, such a step is taken up over seconds, and a device clock that
// drifts from the steady clock (a few hundred parts per million at most) is
// followed all along.
#pragma once

#include <chrono>
#include <cstdint>

namespace ondrava {

class FrameClock {
  public:
    using Clock = std::chrono::steady_clock;
    // How far the line may move toward the reports, per second of frames.
    static constexpr double kSlope = 0.002;
    // A report this far off the line is taken as it is (the machine slept,
    // the graph stopped): no slope would reach it in any useful time.
    static constexpr std::chrono::milliseconds kJumpBeyond{500};

    explicit FrameClock(double rate) : rate_(rate) {}

    // When `frame` is heard, given the server's report that it is heard at
    // `reported`. `settle` takes the report as it is (the first report, or
    // the first after the stream stood still).
    Clock::time_point HeardAt(int64_t frame, Clock::time_point reported, bool settle) {
        if (anchored_ && !settle) {
            const auto along = Duration(frame - frame_);
            const auto predicted = time_ + along;
            const auto error = reported - predicted;
            if (error < kJumpBeyond && error > -kJumpBeyond) {
                const auto reach = std::chrono::duration_cast<Clock::duration>(
                    std::chrono::duration<double>(kSlope * Seconds(frame - frame_)));
                const auto step = error > reach ? reach : (error < -reach ? -reach : error);
                reported = predicted + step;
            }
        }
        anchored_ = true;
        frame_ = frame;
        time_ = reported;
        return reported;
    }

  private:
    double Seconds(int64_t frames) const {
        return static_cast<double>(frames < 0 ? -frames : frames) / rate_;
    }
    Clock::duration Duration(int64_t frames) const {
        return std::chrono::duration_cast<Clock::duration>(
            std::chrono::duration<double>(static_cast<double>(frames) / rate_));
    }

    double rate_;
    bool anchored_ = false;
    int64_t frame_ = 0;
    Clock::time_point time_{};
};

} // namespace ondrava
