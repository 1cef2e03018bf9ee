// SPDX-License-Identifier: GPL-3.0-or-later
#include "audio/sound_tone_service.h"

#include <gtest/gtest.h>

#include <vector>

#include <algorithm>
#include <chrono>
#include <thread>

#include "signal_analysis.h"
#include "test_outputs.h"

namespace ondrava::testing {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr uint32_t kForever = 4294967295u; // a duration of -1

milliseconds Since(Clock::time_point start) {
    return std::chrono::duration_cast<milliseconds>(Clock::now() - start);
}

// --- Without sound the caller's timing stays ---------------------------------------

template <typename Output> class SilentService : public ::testing::Test {
  protected:
    Output output_;
    SoundToneService service_{output_};
};

using SilentOutputs = ::testing::Types<testing::NoDeviceOutput, testing::StalledOutput>;
TYPED_TEST_SUITE(SilentService, SilentOutputs);

// A timed Beep returns its lead before the end by the clock, sound or not.
TYPED_TEST(SilentService, BeepLastsItsDurationLessTheReturnLead) {
    const auto start = Clock::now();
    this->service_.Beep(1900, 120);
    EXPECT_GE(Since(start), milliseconds(120) - SoundToneService::kReturnLead);
}

TYPED_TEST(SilentService, EndlessAndStopReturnAtOnce) {
    // A hang here would block the user interface; the bound is only a hang check.
    const auto start = Clock::now();
    this->service_.Beep(15000, kForever);
    this->service_.Beep(1, 0);
    EXPECT_LT(Since(start), milliseconds(1000));
}

// A clock the tone service sleeps on that jumps to each deadline, so the
// moment a Beep returns is exact; with or without a stream.
class JumpingClockOutput final : public SoundOutput {
  public:
    explicit JumpingClockOutput(bool sounds) : sounds_(sounds) {}
    bool Start() override { return sounds_; }
    ToneSynth& Synth() override { return synth_; }
    Clock::time_point Now() override { return now_; }
    void SleepUntil(Clock::time_point when) override { now_ = std::max(now_, when); }

