// SPDX-License-Identifier: GPL-3.0-or-later
// The tone generator and the speaker-port back-end, driven through recording
// fakes of the host: every port write, tone request, clock reading and event
// pump goes into one ordered log, so tests can check sequences exactly.
#include "tone/bleeper.h"

#include "platform/event_pump.h"
#include "platform/exceptions.h"
#include "platform/port_output.h"
#include "platform/tick_counter.h"
#include "platform/tone_service.h"
#include "platform/version_query.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <deque>
#include <string>
#include <vector>

namespace ondrava::testing {
namespace {

using Log = std::vector<std::string>;

// Pads to two upper-case digits, so 11 becomes "0B". The callers pass at most 16 bits, which is
// four digits and well within the buffer.
std::string Hex(unsigned v) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%02X", v);
    return buf;
}

// One object plays all five services so that their calls land in a single log in the order they
// happen. Version queries are answered but not logged.
struct RecordingHost : ToneService, VersionQuery, TickCounter, PortOutput, EventPump {
    Log log;
    uint32_t platformId = VER_PLATFORM_WIN32_NT;
    bool answerVersion = true;
    std::deque<uint32_t> scriptedTicks; // read first, then the clock runs on
    uint32_t clock = 1000;
    // Time passes only when the clock is read, by this much per reading, so waits finish without
    // real delay and their number of readings can be worked out.
    uint32_t step = 1;

    bool Beep(uint32_t f, uint32_t d) override {
        log.push_back("beep " + std::to_string(f) + " " + std::to_string(d));
        return true;
    }
    bool GetVersionExA(OSVersionInfoA& info) override {
        // A failed query leaves the caller's record as it was.
        if (!answerVersion) return false;
        EXPECT_EQ(info.dwOSVersionInfoSize, 148u);
        info.dwPlatformId = platformId;
        return true;
    }
    uint32_t GetTickCount() override {
        log.push_back("tick");
        if (!scriptedTicks.empty()) {
            const uint32_t t = scriptedTicks.front();
            scriptedTicks.pop_front();
            return t;
        }
        // The clock moves before it answers: with a step of 1 the first reading is 1001. Scripted
        // readings do not move it.
        clock += step;
        return clock;
    }
    void OutPort(uint16_t port, uint8_t value) override {
        log.push_back("out " + Hex(port) + " " + Hex(value));
    }
    void ProcessMessages() override { log.push_back("pump"); }

    Log PortWrites() const {
        Log writes;
        for (const auto& e : log)
            if (e.rfind("out ", 0) == 0) writes.push_back(e);
        return writes;
    }
    // Counts entries equal to the whole text, so "out" alone would find nothing.
    size_t Count(const std::string& what) const {
        size_t n = 0;
        for (const auto& e : log)
            n += e == what;
        return n;
    }
};

class BleeperTest : public ::testing::Test {
  protected:
    RecordingHost host;

