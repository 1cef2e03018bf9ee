// SPDX-License-Identifier: GPL-3.0-or-later
// The host services at the end of the program: the tone generator never
// points at services that are gone.
#include "app/host_services.h"

#include "tone/bleeper.h"

#include <gtest/gtest.h>

namespace ondrava::testing {
namespace {

TEST(HostServices, AfterShutdownTheToneGeneratorCallsNothing) {
    HostServices& host = HostServices::Instance();
    Bleeper::InstallPlatform(host.BleeperPlatform());
    Bleeper::Initialize();
    host.Shutdown();

    const Bleeper::Platform left = host.BleeperPlatform();
    EXPECT_EQ(left.toneService, nullptr);
    EXPECT_EQ(left.ports, nullptr);
    // Late calls (an exit path after the shutdown) find no service and do nothing.
    Bleeper::NoSound();
    Bleeper::Bleep(1900, 0);
    Bleeper::ResetForTesting();
}

} // namespace
} // namespace ondrava::testing
