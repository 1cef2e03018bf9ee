// The writer between the synth and a server-driven stream: when it writes, how
// much, and what it leaves unwritten while a tone's follower may still come.
#include "audio/lead_writer.h"

#include <gtest/gtest.h>

#include <cmath>

#include "signal_analysis.h"

namespace ondrava::testing {
namespace {

using Clock = LeadWriter::Clock;
using namespace std::chrono_literals;

constexpr double kRate = 48000.0;
constexpr uint64_t kStartDelay = 480; // 10 ms
constexpr size_t kBufferFrames = 960; // what the server holds
constexpr double kHz = 1000.0;
constexpr uint64_t kTone = 4800; // 100 ms

// Stands for the server: keeps what was written and says when it will read
// the last of it.
class RecordingTarget final : public LeadWriter::Target {
  public:
    bool Write(const float* samples, size_t count) override {
        written.insert(written.end(), samples, samples + count);
        ++writes;
        return true;
    }
    Clock::time_point LastMomentToWrite() override { return writeBy; }

    testing::Samples written;
    int writes = 0;
    Clock::time_point writeBy;
};

class LeadWriterTest : public ::testing::Test {
  protected:
    LeadWriterTest() : writer(synth, kBufferFrames) { synth.SetStartDelay(kStartDelay); }

    // The server asks for as much as it holds, as it does after running dry.
    std::optional<Clock::time_point> Ask(size_t frames = kBufferFrames) {
        return writer.Fill(frames, now, target);
    }

    ToneSynth synth{kRate};
    LeadWriter writer;
    RecordingTarget target;
    Clock::time_point now = Clock::now();
};

TEST_F(LeadWriterTest, WritesNothingWhileNothingSounds) {
    EXPECT_FALSE(Ask().has_value());
    EXPECT_TRUE(target.written.empty());
}

TEST_F(LeadWriterTest, ToneFromSilenceGoesOutInOneBurstAfterTheLeadIn) {
    synth.PlayInSequence(Waveform::kSine, kHz, kTone, 1200);
    Ask();
    ASSERT_EQ(target.written.size(), kBufferFrames);
    EXPECT_EQ(target.writes, 1);
    for (size_t i = 0; i < kStartDelay; ++i)
        ASSERT_EQ(target.written[i], 0.0f) << i;
    EXPECT_NE(target.written[kStartDelay + 1], 0.0f);
}

TEST_F(LeadWriterTest, ToneEndWaitsForFollowerAndJoinsWithoutDip) {
    target.writeBy = now + 10ms;
    synth.PlayInSequence(Waveform::kSine, kHz, kTone, 1200);
    while (target.written.size() < kStartDelay + kTone) {
        const size_t before = target.written.size();
        Ask(240);
        if (target.written.size() == before) break;
    }
    // Stopped right at the tone's last sample, and wants to be woken by then.
    ASSERT_EQ(target.written.size(), kStartDelay + kTone);
    now += 5ms;
    EXPECT_EQ(Ask(240), target.writeBy);
    EXPECT_EQ(target.written.size(), kStartDelay + kTone);

    // The follower comes before the deadline: it continues at full level.
    synth.PlayInSequence(Waveform::kSine, 2 * kHz, kTone, 1200);
    Ask(240);
    ASSERT_EQ(target.written.size(), kStartDelay + kTone + 240);
    const auto& x = target.written;
    const size_t join = kStartDelay + kTone;
    EXPECT_NEAR(testing::EnvelopeAt(x, join - 2, kRate, kHz), ToneSynth::kPeakLevel, 1e-3);
    EXPECT_NEAR(testing::EnvelopeAt(x, join + 2, kRate, 2 * kHz), ToneSynth::kPeakLevel, 1e-3);
}

TEST_F(LeadWriterTest, ToneEndWithoutFollowerFadesOnceTheDeadlineComes) {
    target.writeBy = now + 10ms;
    synth.PlaySine(kHz, kTone);
    for (int i = 0; i < 40; ++i)
        Ask(240);
    ASSERT_EQ(target.written.size(), kStartDelay + kTone);
    now += 10ms;
    EXPECT_FALSE(Ask(240).has_value());
    const size_t fade = static_cast<size_t>(ToneSynth::kRampSeconds * kRate);
    ASSERT_GE(target.written.size(), kStartDelay + kTone + fade);
    EXPECT_LT(std::abs(target.written[kStartDelay + kTone + fade + 1]), 1e-6f);
    // Silent from there on: nothing more is written.
    const size_t after = target.written.size();
    Ask();
    EXPECT_EQ(target.written.size(), after);
}

TEST_F(LeadWriterTest, ToneThatJoinedWaitsThenHoldsOnAtTheDeadline) {
    target.writeBy = now + 10ms;
    synth.PlayInSequence(Waveform::kSine, kHz, kTone, 1200);
    for (int i = 0; i < 40; ++i)
        Ask(240);
    ASSERT_EQ(target.written.size(), kStartDelay + kTone);
    synth.PlayInSequence(Waveform::kSine, 2 * kHz, kTone, 1200);
    for (int i = 0; i < 40; ++i)
        Ask(240);
    // The second tone's end waits as the first one's did: a follower in time
    // would start right at it, not after some of the hold.
    const size_t secondEnd = kStartDelay + 2 * kTone;
    ASSERT_EQ(target.written.size(), secondEnd);
    // None came: past the deadline the tone sounds on in its hold.
    now += 10ms;
    Ask(960);
    ASSERT_EQ(target.written.size(), secondEnd + 960);
    EXPECT_NEAR(testing::EnvelopeAt(target.written, secondEnd + 600, kRate, 2 * kHz),
                ToneSynth::kPeakLevel, 1e-3);
}

TEST_F(LeadWriterTest, ClockTimedToneRestartsDryStreamWithSilenceAndNeverWaits) {
    target.writeBy = now + 1h;
    // The gate starts the stream first, then queues its tone.
    writer.StartClockTimed(kBufferFrames, target);
    const uint64_t ticket = synth.PlaySquare(kHz, ToneSynth::kEndless);
    Ask(0);
    ASSERT_EQ(target.written.size(), kBufferFrames);
    for (float sample : target.written)
        ASSERT_EQ(sample, 0.0f);
    // The tone is rendered only as the server asks, at the stream's constant lead.
    Ask(240);
    EXPECT_EQ(target.written.size(), kBufferFrames + 240);
    synth.EndAfter(ticket, 500, ToneSynth::kRampSeconds);
    for (int i = 0; i < 10; ++i)
        Ask(240);
    EXPECT_TRUE(synth.IsIdle()); // the end and the fade were written at once
}

} // namespace
} // namespace ondrava::testing
