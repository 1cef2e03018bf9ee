// SPDX-License-Identifier: GPL-3.0-or-later
#include "audio/pit_channel2.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/port_output.h"

namespace ondrava::testing {
namespace {

// Feeds ordered port writes to a model of PIT channel 2 and checks the speaker state that results.
// Each table row becomes one parameterized test, which replays its writes on a new Pit8254Channel2
// and then reads Tone() once. The order of writes matters, because a command byte selects how the
// following count bytes are taken and a two-byte count arrives low byte first. Rows differ in gate
// bits, access mode, counting mode or interruptions between the two bytes.
struct PortWrite {
    uint16_t port;
    uint8_t value;
};

constexpr uint16_t kGate = kSpeakerGatePort;
constexpr uint16_t kCmd = kPitCommandPort;
constexpr uint16_t kCount = kPitChannel2Port;

struct PitCase {
    std::string name;
    std::vector<PortWrite> writes;
    // True only in rows where both low gate bits are set, a full count is loaded and the mode is
    // periodic: 0x01 or 0x02 alone at the gate stays silent.
    bool sounding;
    // Checked in silent rows too: closing the gate or choosing a silent mode must not lose the
    // pitch.
    double hz; // of the loaded count, 0 when none is loaded
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in PitCase's namespace;
// otherwise failures dump the struct's raw bytes.
void PrintTo(const PitCase& c, std::ostream* os) {
    *os << c.name;
}

class PitSequences : public ::testing::TestWithParam<PitCase> {};

TEST_P(PitSequences, GiveTheSpeakerState) {
    // A new object per row, so no gate, count or half-written byte carries over.
    Pit8254Channel2 pit;
    for (const auto& w : GetParam().writes)
        pit.Write(w.port, w.value);
    // Read only after the last write, so a row sees just the final state; intermediate states need
    // rows of their own, such as HalfACountIsNoCount.
    const SpeakerTone tone = pit.Tone();
    EXPECT_EQ(tone.sounding, GetParam().sounding);
    // The tolerance covers floating-point rounding only; a count of 628 instead of 627 would be
    // about 3 Hz off.
    EXPECT_NEAR(tone.frequencyHz, GetParam().hz, 1e-9);
}

// Bytes 0x73 then 0x02 give 0x0273 = 2 * 256 + 115 = 627.
const double k627 = 1193181.0 / 627; // 1903.0 Hz
const double k79 = 1193181.0 / 79;   // 15103.56 Hz

// Command bits, from the top: two for channel, two for access, three for mode, one for BCD. 0xB6
// is 10 11 011 0: channel 2, low then high byte, mode 3, binary. With 0xA6 the single byte 0x02 is
// the high one, giving 512; with 0xB7 the digits 0x1000 read as decimal 1000. Row names become
// test names, so they must be unique and alphanumeric.
INSTANTIATE_TEST_SUITE_P(
    Table, PitSequences,
    ::testing::Values(
        PitCase{"GateThenModeThreeCount",
                {{kGate, 0x03}, {kCmd, 0xB6}, {kCount, 0x73}, {kCount, 0x02}},
                true,
                k627},
        PitCase{"CountThenGate",
                {{kCmd, 0xB6}, {kCount, 0x73}, {kCount, 0x02}, {kGate, 0x03}},
                true,
                k627},
        PitCase{"NewCountWhileSounding",
                {{kGate, 0x03},
                 {kCmd, 0xB6},
                 {kCount, 0x73},
                 {kCount, 0x02},
                 {kCount, 0x4F},
                 {kCount, 0x00}},
                true,
                k79},
        PitCase{"LowByteAloneKeepsTheOldPitch",
                {{kGate, 0x03}, {kCmd, 0xB6}, {kCount, 0x73}, {kCount, 0x02}, {kCount, 0x4F}},
                true,
                k627},
        PitCase{"CommandWhileSoundingKeepsTheOldPitch",
                {{kGate, 0x03}, {kCmd, 0xB6}, {kCount, 0x73}, {kCount, 0x02}, {kCmd, 0xB6}},
                true,
                k627},
        PitCase{"GateOff",
                {{kGate, 0x03}, {kCmd, 0xB6}, {kCount, 0x73}, {kCount, 0x02}, {kGate, 0x00}},
                false,
                k627},
        PitCase{"TimerGateOnly",
                {{kCmd, 0xB6}, {kCount, 0x73}, {kCount, 0x02}, {kGate, 0x01}},
                false,
                k627},
        PitCase{"SpeakerDataOnly",
                {{kCmd, 0xB6}, {kCount, 0x73}, {kCount, 0x02}, {kGate, 0x02}},
                false,
                k627},
        PitCase{"OtherGateBitsDoNotMatter",
                {{kCmd, 0xB6}, {kCount, 0x73}, {kCount, 0x02}, {kGate, 0xFF}},
                true,
                k627},
        PitCase{"NoCountYet", {{kGate, 0x03}, {kCmd, 0xB6}}, false, 0.0},
        PitCase{"HalfACountIsNoCount", {{kGate, 0x03}, {kCmd, 0xB6}, {kCount, 0x73}}, false, 0.0},
        PitCase{"CountZeroIs65536",
                {{kGate, 0x03}, {kCmd, 0xB6}, {kCount, 0x00}, {kCount, 0x00}},
                true,
                1193181.0 / 65536},
        PitCase{"CommandResetsTheFlipFlop",
                {{kGate, 0x03},
                 {kCmd, 0xB6},
                 {kCount, 0x73},
                 {kCmd, 0xB6},
                 {kCount, 0x4F},
                 {kCount, 0x00}},
                true,
                k79},
        PitCase{"OtherChannelsLeaveTheFlipFlop",
                {{kGate, 0x03},
                 {kCmd, 0xB6},
                 {kCount, 0x73},
                 {kCmd, 0x36},
                 {kCmd, 0x76},
                 {kCount, 0x02}},
                true,
                k627},
        PitCase{"LatchCommandLeavesTheFlipFlop",
                {{kGate, 0x03}, {kCmd, 0xB6}, {kCount, 0x73}, {kCmd, 0x80}, {kCount, 0x02}},
                true,
                k627},
        PitCase{"LowByteOnlyAccess", {{kGate, 0x03}, {kCmd, 0x96}, {kCount, 0x4F}}, true, k79},
        PitCase{"HighByteOnlyAccess",
                {{kGate, 0x03}, {kCmd, 0xA6}, {kCount, 0x02}},
                true,
                1193181.0 / 512},
        PitCase{"RateGeneratorSounds",
                {{kGate, 0x03}, {kCmd, 0xB4}, {kCount, 0x73}, {kCount, 0x02}},
                true,
                k627},
        PitCase{"ModeSevenIsModeThree",
                {{kGate, 0x03}, {kCmd, 0xBE}, {kCount, 0x73}, {kCount, 0x02}},
                true,
                k627},
        PitCase{"OneShotModeIsSilent",
                {{kGate, 0x03}, {kCmd, 0xB0}, {kCount, 0x73}, {kCount, 0x02}},
                false,
                k627},
        PitCase{"BcdCount",
                {{kGate, 0x03}, {kCmd, 0xB7}, {kCount, 0x00}, {kCount, 0x10}},
                true,
                1193181.0 / 1000},
        PitCase{"OtherPortsIgnored",
                {{kGate, 0x03}, {kCmd, 0xB6}, {kCount, 0x73}, {0x40, 0x11}, {kCount, 0x02}},
                true,
                k627}),
    [](const ::testing::TestParamInfo<PitCase>& info) { return info.param.name; });

} // namespace
} // namespace ondrava::testing
