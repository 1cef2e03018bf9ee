// SPDX-License-Identifier: GPL-3.0-or-later
#include "audio/report_moment.h"

#include <gtest/gtest.h>

namespace ondrava::testing {
namespace {

using namespace std::chrono_literals;
using Steady = std::chrono::steady_clock;
using System = std::chrono::system_clock;

struct DatingCase {
    const char* what;
    std::chrono::milliseconds arrivedAfterAsking;
    std::optional<std::chrono::milliseconds> serverAnsweredAfterAsking; // none: clocks not shared
    std::chrono::milliseconds datedAfterAsking;
};

class ReportMomentTest : public ::testing::TestWithParam<DatingCase> {};

// A report is dated no earlier than the reads it counts: dated by the asking,
// a late answer made the server seem to read ahead of its pace, and the
// speaker's tones then stopped joining for the rest of the sweep.
TEST_P(ReportMomentTest, DatesAReportByWhenTheServerAnswered) {
    const DatingCase& c = GetParam();
    const Steady::time_point asked = Steady::time_point{} + 1000s;
    const System::time_point systemAsked = System::time_point{} + 1700000000s;
    std::optional<System::time_point> serverTime;
    if (c.serverAnsweredAfterAsking) serverTime = systemAsked + *c.serverAnsweredAfterAsking;
    EXPECT_EQ(ReportMoment(asked, asked + c.arrivedAfterAsking, serverTime,
                           systemAsked + c.arrivedAfterAsking),
              asked + c.datedAfterAsking)
        << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Answers, ReportMomentTest,
    ::testing::Values(
        DatingCase{"the server answered 12 ms late, the answer came 3 ms later", 15ms, 12ms, 12ms},
        DatingCase{"the server answered at once", 2ms, 0ms, 0ms},
        DatingCase{"clocks not shared: the answer's arrival", 15ms, std::nullopt, 15ms},
        DatingCase{"server time after the arrival: a clock set meanwhile", 15ms, 40ms, 15ms},
        DatingCase{"server time before the asking: a clock set back", 15ms, -30ms, 15ms}));

} // namespace
} // namespace ondrava::testing
