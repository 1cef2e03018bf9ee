// SPDX-License-Identifier: GPL-3.0-or-later
// When the first frame handed to PipeWire in a cycle is heard, from the
// stream's time report: the delay counts in the graph's ticks (not the
// stream's rate), what the stream and its resampler hold counts in the
// stream's frames, both from the report's moment; never before the render.
#include "audio/graph_time.h"

#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <string>

namespace ondrava::testing {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using std::chrono::nanoseconds;

constexpr int64_t kReportNs = 5'000'000'000; // the cycle began 5 s after the clock's epoch

struct HeardCase {
    const char* what;
    GraphTime time;
    nanoseconds renderAfterReport; // the callback runs this long into the cycle
    nanoseconds expectedAfterReport;
};

void PrintTo(const HeardCase& c, std::ostream* os) {
    *os << c.what;
}

class FirstFrameHeardTest : public ::testing::TestWithParam<HeardCase> {};

TEST_P(FirstFrameHeardTest, CountsEachPartInItsOwnUnitFromTheReportsMoment) {
    const HeardCase& c = GetParam();
    const Clock::time_point report{nanoseconds(kReportNs)};
    const auto heard = FirstFrameHeard(c.time, 48000.0, report + c.renderAfterReport);
    ASSERT_TRUE(heard.has_value());
    // Within a microsecond: the reckoning rounds to the nanosecond once.
    EXPECT_NEAR(static_cast<double>((*heard - report).count()),
                static_cast<double>(c.expectedAfterReport.count()), 1000.0);
}

INSTANTIATE_TEST_SUITE_P(
    Reports, FirstFrameHeardTest,
    ::testing::Values(
        // A device a quantum of 1024 behind the edge of a 48000 Hz graph.
        HeardCase{"quantum delay", {kReportNs, 1, 48000, 1024, 0, 0}, 300us, 21'333'333ns},
        // The graph runs at 44100 Hz: its 1024 ticks are 23.2 ms, and the
        // resampler holds 48 of the stream's 48000 Hz frames, 1 ms more.
        HeardCase{"graph at 44100, resampler",
                  {kReportNs, 1, 44100, 1024, 0, 48},
                  300us,
                  23'219'955ns + 1ms},
        // Frames queued in the stream ahead of this buffer play first.
        HeardCase{"queued ahead",
                  {kReportNs, 1, 48000, 1024, 512, 0},
                  300us,
                  21'333'333ns + 10'666'667ns},
        // No delay (a null sink): heard as the cycle takes it.
        HeardCase{"no delay", {kReportNs, 1, 48000, 0, 0, 0}, 0ns, 0ns},
        // Seconds of delay in ticks do not overflow.
        HeardCase{"long delay", {kReportNs, 1, 48000, 96000, 0, 0}, 300us, 2s},
        // A negative delay (this stream is to be delayed against others) or
        // a report older than the render: not heard before it is rendered.
        HeardCase{"negative delay", {kReportNs, 1, 48000, -4800, 0, 0}, 300us, 300us},
        HeardCase{"stale report", {kReportNs, 1, 48000, 1024, 0, 0}, 50ms, 50ms}),
    [](const ::testing::TestParamInfo<HeardCase>& info) {
        std::string name = info.param.what;
        for (char& ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return name;
    });

TEST(FirstFrameHeard, NothingWithoutAReport) {
    const Clock::time_point now{nanoseconds(kReportNs)};
    const GraphTime noRate{kReportNs, 0, 0, 1024, 0, 0};
    const GraphTime noMoment{0, 1, 48000, 1024, 0, 0};
    const GraphTime complete{kReportNs, 1, 48000, 1024, 0, 0};
    EXPECT_FALSE(FirstFrameHeard(noRate, 48000.0, now).has_value());
    EXPECT_FALSE(FirstFrameHeard(noMoment, 48000.0, now).has_value());
    EXPECT_FALSE(FirstFrameHeard(complete, 0.0, now).has_value());
}

} // namespace
} // namespace ondrava::testing
