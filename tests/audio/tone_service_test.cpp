#include "platform/audio/sound_tone_service.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "signal_analysis.h"
#include "test_outputs.h"

namespace ondrava {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr uint32_t kForever = 4294967295u; // a duration of -1

milliseconds Since(Clock::time_point start) {
    return std::chrono::duration_cast<milliseconds>(Clock::now() - start);
}

// --- Without sound the caller's timing stays ---------------------------------------

template <typename Output> class SilentService : public testing::Test {
  protected:
    Output output_;
    RtAudioToneService service_{output_};
};

using SilentOutputs = testing::Types<test::NoDeviceOutput, test::StalledOutput>;
TYPED_TEST_SUITE(SilentService, SilentOutputs);

TYPED_TEST(SilentService, BeepLastsAtLeastItsDuration) {
    const auto start = Clock::now();
    this->service_.Beep(1900, 120);
    EXPECT_GE(Since(start), milliseconds(120));
}

TYPED_TEST(SilentService, EndlessAndStopReturnAtOnce) {
    // A hang here would block the user interface; the bound is only a hang check.
    const auto start = Clock::now();
    this->service_.Beep(15000, kForever);
    this->service_.Beep(1, 0);
    EXPECT_LT(Since(start), milliseconds(1000));
}

TEST(NoDeviceService, ReportsThatNothingSounded) {
    test::NoDeviceOutput output;
    RtAudioToneService service(output);
    EXPECT_FALSE(service.Beep(1900, 10));
    EXPECT_FALSE(service.Beep(1900, kForever));
    EXPECT_TRUE(output.Synth().IsIdle()); // nothing left to sound when a stream opens
}

// --- Through a stream -------------------------------------------------------------

class PlayingService : public testing::Test {
  protected:
    test::PacedOutput output_;
    RtAudioToneService service_{output_};
};

TEST_F(PlayingService, BeepSoundsTheFrequencyForTheDuration) {
    EXPECT_TRUE(service_.Beep(1900, 100));
    std::this_thread::sleep_for(milliseconds(30)); // let the fade-out be recorded
    const auto out = output_.Recorded();

    const auto first = std::find_if(out.begin(), out.end(), [](float v) { return v != 0.0f; });
    ASSERT_NE(first, out.end());
    const size_t start = static_cast<size_t>(first - out.begin()) - 1; // the zero first sample
    const double rise = test::RisingCrossing(out, start, 48000, 1900, 0.25);
    const double fall = test::FallingCrossing(out, static_cast<size_t>(rise) + 1, 48000, 1900, 0.25);
    EXPECT_NEAR(fall - rise, 4800.0, 1.0);
    EXPECT_NEAR(test::FitTone(out, start + 200, start + 4700, 48000, 1900).hz, 1900.0, 0.01);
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
        while (output_.Synth().RenderedSamples() < before + 24000) std::this_thread::sleep_for(milliseconds(10));
        EXPECT_FALSE(output_.Synth().IsIdle());
        const auto out = output_.Recorded();
        EXPECT_NEAR(test::EnvelopeAt(out, out.size() - 100, 48000, 15000), 0.5, 1e-3);

        service_.Beep(1, 0);
        while (!output_.Synth().IsIdle()) std::this_thread::sleep_for(milliseconds(5));
    }
}

} // namespace
} // namespace ondrava
