// SPDX-License-Identifier: GPL-3.0-or-later
// The frames' line through time: continuous in frames, drawn toward the
// server's reports by at most the slope, taken at once only when asked to
// settle or when a report is too far off for any slope.
#include "audio/frame_clock.h"

#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <string>

namespace ondrava::testing {
namespace {

using namespace std::chrono_literals;
using Clock = FrameClock::Clock;
using std::chrono::nanoseconds;

constexpr double kRate = 48000.0;

Clock::duration FramesOf(int64_t frames) {
    return std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(static_cast<double>(frames) / kRate));
}

struct LineCase {
    const char* what;
    int64_t frames;          // from the first report to the second
    nanoseconds reportedOff; // the second report, off the line through the first
    bool settle;
    nanoseconds expectedOff; // the answer, off that line
};

void PrintTo(const LineCase& c, std::ostream* os) {
    *os << c.what;
}

class FrameClockTest : public ::testing::TestWithParam<LineCase> {};

TEST_P(FrameClockTest, FollowsTheReportsAlongTheFramesAtMostAtTheSlope) {
    const LineCase& c = GetParam();
    const Clock::time_point first{5s};
    FrameClock clock(kRate);
    EXPECT_EQ(clock.HeardAt(1000, first, false), first); // the first report is taken as it is
    const auto line = first + FramesOf(c.frames);
    const auto heard = clock.HeardAt(1000 + c.frames, line + c.reportedOff, c.settle);
    EXPECT_NEAR(static_cast<double>((heard - line).count()),
                static_cast<double>(c.expectedOff.count()), 1000.0);
}

// The slope allows 2 ms a second of frames: 42.7 us over a quantum of 1024.
INSTANTIATE_TEST_SUITE_P(
    Reports, FrameClockTest,
    ::testing::Values(LineCase{"on the line", 1024, 0ns, false, 0ns},
                      // The graph skipped cycles: the report comes 85 ms late.
                      LineCase{"skipped cycles", 1024, 85ms, false, 42'667ns},
                      LineCase{"earlier report", 1024, -10ms, false, -42'667ns},
                      // A device 100 ppm fast over ten seconds: within the slope, followed.
                      LineCase{"device drift", 480000, 1ms, false, 1ms},
                      LineCase{"settled", 1024, 85ms, true, 85ms},
                      // The machine slept or the graph stood still for seconds.
                      LineCase{"far off", 1024, 2s, false, 2s},
                      LineCase{"far early", 1024, -600ms, false, -600ms}),
    [](const ::testing::TestParamInfo<LineCase>& info) {
        std::string name = info.param.what;
        for (char& ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return name;
    });

// A step the graph took is taken up over seconds, a slope's worth per
// request, and the line is continuous meanwhile.
TEST(FrameClock, TakesUpAStepOverSecondsWithoutAJump) {
    FrameClock clock(kRate);
    const Clock::time_point first{5s};
    clock.HeardAt(0, first, false);
    Clock::time_point before = first;
    int64_t frame = 0;
    for (int i = 0; i < 47 * 30; ++i) { // 30 s of 1024-frame requests
        frame += 1024;
        const auto heard = clock.HeardAt(frame, first + FramesOf(frame) + 40ms, false);
        const auto advance = heard - before;
        ASSERT_GE(advance, FramesOf(1024));
        ASSERT_LE(advance, FramesOf(1024) + 43us);
        before = heard;
    }
    // 40 ms at 2 ms a second: taken up within about 20 s of frames.
    EXPECT_EQ(before, first + FramesOf(frame) + 40ms);
}

} // namespace
} // namespace ondrava::testing