  private:
    const bool sounds_;
    ToneSynth synth_{48000};
    Clock::time_point now_{std::chrono::seconds(1000)};
};

// A caller on a timer whose interval is the tone's duration is back before
// its next tick whether the tone sounds or not: a Beep held to its end
// without sound held the timer, whose later ticks then came early against
// the tones that followed.
TEST(ServiceReturn, TimedBeepReturnsItsLeadBeforeItsEndWithOrWithoutSound) {
    for (const bool sounds : {true, false}) {
        JumpingClockOutput output(sounds);
        SoundToneService service(output);
        const auto start = output.Now();
        EXPECT_EQ(service.Beep(15000, 200), sounds);
        EXPECT_EQ(output.Now(), start + milliseconds(200) - SoundToneService::kReturnLead)
            << (sounds ? "sounding" : "without sound");
    }
}

TEST(NoDeviceService, ReportsThatNothingSounded) {
    testing::NoDeviceOutput output;
    SoundToneService service(output);
    EXPECT_FALSE(service.Beep(1900, 10));
    EXPECT_FALSE(service.Beep(1900, kForever));
    // Nothing is left to sound when a stream opens later.
    std::vector<float> later(4800, 1.0f);
    output.Synth().Render(later.data(), later.size());
    for (const float sample : later)
        ASSERT_EQ(sample, 0.0f);
    EXPECT_TRUE(output.Synth().IsIdle());
}

// --- Through a stream -------------------------------------------------------------

class PlayingService : public ::testing::Test {
  protected:
    testing::PacedOutput output_;
    SoundToneService service_{output_};
};

TEST_F(PlayingService, BeepSoundsTheFrequencyForTheDuration) {
    EXPECT_TRUE(service_.Beep(1900, 100));
    // Beep returns up to its lead before the end is rendered; the fade-out follows.
    std::this_thread::sleep_for(SoundToneService::kReturnLead + milliseconds(30));
    const auto out = output_.Recorded();

    const auto first = std::find_if(out.begin(), out.end(), [](float v) { return v != 0.0f; });
    ASSERT_NE(first, out.end());
    const size_t start = static_cast<size_t>(first - out.begin()) - 1; // the zero first sample
    const double rise = testing::RisingCrossing(out, start, 48000, 1900, 0.25);
    const double fall =
        testing::FallingCrossing(out, static_cast<size_t>(rise) + 1, 48000, 1900, 0.25);
    EXPECT_NEAR(fall - rise, 4800.0, 1.0);
    EXPECT_NEAR(testing::FitTone(out, start + 200, start + 4700, 48000, 1900).hz, 1900.0, 0.01);
}

// Measures the recording: where the level first reaches half, and the half-level
// length from there.
struct Recorded {
    double rise = 0.0;
    double length = 0.0;
};

Recorded HalfLevelSpan(const testing::Samples& out, double hz) {
    const auto first = std::find_if(out.begin(), out.end(), [](float v) { return v != 0.0f; });
    if (first == out.end()) return {};
    const double rise =
        testing::RisingCrossing(out, static_cast<size_t>(first - out.begin()), 48000, hz, 0.25);
    const double fall =
        testing::FallingCrossing(out, static_cast<size_t>(rise) + 1, 48000, hz, 0.25);
    return {rise, fall - rise};
}

// Ticks at an interval equal to the duration call Beep again as soon as the last
// one returned: the tones are one waveform, each exactly its length.
TEST_F(PlayingService, BeepsInARowJoinWithoutAGap) {
    const double hz[] = {15000, 15010, 15020};
    for (const double f : hz)
        service_.Beep(static_cast<uint32_t>(f), 100);
    service_.Beep(1, 0); // the sweep stops: the last tone keeps its length, no hold
    std::this_thread::sleep_for(SoundToneService::kReturnLead + milliseconds(30));
    const auto out = output_.Recorded();
    const Recorded first = HalfLevelSpan(out, hz[0]);
    ASSERT_GT(first.rise, 0.0);
    const double begin = first.rise, end = first.rise + 3 * 4800;
    for (size_t n = static_cast<size_t>(begin) + 200; n < static_cast<size_t>(end) - 200; ++n) {
        const double f = hz[std::min<size_t>(2, static_cast<size_t>((double(n) - begin) / 4800))];
        ASSERT_NEAR(testing::EnvelopeAt(out, n, 48000, f), 0.5, 5e-3) << n;
    }
    EXPECT_NEAR(testing::FallingCrossing(out, static_cast<size_t>(end) - 200, 48000, hz[2], 0.25),
                end, 2.0);
}

// Stop and Exit silence the tone right after the tick's Beep returned; the
// samples still to come belong to that tone.
TEST_F(PlayingService, StopAfterATimedBeepLetsItRunOut) {
    service_.Beep(1900, 100);
    service_.Beep(1, 0);
    std::this_thread::sleep_for(SoundToneService::kReturnLead + milliseconds(30));
    EXPECT_NEAR(HalfLevelSpan(output_.Recorded(), 1900).length, 4800.0, 1.0);
}

TEST_F(PlayingService, TimedBeepSupersedesAnEndlessTone) {
    service_.Beep(15000, kForever);
    const auto start = Clock::now();
    service_.Beep(1900, 50);
    EXPECT_LT(Since(start),
              milliseconds(1000)); // a hang check: it must not wait behind the endless tone
    std::this_thread::sleep_for(SoundToneService::kReturnLead + milliseconds(30));
    const auto out = output_.Recorded();
    const auto last = std::find_if(out.rbegin(), out.rend(), [](float v) { return v != 0.0f; });
    const size_t end = static_cast<size_t>(out.rend() - last);
    EXPECT_NEAR(testing::FitTone(out, end - 2000, end - 500, 48000, 1900).hz, 1900.0, 0.05);
}

TEST_F(PlayingService, BeepAboveNyquistIsSilent) {
    service_.Beep(30000, 50);
    const auto out = output_.Recorded();
    EXPECT_EQ(std::count(out.begin(), out.end(), 0.0f), static_cast<long>(out.size()));
}

TEST_F(PlayingService, EndlessBeepSoundsUntilTheNextBeep) {
    for (const uint32_t endless : {kForever, 0x80000000u}) {
        service_.Beep(15000, endless);
        const uint64_t before = output_.Synth().RenderedSamples();
        while (output_.Synth().RenderedSamples() < before + 24000)
            std::this_thread::sleep_for(milliseconds(10));
        EXPECT_FALSE(output_.Synth().IsIdle());
        const auto out = output_.Recorded();
        EXPECT_NEAR(testing::EnvelopeAt(out, out.size() - 100, 48000, 15000), 0.5, 1e-3);

        service_.Beep(1, 0);
        while (!output_.Synth().IsIdle())
            std::this_thread::sleep_for(milliseconds(5));
    }
}

} // namespace
} // namespace ondrava::testing
