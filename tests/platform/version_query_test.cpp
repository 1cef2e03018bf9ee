// SPDX-License-Identifier: GPL-3.0-or-later
// The version query reports the 9x family only when the compatibility layer
// asks for a 9x system.
#include "platform/linux_version_query.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace ondrava::testing {
namespace {

// The layer list is split into words and compared without regard to case. A name counts only as a
// whole word: "RunAsAdmin Win98" matches on its second word, while "Win980" does not, although it
// starts with "Win98".
TEST(CompatLayer, NamesA9xSystemAmongItsLayers) {
    const struct {
        const char* layers;
        bool asks9x;
    } cases[] = {{"Win98", true},  {"WIN95", true},  {"winme", true},    {"RunAsAdmin Win98", true},
                 {"", false},      {"WinXP", false}, {"Win2000", false}, {"Win980", false},
                 {"NT4SP5", false}};
    for (const auto& c : cases)
        EXPECT_EQ(CompatLayerAsks9x(c.layers), c.asks9x) << c.layers;
}

TEST(LinuxVersionQuery, ReportsThePlatformIdAndChecksTheRecordSize) {
    LinuxVersionQuery query;
    OSVersionInfoA info{};
    info.dwOSVersionInfoSize = sizeof info;

    ::unsetenv("__COMPAT_LAYER");
    // The query was built before the variable was cleared and is used again after it is set, so
    // both answers depend on the environment being read at the time of the call.
    ASSERT_TRUE(query.GetVersionExA(info));
    EXPECT_EQ(info.dwPlatformId, VER_PLATFORM_WIN32_NT);

    ::setenv("__COMPAT_LAYER", "Win98", 1);
    ASSERT_TRUE(query.GetVersionExA(info));
    EXPECT_EQ(info.dwPlatformId, VER_PLATFORM_WIN32_WINDOWS);
    ::unsetenv("__COMPAT_LAYER");

    // The record starts zeroed, so a platform id still 0 shows that a refused call wrote nothing
    // there.
    OSVersionInfoA wrongSize{};
    wrongSize.dwOSVersionInfoSize = 100;
    EXPECT_FALSE(query.GetVersionExA(wrongSize));
    EXPECT_EQ(wrongSize.dwPlatformId, 0u);
}

} // namespace
} // namespace ondrava::testing
