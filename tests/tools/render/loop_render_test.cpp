// SPDX-License-Identifier: GPL-3.0-or-later
// The sweep rendered as a loop: played twice back to back, the seam sounds as
// any join of the sweep, without a gap or a click.
#include "render/sweep_render.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "render/render_error.h"
#include "signal_analysis.h"

namespace ondrava::testing {
namespace {

using render::Family;
using render::SweepParameters;

constexpr unsigned kRate = 48000;
constexpr double kPeak = 0.5; // the synth's level

struct LoopCase {
    const char* name;
    Family family;
    uint32_t intervalMs;
    int32_t durationMs;
    int32_t step;
    uint64_t ticks;     // 0: one turn of the band
    uint64_t loopTicks; // what the loop holds
    uint64_t loopMs;    // and how long it lasts
    bool joined;        // the tones join: sound all through the seam
    friend void PrintTo(const LoopCase& c, std::ostream* os) { *os << c.name; }
};

Samples RenderLoop(const LoopCase& c, render::LoopResult* result = nullptr) {
    SweepParameters p;
    p.family = c.family;
    p.intervalMs = c.intervalMs;
    p.durationMs = c.durationMs;
    p.step = c.step;
    Samples out;
    const auto done = render::RenderLoop(p, c.ticks, kRate, [&out](std::span<const float> samples) {
        out.insert(out.end(), samples.begin(), samples.end());
    });
    if (result) *result = done;
    return out;
}

// RMS of 1 ms from `begin`.
double RmsOfMs(const Samples& x, size_t begin) {
    double sum = 0.0;
    for (size_t i = begin; i < begin + kRate / 1000; ++i)
        sum += double(x[i]) * x[i];
    return std::sqrt(sum / (kRate / 1000));
}

class Loop : public ::testing::TestWithParam<LoopCase> {};

TEST_P(Loop, PlayedTwiceTheSeamHasNoGapAndNothingBelow12kHz) {
    const LoopCase& c = GetParam();
    render::LoopResult result;
    const Samples loop = RenderLoop(c, &result);
    EXPECT_EQ(result.ticks, c.loopTicks);
    EXPECT_EQ(result.turns, 1u);
    EXPECT_EQ(result.frames, loop.size());
    EXPECT_EQ(loop.size(), c.loopMs * kRate / 1000);

    Samples twice = loop;
    twice.insert(twice.end(), loop.begin(), loop.end());
    const size_t seam = loop.size();
    // Windows of about 43 ms sliding across the seam.
    constexpr size_t kWindow = 2048;
    for (size_t centre = seam - kWindow / 2; centre <= seam + kWindow / 2; centre += 256) {
        const double below =
            MaxAmplitudeBelow(twice, centre - kWindow / 2, kWindow, kRate, 12000.0);
        EXPECT_LT(Db(below / kPeak), -85.0)
            << "window centred " << int(centre - seam) << " samples from the seam";
    }
    if (c.joined) {
        for (size_t ms = seam - 20 * kRate / 1000; ms < seam + 20 * kRate / 1000;
             ms += kRate / 1000)
            EXPECT_GT(RmsOfMs(twice, ms), 0.95 * kPeak / std::sqrt(2.0))
                << "a dip " << (double(ms) - double(seam)) / 48 << " ms from the seam";
    } else {
        // The loop starts on its first tick's tone, and ends in the silence
        // before the next.
        EXPECT_EQ(loop.front(), 0.0f);
        EXPECT_GT(*std::max_element(loop.begin(), loop.begin() + 240), 0.4f);
        EXPECT_EQ(*std::max_element(loop.end() - 48, loop.end()), 0.0f);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Sweep, Loop,
    ::testing::Values(LoopCase{"joined_ticks", Family::kNT, 200, 200, 10, 5, 5, 1000, true},
                      // The wrap from the top of the band lies a tone before the seam.
                      LoopCase{"joined_turn", Family::kNT, 200, 200, 10, 0, 500, 100000, true},
                      LoopCase{"left_sounding", Family::kNT, 200, -1, 10, 4, 4, 800, true},
                      LoopCase{"with_gaps", Family::kNT, 250, 100, 1000, 0, 5, 1250, false},
                      LoopCase{"speaker_with_gaps", Family::k9x, 300, 120, 1000, 0, 5, 1500,
                               false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RenderLoop, JoinedTonesWhosePhaseNeverComesBackAreRefused) {
    // The speaker's pitches are 1193181 / divisor: their cycles in a turn of
    // joined tones never come out whole.
    for (const int32_t duration : {200, 300, -1}) {
        const LoopCase c{"speaker_joined", Family::k9x, 200, duration, 1000, 0, 5, 1000, true};
        EXPECT_THROW(RenderLoop(c), render::RenderError) << duration;
    }
    // Tone-service tones of 333 ms: 15010 Hz holds 4998.33 cycles, and
    // three of them come back only after 50 turns.
    const LoopCase c{"joined_a_third", Family::kNT, 333, 333, 10, 3, 3, 999, true};
    EXPECT_THROW(RenderLoop(c), render::RenderError);
}

struct TurnCase {
    int32_t start, step;
    render::TurnOfTheBand turn;
};

TEST(TurnOf, TheTicksUntilTheSliderIsBack) {
    const TurnCase cases[] = {
        {15000, 10, {15000, 500}},
        {15000, 1000, {15000, 5}},
        {17000, 1000, {17000, 5}},
        {15005, 10, {15000, 500}}, // between the steps: the turn from where they join
        {15000, 3000, {15000, 2}},
        {17000, 0, {17000, 1}},
        {15050, -10, {15000, 1}}, // down to the bottom, and there it stays
        {15000, 2147483647, {15000, 1}},
    };
    for (const TurnCase& c : cases) {
        const auto turn = render::TurnOf(c.start, c.step);
        EXPECT_EQ(turn.startPosition, c.turn.startPosition) << c.start << " + " << c.step;
        EXPECT_EQ(turn.ticks, c.turn.ticks) << c.start << " + " << c.step;
    }
}

} // namespace
} // namespace ondrava::testing