    // The platform id has to be set and the host installed before Initialize, which asks for the
    // version. The log is cleared last, so that tests see only what they cause themselves.
    void StartAs(uint32_t platformId) {
        host.platformId = platformId;
        Bleeper::ResetForTesting();
        Bleeper::InstallPlatform({&host, &host, &host, &host, &host});
        Bleeper::Initialize();
        host.log.clear();
    }
    // Bleeper's state is static and outlives the fixture, while the host is a member of it; the
    // pointers are dropped before the host goes.
    void TearDown() override {
        Bleeper::InstallPlatform({});
        Bleeper::ResetForTesting();
    }
};

// ---- platform detection ----

TEST_F(BleeperTest, FamilyFollowsThePlatformIdOnlyForTheNtId) {
    struct Case {
        uint32_t id;
        bool answers;
        bool nt;
    } cases[] = {
        {2, true, true}, {1, true, false}, {0, true, false}, {3, true, false}, {2, false, false}};
    for (const auto& c : cases) {
        // Without the reset an NT answer from an earlier round could stand in for this one. In the
        // last case the id is 2 but the query fails, and the family is then not NT.
        Bleeper::ResetForTesting();
        EXPECT_FALSE(Bleeper::IsNT()) << "before start-up";
        host.platformId = c.id;
        host.answerVersion = c.answers;
        Bleeper::InstallPlatform({&host, &host, &host, &host, &host});
        Bleeper::Initialize();
        EXPECT_EQ(Bleeper::IsNT(), c.nt) << "platform id " << c.id << " answers " << c.answers;
    }
}

// ---- limits, in the order they are tested ----

struct LimitCase {
    uint32_t platformId;
    unsigned freq;
    int msecs;
    const char* error; // nullptr: accepted
};

class BleepLimits : public BleeperTest, public ::testing::WithParamInterface<LimitCase> {};

TEST_P(BleepLimits, AcceptsOrRefusesWithTheExactMessage) {
    const LimitCase c = GetParam();
    StartAs(c.platformId);
    // A 100 ms tone is over at the first reading after the start.
    host.step = 1000; // keep waits short
    if (c.error) {
        try {
            Bleeper::Bleep(static_cast<Bleeper::Frequency>(c.freq), c.msecs);
            FAIL() << "accepted " << c.freq << " Hz, " << c.msecs << " ms";
        } catch (const ERangeError& e) {
            EXPECT_EQ(e.Message(), c.error);
            // An ERangeError is an integer error of the external family.
            EXPECT_NE(dynamic_cast<const EIntError*>(&e), nullptr);
            EXPECT_NE(dynamic_cast<const EExternal*>(&e), nullptr);
        }
        // The log also holds clock readings, so an empty one shows that the limits are checked
        // before the host is used at all.
        EXPECT_TRUE(host.log.empty()) << "a refused request sounds nothing";
    } else {
        EXPECT_NO_THROW(Bleeper::Bleep(static_cast<Bleeper::Frequency>(c.freq), c.msecs));
        EXPECT_FALSE(host.log.empty());
    }
}

constexpr uint32_t NT = VER_PLATFORM_WIN32_NT;
constexpr uint32_t W9X = VER_PLATFORM_WIN32_WINDOWS;

// The cases lie on both sides of each limit: 20000 at the top for both families, 37 at the bottom
// for NT and 20 for 9x, and -1 as the lowest duration. Where both values are wrong, as with 30000
// Hz and -2 ms, the message is about the duration. The smallest int is written as a subtraction
// because 2147483648 does not fit an int.
INSTANTIATE_TEST_SUITE_P(
    BothFamilies, BleepLimits,
    ::testing::Values(LimitCase{NT, 1900, 100, nullptr}, LimitCase{W9X, 1900, 100, nullptr},
                      LimitCase{NT, 15000, -1, nullptr}, LimitCase{W9X, 20000, 0, nullptr},
                      LimitCase{NT, 20000, 100, nullptr}, LimitCase{NT, 37, 5, nullptr},
                      LimitCase{NT, 20001, 100, "Bleeper: Freq > 20000"},
                      LimitCase{W9X, 65535, 100, "Bleeper: Freq > 20000"},
                      LimitCase{NT, 36, 100, "Bleeper: Freq < 37"},
                      LimitCase{NT, 20, 100, "Bleeper: Freq < 37"},
                      LimitCase{W9X, 36, 100, nullptr}, LimitCase{W9X, 20, 100, nullptr},
                      LimitCase{W9X, 19, 100, "Bleeper: Freq < 20"},
                      LimitCase{W9X, 0, 100, "Bleeper: Freq < 20"},
                      // The duration is tested first.
                      LimitCase{NT, 0, -2, "Bleeper: MSecs < -1"},
                      LimitCase{W9X, 30000, -2, "Bleeper: MSecs < -1"},
                      LimitCase{NT, 1900, -2147483647 - 1, "Bleeper: MSecs < -1"}));

// ---- the NT family's tone service ----

TEST_F(BleeperTest, NtPassesTheDurationBitForBitAndSilencesWithBeepOneZero) {
    // The duration is handed over as unsigned, so -1 arrives as 4294967295. Comparing the whole
    // log also shows that this family neither writes a port nor reads the clock.
    StartAs(NT);
    Bleeper::Bleep(1900, 100);
    Bleeper::Bleep(15010, -1);
    Bleeper::Bleep(1900, 0);
    Bleeper::NoSound();
    Bleeper::NoSound(); // nothing sounding: still called
    EXPECT_EQ(host.log, (Log{"beep 1900 100", "beep 15010 4294967295", "beep 1900 0", "beep 1 0",
                             "beep 1 0"}));
}

// ---- the speaker-port back-end ----

struct DivisorCase {
    unsigned freq;
    const char* low;
    const char* high;
};

class SpeakerDivisor : public BleeperTest, public ::testing::WithParamInterface<DivisorCase> {};

// Both halves of the count go to port 42, so their order alone tells which is which: low byte
// first, then high. The clock readings between them and the final write are filtered out.
TEST_P(SpeakerDivisor, WritesGateCommandThenCountLowHighThenGateOff) {
    StartAs(W9X);
    host.step = 200;
    const DivisorCase c = GetParam();
    Bleeper::Bleep(static_cast<Bleeper::Frequency>(c.freq), 100);
    EXPECT_EQ(host.PortWrites(), (Log{"out 61 03", "out 43 B6", std::string("out 42 ") + c.low,
                                      std::string("out 42 ") + c.high, "out 61 00"}));
}

// The count is 1193181 divided by the frequency, cut off and not rounded: 1900 Hz gives 627.99, so
// 627, which is 0273 in hex and goes out as 73, 02. The step from 60 to 59 lies between 19886 and
// 19887 Hz, and 15000 and 15010 Hz share the count 79 and so the same pitch.
INSTANTIATE_TEST_SUITE_P(
    WorkedValues, SpeakerDivisor,
    ::testing::Values(DivisorCase{20, "0B", "E9"}, DivisorCase{1900, "73", "02"},
                      DivisorCase{15000, "4F", "00"}, DivisorCase{15010, "4F", "00"},
                      DivisorCase{17500, "44", "00"}, DivisorCase{19886, "3C", "00"},
                      DivisorCase{19887, "3B", "00"}, DivisorCase{20000, "3B", "00"}));

TEST_F(BleeperTest, SpeakerBeepWaitsWithoutPumpingForAShortTone) {
    StartAs(W9X);
    host.step = 10;
    Bleeper::SpeakerBeep(20, 100);
    const Log& log = host.log;
    // Stops the test here if the log is too short, since the ranges below would otherwise run past
    // its end.
    ASSERT_GE(log.size(), 6u);
    // Four writes with nothing between them, then the wait, then the gate off.
    EXPECT_EQ(Log(log.begin(), log.begin() + 4),
              (Log{"out 61 03", "out 43 B6", "out 42 0B", "out 42 E9"}));
    EXPECT_EQ(log.back(), "out 61 00");
    EXPECT_EQ(host.Count("pump"), 0u);
    EXPECT_EQ(host.Count("tick"), 11u); // start, then 10 readings of 10 ms
}

// The count is a division by the frequency, so zero has to be caught first. Called directly, the
// routine returns quietly where Bleep would raise an ERangeError. Both the timed and the
// left-sounding form are tried.
TEST_F(BleeperTest, SpeakerBeepRefusesFrequencyZeroWithoutTouchingTheSpeaker) {
    StartAs(W9X);
    Bleeper::SpeakerBeep(0, 100);
    Bleeper::SpeakerBeep(0, -1);
    EXPECT_TRUE(host.log.empty());
}

TEST_F(BleeperTest, LeftSoundingToneReturnsAtOnceAndNoSoundSilencesIt) {
    StartAs(W9X);
    Bleeper::Bleep(1900, -1);
    // With -1 there is no clock reading and no gate-off write; the tone goes on until something
    // else silences it.
    EXPECT_EQ(host.log, (Log{"out 61 03", "out 43 B6", "out 42 73", "out 42 02"}));
    host.log.clear();
    EXPECT_THROW(Bleeper::Bleep(1900, -2), ERangeError);
    EXPECT_TRUE(host.log.empty()) << "a refused request leaves the tone sounding";
    Bleeper::NoSound();
    // The second call writes again, because NoSound does not depend on whether a tone is sounding.
    Bleeper::NoSound();
    EXPECT_EQ(host.log, (Log{"out 61 00", "out 61 00"}));
}

// The wait takes its start time, then reads the clock once more before it compares, so even 0 ms
// costs two readings. The gate is still switched off afterwards.
TEST_F(BleeperTest, ZeroLengthToneReadsTheClockTwice) {
    StartAs(W9X);
    Bleeper::Bleep(1900, 0);
    EXPECT_EQ(host.log, (Log{"out 61 03", "out 43 B6", "out 42 73", "out 42 02", "tick", "tick",
                             "out 61 00"}));
}

// ---- the wait ----

TEST_F(BleeperTest, WaitOfAThousandMsNeverPumps) {
    StartAs(W9X);
    // The start and four readings 250 ms apart: the wait ends when the elapsed time equals the
    // request, and 1000 itself still counts as short.
    host.step = 250;
    Bleeper::WaitMs(1000);
    EXPECT_EQ(host.log, (Log{"tick", "tick", "tick", "tick", "tick"}));
}

TEST_F(BleeperTest, WaitAboveAThousandMsPumpsBeforeEveryReading) {
    StartAs(W9X);
    // After the start the readings show 500, 1000 and 1500 ms; 1000 falls short of 1001, so a
    // third round is needed.
    host.step = 500;
    Bleeper::WaitMs(1001);
    EXPECT_EQ(host.log, (Log{"tick", "pump", "tick", "pump", "tick", "pump", "tick"}));
}

TEST_F(BleeperTest, WaitSurvivesAWrapOfTheTickCounter) {
    StartAs(W9X);
    // 16 below the wrap, then 16 after it: 32 ms have gone.
    host.scriptedTicks = {4294967280u, 4294967290u, 16u};
    // Elapsed time is an unsigned difference, so 16 less 4294967280 wraps to 32. Comparing against
    // an end time instead would go wrong: the start plus 32 wraps to 16, and the second reading,
    // only 10 ms in, would already look late.
    Bleeper::WaitMs(32);
    EXPECT_EQ(host.Count("tick"), 3u);

    host.log.clear();
    // Here the readings after the start give 32 and 33 ms, so the wait must go past the wrap to
    // the last one.
    host.scriptedTicks = {4294967280u, 16u, 17u};
    Bleeper::WaitMs(33);
    EXPECT_EQ(host.Count("tick"), 3u) << "32 ms is not yet 33";
}

TEST_F(BleeperTest, OnlyTheClockEndsTheWaitEvenWhenAHandlerSilencesTheSpeaker) {
    // A handler run by the pump may call NoSound; the wait still runs out.
    struct SilencingPump : EventPump {
        int calls = 0;
        void ProcessMessages() override {
            if (calls++ == 0) Bleeper::NoSound();
        }
    } pump;
    StartAs(W9X);
    host.step = 400;
    // Comes after StartAs, which installs the host as its own pump. Only the last slot changes;
    // clock and ports still go to the host's log.
    Bleeper::InstallPlatform({&host, &host, &host, &host, &pump});
    Bleeper::SpeakerBeep(1900, 2000);
    // 2000 ms at 400 ms a reading takes five rounds with one pump each. The handler silences the
    // speaker in the first, and the other four still run. Of the two gate-off writes, one is the
    // handler's and one ends the beep.
    EXPECT_EQ(pump.calls, 5);
    EXPECT_EQ(host.PortWrites(),
              (Log{"out 61 03", "out 43 B6", "out 42 73", "out 42 02", "out 61 00", "out 61 00"}));
}

} // namespace
} // namespace ondrava::testing
