// SPDX-License-Identifier: GPL-3.0-or-later
// The readouts at every position of the band, against values worked out here
// independently: the gauge in integers, the monitor in double precision (which
// gives the same result as extended precision across the band).
#include "app/readouts.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>

namespace ondrava::testing {
namespace {

int32_t ExpectedGauge(int32_t p) {
    const int32_t whole = p / 100, rest = p % 100;
    if (rest > 50) return whole + 1;
    if (rest < 50) return whole;
    return whole % 2 == 0 ? whole : whole + 1;
}

int64_t ExpectedMonitor(int32_t p) {
    const double first = static_cast<double>(p) * 0.3189;
    const double product = first * 10.0;
    const double lower = std::floor(product);
    const double diff = product - lower;
    if (diff > 0.5) return static_cast<int64_t>(lower) + 1;
    if (diff < 0.5) return static_cast<int64_t>(lower);
    const auto even = static_cast<int64_t>(lower);
    return even % 2 == 0 ? even : even + 1;
}

TEST(Readouts, WorkedValues) {
    const struct {
        int32_t p;
        int64_t monitor;
        int32_t gauge;
    } cases[] = {{15000, 47835, 150}, {15010, 47867, 150}, {15050, 47994, 150}, {15150, 48313, 152},
                 {15250, 48632, 152}, {15500, 49430, 155}, {16500, 52618, 165}, {17500, 55808, 175},
                 {18500, 58997, 185}, {19500, 62186, 195}, {19950, 63621, 200}, {19990, 63748, 200},
                 {20000, 63780, 200}};
    for (const auto& c : cases) {
        EXPECT_EQ(MonitorValue(c.p), c.monitor) << c.p;
        EXPECT_EQ(GaugeValue(c.p), c.gauge) << c.p;
    }
}

TEST(Readouts, EveryPositionOfTheBand) {
    for (int32_t p = 15000; p <= 20000; ++p) {
        ASSERT_EQ(MonitorValue(p), ExpectedMonitor(p)) << p;
        ASSERT_EQ(GaugeValue(p), ExpectedGauge(p)) << p;
    }
}

TEST(Readouts, IgnoreTheCallersRoundingMode) {
    std::fesetround(FE_UPWARD);
    EXPECT_EQ(MonitorValue(16500), 52618);
    EXPECT_EQ(GaugeValue(15050), 150);
    std::fesetround(FE_TONEAREST);
}

} // namespace
} // namespace ondrava::testing
