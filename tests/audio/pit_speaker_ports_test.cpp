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

// The ports on an output whose synth the test renders itself.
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

TEST_F(SpeakerPorts, CountAndGateSoundTheSquare) {
    Write({{0x61, 0x03}, {0x43, 0xB6}, {0x42, 0x73}, {0x42, 0x02}});
    const auto out = output_.Render(48000);
    const double hz = 1193181.0 / 627;
    EXPECT_NEAR(testing::FitTone(out, 480, out.size(), kRate, hz).hz, hz, 0.01);
    EXPECT_NEAR(testing::AmplitudeAt(out, 480, 16384, kRate, 3 * hz), 0.5 / 3, 0.005);
}

// A new count glides to its pitch within a few milliseconds and lands on the
// phase an instant change would have given.
TEST_F(SpeakerPorts, NewCountChangesPitchKeepingPhase) {
    Write({{0x61, 0x03}, {0x43, 0xB6}, {0x42, 0x4F}, {0x42, 0x00}});
    auto out = output_.Render(4800);
    const size_t change = out.size();
    Write({{0x42, 0x50}, {0x42, 0x00}});
    const auto after = output_.Render(4800);
    out.insert(out.end(), after.begin(), after.end());

    const double first = 1193181.0 / 79, second = 1193181.0 / 80;
    const size_t settled = change + 480;
    EXPECT_NEAR(testing::FitTone(out, settled, out.size(), kRate, second).hz, second, 0.05);
    const double before = testing::PhaseAt(out, change - 960, change, kRate, first, double(change));
    const double later =
        testing::PhaseAt(out, settled, settled + 960, kRate, second, double(change));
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
// the next tick: the new tone joins the closed one, with no gap and the phase kept.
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

// The stream renders ahead of the clock, up to the scheduling lead: every
// write still takes effect at its own moment plus the lead, so each tone
// lasts exactly as long as its gate was open.
class SpeakerPortsOnAClock : public PortsOn<testing::SteppedOutput> {
  protected:
    static constexpr size_t kAhead = 1440; // 30 ms, less than the 45 ms lead

    // Moves the clock, rendering as a stream would, kAhead ahead of it.
    void Advance(int ms) {
        for (int i = 0; i < ms; ++i) {
            output_.Advance(std::chrono::milliseconds(1));
            const size_t due = output_.FramesByTheClock() + kAhead;
            if (due > output_.Rendered()) Append(output_.Render(due - output_.Rendered()));
        }
    }
    void Append(const std::vector<float>& more) {
        out_.insert(out_.end(), more.begin(), more.end());
    }
    size_t LeadFrames() const { return static_cast<size_t>(output_.lead.count() * kRate / 1e6); }

    std::vector<float> out_;
};

TEST_F(SpeakerPortsOnAClock, NewCountWhileSoundingKeepsTheGatesLength) {
    Write({{0x61, 0x03}, {0x43, 0xB6}, {0x42, 0x4F}, {0x42, 0x00}});
    Advance(30);
    Write({{0x43, 0xB6}, {0x42, 0x4E}, {0x42, 0x00}});
    Advance(70);
    Write({{0x61, 0x00}}); // open for 100 ms
    Advance(100);

    const double first = 1193181.0 / 79, second = 1193181.0 / 78;
    const size_t opened = LeadFrames(), changed = opened + 1440;
    EXPECT_NEAR(testing::FitTone(out_, opened + 200, changed, kRate, first).hz, first, 0.5);
    EXPECT_NEAR(testing::FitTone(out_, changed + 200, opened + 4600, kRate, second).hz, second,
                0.5);
    const double rise = testing::RisingCrossing(out_, 1, kRate, first, 0.25);
    const double fall = testing::FallingCrossing(out_, changed + 1, kRate, second, 0.25);
    EXPECT_NEAR(rise, opened + ToneSynth::kRampSeconds * kRate / 2, 1.0);
    // Half level comes half the gate's fade after its closing.
    const double gateFade = PitSpeakerPorts::kGateOffRampSeconds * kRate / 2;
    EXPECT_NEAR(fall - opened - gateFade, 4800, 1.0)
        << "the tone lasted " << (fall - opened) / 48 << " ms of the gate's 100";
}

// The sweep closes the gate and opens it again 1 ms later, tick after tick:
// the tones join without a gap, and the sound ends when the last gate closed,
// exactly, however many joins came before.
TEST_F(SpeakerPortsOnAClock, GatesClosedBrieflyJoinAndKeepToTheClock) {
    const double hz = 1193181.0 / 79;
    Write({{0x43, 0xB6}, {0x42, 0x4F}, {0x42, 0x00}, {0x61, 0x03}});
    constexpr int kTicks = 10;
    for (int tick = 0; tick < kTicks; ++tick) {
        Advance(100);
        Write({{0x61, 0x00}});
        Advance(1);
        if (tick < kTicks - 1) Write({{0x61, 0x03}});
    }
    Advance(100);

    const size_t opened = LeadFrames();
    const double expectedEnd = opened + (kTicks * 101 - 1) * kRate / 1000 +
                               PitSpeakerPorts::kGateOffRampSeconds * kRate / 2;
    for (size_t n = opened + 200; n < static_cast<size_t>(expectedEnd) - 200; n += 3)
        ASSERT_GT(testing::EnvelopeAt(out_, n, kRate, hz), 0.45) << n;
    EXPECT_NEAR(testing::FallingCrossing(out_, opened + 1, kRate, hz, 0.25), expectedEnd, 1.0);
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
