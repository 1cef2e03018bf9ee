// SPDX-License-Identifier: GPL-3.0-or-later
#include "audio/pit_speaker_ports.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <numbers>
#include <thread>

#include "signal_analysis.h"
#include "test_outputs.h"

namespace ondrava::testing {
namespace {

constexpr double kRate = 48000;

// The ports on an output whose synth the test renders itself; on a clock
// the test moves, for SpeakerPortsOnAClock.
template <class Output> class PortsOn : public ::testing::Test {
  protected:
    void Write(std::initializer_list<std::pair<uint16_t, uint8_t>> writes) {
        for (const auto& [port, value] : writes)
            ports_.OutPort(port, value);
    }

    Output output_;
    PitSpeakerPorts ports_{output_};
};
using SpeakerPorts = PortsOn<testing::ManualOutput>;
using SpeakerPortsOnAClock = PortsOn<testing::SteppedOutput>;

TEST_F(SpeakerPorts, CountAndGateSoundTheSquare) {
    Write({{0x61, 0x03}, {0x43, 0xB6}, {0x42, 0x73}, {0x42, 0x02}});
    const auto out = output_.Render(48000);
    const double hz = 1193181.0 / 627;
    EXPECT_NEAR(testing::FitTone(out, 480, out.size(), kRate, hz).hz, hz, 0.01);
    EXPECT_NEAR(testing::AmplitudeAt(out, 480, 16384, kRate, 3 * hz), 0.5 / 3, 0.005);
}

TEST_F(SpeakerPorts, NewCountChangesPitchAtOnceKeepingPhase) {
    Write({{0x61, 0x03}, {0x43, 0xB6}, {0x42, 0x4F}, {0x42, 0x00}});
    auto out = output_.Render(4800);
    const size_t change = out.size();
    Write({{0x42, 0x50}, {0x42, 0x00}});
    const auto after = output_.Render(4800);
    out.insert(out.end(), after.begin(), after.end());

    const double first = 1193181.0 / 79, second = 1193181.0 / 80;
    EXPECT_NEAR(testing::FitTone(out, change, out.size(), kRate, second).hz, second, 0.05);
    const double before = testing::PhaseAt(out, change - 960, change, kRate, first, double(change));
    const double later = testing::PhaseAt(out, change, change + 960, kRate, second, double(change));
    EXPECT_NEAR(std::remainder(later - before, 2 * std::numbers::pi), 0.0, 1e-3);
}

TEST_F(SpeakerPorts, GateOffSilencesWithinTwoMilliseconds) {
    Write({{0x43, 0xB6}, {0x42, 0x73}, {0x42, 0x02}, {0x61, 0x03}});
    output_.Render(4800);
    Write({{0x61, 0x00}});
    const auto out = output_.Render(480);
    EXPECT_NE(out[0], 0.0f); // a short fade, not a click
    for (size_t n = 96; n < out.size(); ++n)
        ASSERT_EQ(out[n], 0.0f) << n;
    EXPECT_TRUE(output_.Synth().IsIdle());
}

// The sweep closes the gate at the end of one tick's wait and opens it again at
// the next tick: a tone programmed before the closed one was rendered to its end
// joins it, with no gap and the phase kept.
TEST_F(SpeakerPorts, GateReopenedBeforeTheEndJoinsWithoutAGap) {
    Write({{0x61, 0x03}, {0x43, 0xB6}, {0x42, 0x4F}, {0x42, 0x00}});
    auto out = output_.Render(2400);
    Write({{0x61, 0x00}});
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    Write({{0x61, 0x03}, {0x43, 0xB6}, {0x42, 0x4E}, {0x42, 0x00}});
    const auto after = output_.Render(480000 / 100);
    out.insert(out.end(), after.begin(), after.end());

    const double first = 1193181.0 / 79, second = 1193181.0 / 78;
    for (size_t n = 480; n < out.size(); n += 3)
        ASSERT_GT(std::max(testing::EnvelopeAt(out, n, kRate, first),
                           testing::EnvelopeAt(out, n, kRate, second)),
                  0.45)
            << n;
    EXPECT_NEAR(testing::FitTone(out, out.size() - 2400, out.size(), kRate, second).hz, second,
                0.5);
}

// The sweep loads a new count while the gate is open. The stream renders
// ahead of the clock, so the pitch changes at a sample later than the moment
// of the write: the tone must still last as long as its gate was open, not
// be cut short by that much (the next gate, opened right after this one
// closes, would find nothing left to join).
TEST_F(SpeakerPortsOnAClock, NewCountWhileSoundingKeepsTheGatesLength) {
    Write({{0x61, 0x03}, {0x43, 0xB6}, {0x42, 0x4F}, {0x42, 0x00}});
    auto out = output_.Render(1440); // 30 ms ahead of the clock
    output_.Advance(std::chrono::milliseconds(10));
    Write({{0x43, 0xB6}, {0x42, 0x4E}, {0x42, 0x00}});
    output_.Advance(std::chrono::milliseconds(90));
    Write({{0x61, 0x00}}); // open for 100 ms
    const auto after = output_.Render(9600);
    out.insert(out.end(), after.begin(), after.end());

    const double second = 1193181.0 / 78;
    EXPECT_NEAR(testing::FitTone(out, 2400, 4320, kRate, second).hz, second, 0.5);
    const double end = testing::FallingCrossing(out, 1440, kRate, second, 0.25);
    EXPECT_NEAR(end, 4800, 72) << "the tone lasted " << end / 48 << " ms of the gate's 100";
}

// The sweep closes the gate and opens it again 1 ms later, tick after tick,
// and the stream takes each tone 2 ms after the gate opened (more on a loaded
// machine). The stream keeps its tones 45 ms behind the clock and renders
// 30 ms ahead of it, so a join has 15 ms of slack: the tones must stay on the
// clock, or each hand-off eats into the slack until a gate finds the tone
// before already ended (a gap), and the sound ends early.
TEST_F(SpeakerPortsOnAClock, JoinedTonesKeepToTheClockHoweverLongTheHandOffTakes) {
    output_.handOff = std::chrono::milliseconds(2);
    const auto start = output_.Now();
    constexpr size_t kLead = 2160, kAhead = 1440;
    auto out = output_.Render(kLead); // the silence a tone from silence starts behind
    const auto advance = [&](int ms) {
        for (int i = 0; i < ms; ++i) {
            output_.Advance(std::chrono::milliseconds(1));
            const auto due = static_cast<size_t>(
                std::chrono::duration<double>(output_.Now() - start).count() * kRate + kAhead);
            if (due <= out.size()) continue;
            const auto more = output_.Render(due - out.size());
            out.insert(out.end(), more.begin(), more.end());
        }
    };
    Write({{0x43, 0xB6}, {0x42, 0x4F}, {0x42, 0x00}, {0x61, 0x03}});
    const auto firstTaken = output_.Now();
    for (int tick = 0; tick < 10; ++tick) {
        advance(100);
        Write({{0x61, 0x00}});
        advance(1);
        if (tick < 9) Write({{0x61, 0x03}});
    }
    const auto lastClose = output_.Now() - std::chrono::milliseconds(1);
    advance(100);
    std::vector<bool> joins(10, true);
    joins[0] = false; // the first tone starts from silence
    EXPECT_EQ(output_.joins, joins);

    const double hz = 1193181.0 / 79;
    const double end = testing::FallingCrossing(out, kLead, kRate, hz, 0.25);
    const double expected =
        kLead + std::chrono::duration<double>(lastClose - firstTaken).count() * kRate;
    EXPECT_NEAR(end, expected, 72) << "the sound ended " << (expected - end) / 48 << " ms early";
}

TEST(SpeakerPortsWithoutDevice, KeepTheStateAndStaySilent) {
    testing::NoDeviceOutput output;
    PitSpeakerPorts ports(output);
    for (const auto& [port, value] :
         {std::pair<uint16_t, uint8_t>{0x61, 0x03}, {0x43, 0xB6}, {0x42, 0x73}, {0x42, 0x02}})
        ports.OutPort(port, value);
    EXPECT_TRUE(ports.Tone().sounding);
    EXPECT_TRUE(output.Synth().IsIdle());
}

} // namespace
} // namespace ondrava::testing
