// SPDX-License-Identifier: GPL-3.0-or-later
// The benchmark's sweep figures on synthetic recordings whose answer is known,
// at the rates the benchmark records at: 48000 Hz, and 44100 Hz where the sink
// runs at that rate. Every window and guard of the analysis must scale with
// the rate, or the figures of the 44.1 kHz passes would not compare.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <ostream>
#include <string>
#include <vector>

#include "sweep_analysis.h"

namespace ondrava::testing {
namespace {

constexpr int kTones = 10;
constexpr double kIntervalMs = 200.0;
constexpr double kSilenceMs = 300.0; // before the first tone and after the last
constexpr int kDropTone = 5;

struct Case {
    const char* name;
    int rate;
    double toneMs; // between its half-power points; kIntervalMs: each joins the one before
    double rampMs; // raised-cosine rise and fall at each tone's free edges; 0: hard edges
    // Samples left out 40 ms into tone kDropTone, as a server drops them when its
    // quantum changes: that tone is as much shorter, its phase jumps.
    double dropMs = 0.0;
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

// The analysis places an edge where the tone has half its steady power: a
// raised-cosine amplitude ramp reaches that this far into its length.
const double kHalfPowerIntoRamp = std::acos(1.0 - std::numbers::sqrt2) / std::numbers::pi;

// Tones at 15010, 15020 ... Hz, one every kIntervalMs from kSilenceMs on, each
// toneMs long between its half-power points; the frequency steps with the
// phase kept, as the program joins tones.
wavscan::MonoAudio Sweep(const Case& c) {
    wavscan::MonoAudio audio;
    audio.sample_rate = c.rate;
    const double k = c.rate / 1000.0;
    const bool joined = c.toneMs >= kIntervalMs;
    const double lead = kHalfPowerIntoRamp * c.rampMs;
    // Gain at `ms` of a sound whose half-power points are `from` and `to`.
    const auto gain = [&](double ms, double from, double to) {
        if (c.rampMs == 0.0) return ms >= from && ms < to ? 1.0 : 0.0;
        const double x = std::min(ms - (from - lead), to + lead - ms) / c.rampMs;
        if (x <= 0.0) return 0.0;
        return x >= 1.0 ? 1.0 : 0.5 - 0.5 * std::cos(std::numbers::pi * x);
    };
    const auto count =
        static_cast<size_t>(std::lround((2 * kSilenceMs + kTones * kIntervalMs) * k));
    audio.samples.resize(count);
    double phase = 0.0;
    for (size_t n = 0; n < count; ++n) {
        const double ms = static_cast<double>(n) / k;
        // The tone whose interval (gap included, centred on it) holds this sample.
        const double slot =
            (ms - kSilenceMs + (joined ? 0.0 : (kIntervalMs - c.toneMs) / 2.0)) / kIntervalMs;
        const int i = std::clamp(static_cast<int>(std::floor(slot)), 0, kTones - 1);
        const double from = kSilenceMs + (joined ? 0.0 : i * kIntervalMs);
        const double to = joined ? kSilenceMs + kTones * kIntervalMs : from + c.toneMs;
        audio.samples[n] = static_cast<float>(0.5 * gain(ms, from, to) * std::sin(phase));
        phase = std::remainder(phase + 2.0 * std::numbers::pi * (15010.0 + 10.0 * i) / c.rate,
                               2.0 * std::numbers::pi);
    }
    const auto dropAt =
        audio.samples.begin() + std::lround((kSilenceMs + kDropTone * kIntervalMs + 40.0) * k);
    audio.samples.erase(dropAt, dropAt + std::lround(c.dropMs * k));
    return audio;
}

class SweepAnalysisTest : public ::testing::TestWithParam<Case> {};

TEST_P(SweepAnalysisTest, FindsTheTonesTheirJoinsLengthsPitchAndTiming) {
    const Case c = GetParam();
    bench::SweepOptions options;
    options.durationMs = c.toneMs;
    options.intervalMs = kIntervalMs;
    const auto f = bench::AnalyseSweep(Sweep(c), options);
    const bool joined = c.toneMs >= kIntervalMs;

    ASSERT_EQ(f.tones.size(), static_cast<size_t>(kTones));
    EXPECT_EQ(f.joins, joined ? kTones - 1 : 0);
    EXPECT_NEAR(f.maxGapMs, kIntervalMs - c.toneMs, 0.5);
    EXPECT_NEAR(f.meanGapMs, kIntervalMs - c.toneMs, 0.5);
    // Dropped samples shorten their tone and move the ones after it by as much;
    // every join is still located, the one 40 ms before the phase jump too.
    EXPECT_EQ(f.lengthsMeasured, kTones);
    EXPECT_LT(f.maxLengthErrorMs, c.dropMs + 0.5);
    EXPECT_LT(f.maxDriftMs, c.dropMs + 0.5);
    for (int i = 0; i < kTones; ++i) {
        const auto& tone = f.tones[static_cast<size_t>(i)];
        const double dropped = i == kDropTone ? c.dropMs : 0.0;
        // The jump blurs the pitch of the tone that holds it a little.
        EXPECT_NEAR(tone.hz, 15010.0 + 10.0 * i, dropped > 0.0 ? 0.2 : 0.05) << "tone " << i;
        if (tone.lengthMeasured) {
            EXPECT_NEAR(tone.endMs - tone.startMs, c.toneMs - dropped, 0.5) << "tone " << i;
        }
        if (joined) {
            EXPECT_NEAR(tone.startMs - f.tones[0].startMs,
                        i * kIntervalMs - (i > kDropTone ? c.dropMs : 0.0), 0.5)
                << "tone " << i;
        }
    }
    if (joined) {
        EXPECT_GT(f.worstJoinMarginDb, 90.0);
        EXPECT_GT(f.worstDipDb, -1.0);
    }
    // Raised edges leave nothing below 12 kHz; a hard edge spreads a click over it.
    if (c.rampMs > 0.0)
        EXPECT_GT(f.worstEdgeMarginDb, 90.0);
    else
        EXPECT_LT(f.worstEdgeMarginDb, 60.0);
}

INSTANTIATE_TEST_SUITE_P(BothRates, SweepAnalysisTest,
                         ::testing::Values(Case{"Joined48000", 48000, 200.0, 5.0},
                                           Case{"Joined44100", 44100, 200.0, 5.0},
                                           Case{"Gapped48000", 48000, 150.0, 5.0},
                                           Case{"Gapped44100", 44100, 150.0, 5.0},
                                           Case{"HardEdges48000", 48000, 150.0, 0.0},
                                           Case{"HardEdges44100", 44100, 150.0, 0.0},
                                           Case{"Dropped48000", 48000, 200.0, 5.0, 19.97},
                                           Case{"Dropped44100", 44100, 200.0, 5.0, 19.97}),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
} // namespace ondrava::testing
