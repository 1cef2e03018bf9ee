// SPDX-License-Identifier: GPL-3.0-or-later
#include "render/sweep_render.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "audio/timing_budget.h"
#include "audio/tone_synth.h"
#include "platform/exceptions.h"
#include "render/render_error.h"
#include "render/sweep_step.h"

namespace ondrava::testing {
namespace {

using render::Family;
using render::RenderEnd;
using render::SweepParameters;

constexpr unsigned kRate = 48000;
constexpr uint64_t kJoinHold = 1200; // 25 ms
constexpr uint64_t kPerMs = kRate / 1000;

std::vector<float> Render(const SweepParameters& parameters, const RenderEnd& end,
                          render::RenderResult* result = nullptr) {
    std::vector<float> out;
    const auto done = render::RenderSweep(parameters, end, kRate, [&out](std::span<const float> s) {
        out.insert(out.end(), s.begin(), s.end());
    });
    if (result) *result = done;
    return out;
}

// What the synth gives for the program's tone requests at the tick instants,
// driven by hand on a stream whose sample n is heard n samples after the
// clock's zero, with the live scheduling lead less a server's latency: a tick
// every interval from sample 0, each stepping 10 Hz up from 15000, then Stop
// at the next tick's instant and the tail to silence.
std::vector<float> ExpectedStream(const SweepParameters& p, uint64_t ticks) {
    ToneSynth synth(kRate);
    const ToneSynth::Moment zero{std::chrono::hours(1)};
    const auto At = [&zero](uint64_t sample) {
        return zero + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                          std::chrono::duration<double>(double(sample) / kRate));
    };
    std::vector<float> out;
    const auto renderTo = [&](uint64_t sample) {
        float block[kPerMs];
        while (out.size() < sample) {
            const size_t n = std::min<uint64_t>(kPerMs, sample - out.size());
            FrameMap map;
            map.timed = true;
            map.firstFrame = static_cast<int64_t>(out.size());
            map.firstFrameHeard = At(out.size());
            map.lead = timing::ScheduleLead(std::chrono::microseconds(0));
            synth.Render(block, n, map);
            out.insert(out.end(), block, block + n);
        }
    };
    const uint64_t interval = p.intervalMs * kPerMs;
    const uint64_t duration = static_cast<uint64_t>(std::max(p.durationMs, 0)) * kPerMs;
    int32_t hz = p.startPosition;
    for (uint64_t k = 0; k < ticks; ++k) {
        renderTo(k * interval);
        hz += p.step;
        const auto tick = At(k * interval);
        if (p.family == Family::kNT && p.durationMs < 0) { // each tone sounds until the next
            synth.PlaySine(hz, ToneSynth::kEndless, tick);
        } else if (p.family == Family::kNT) {
            if (k == 0)
                synth.PlaySine(hz, duration, tick);
            else
                synth.PlayInSequence(Waveform::kSine, hz, duration, kJoinHold, tick);
        } else {
            const double pitch = 1193181.0 / (1193181 / hz); // the timer's divisor
            const uint64_t ticket =
                synth.PlayClosingGap(Waveform::kSquare, pitch, ToneSynth::kEndless, tick);
            renderTo(k * interval + duration); // the gate closes after exactly the duration
            synth.EndAt(ticket, At(k * interval + duration), 0.0015);
        }
    }
    renderTo(ticks * interval);
    if (p.family == Family::kNT && p.durationMs < 0)
        synth.Stop(ToneSynth::kRampSeconds, At(ticks * interval));
    else if (p.family == Family::kNT)
        synth.ReleaseHold(At(ticks * interval));
    while (!synth.IsIdle())
        renderTo(out.size() + kPerMs);
    return out;
}

struct StreamCase {
    const char* name;
    Family family;
    uint32_t intervalMs;
    int32_t durationMs;
    friend void PrintTo(const StreamCase& c, std::ostream* os) { *os << c.name; }
};

class RenderedStream : public ::testing::TestWithParam<StreamCase> {};

TEST_P(RenderedStream, EqualsTheSynthsOutputSampleForSample) {
    SweepParameters p;
    p.family = GetParam().family;
    p.intervalMs = GetParam().intervalMs;
    p.durationMs = GetParam().durationMs;
    constexpr uint64_t kTicks = 5;
    render::RenderResult result;
    const auto rendered = Render(p, RenderEnd{kTicks, {}}, &result);
    const auto expected = ExpectedStream(p, kTicks);

    EXPECT_EQ(result.ticks, kTicks);
    EXPECT_EQ(result.frames, rendered.size());
    ASSERT_EQ(rendered.size(), expected.size());
    const auto mismatch = std::mismatch(rendered.begin(), rendered.end(), expected.begin());
    EXPECT_EQ(mismatch.first, rendered.end())
        << "first difference at sample " << (mismatch.first - rendered.begin());
    // Not silence compared with silence.
    EXPECT_GT(*std::max_element(rendered.begin(), rendered.end()), 0.4f);
}

INSTANTIATE_TEST_SUITE_P(Sweep, RenderedStream,
                         ::testing::Values(StreamCase{"nt_joined", Family::kNT, 1000, 1000},
                                           StreamCase{"nt_with_gaps", Family::kNT, 300, 120},
                                           StreamCase{"nt_left_sounding", Family::kNT, 300, -1},
                                           StreamCase{"speaker_joined", Family::k9x, 400, 400},
                                           StreamCase{"speaker_with_gaps", Family::k9x, 300, 120}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RenderSweep, TicksWithinTheLengthAndAStopAtItsEnd) {
    SweepParameters p;
    p.intervalMs = 200;
    p.durationMs = 100;
    render::RenderResult result;
    const auto out = Render(p, RenderEnd{0, std::chrono::milliseconds(1000)}, &result);
    EXPECT_EQ(result.ticks, 5u); // at 0, 200, 400, 600 and 800 ms
    // The file lasts until the stop is heard, the scheduling lead after it, to
    // the millisecond; the last tone ended long before.
    const auto lead = std::chrono::duration_cast<std::chrono::microseconds>(
        timing::ScheduleLead(std::chrono::microseconds(0)));
    const size_t stopHeard = 1000 * kPerMs + static_cast<size_t>(lead.count()) * kPerMs / 1000;
    EXPECT_GE(out.size(), stopHeard);
    EXPECT_LE(out.size(), stopHeard + kPerMs);
}

TEST(RenderSweep, LongTonesHoldTheTicksBack) {
    // Each tone holds the thread (less the service's early return); the
    // expirations meanwhile collapse into one tick at its end.
    SweepParameters p;
    p.intervalMs = 100;
    p.durationMs = 450;
    render::RenderResult result;
    Render(p, RenderEnd{0, std::chrono::milliseconds(1000)}, &result);
    EXPECT_EQ(result.ticks, 3u); // at 0, 430 and 860 ms
}

TEST(RenderSweep, RefusesWhatTheProgramWouldNotSound) {
    SweepParameters p;
    p.intervalMs = 0;
    EXPECT_THROW(Render(p, RenderEnd{3, {}}), render::RenderError);

    p.intervalMs = 1000;
    p.durationMs = -2;
    try {
        Render(p, RenderEnd{3, {}});
        ADD_FAILURE() << "no exception";
    } catch (const ERangeError& error) {
        EXPECT_STREQ(error.what(), "Bleeper: MSecs < -1");
    }

    p.durationMs = 1000;
    p.intervalMs = 0xFFFFFFFFu; // a Time change of -1
    EXPECT_THROW(Render(p, RenderEnd{2, {}}), render::RenderError);
}

struct StepCase {
    int32_t position, step, expected;
};

TEST(NextPosition, StepsClampsAndWrapsAsTheSlider) {
    const StepCase cases[] = {
        {15000, 10, 15010},   {19990, 10, 15000}, // reaching the top wraps
        {19980, 30, 15000},   {15050, -10, 15040},
        {15000, -10, 15000},                              // no wrap at the bottom
        {15000, 5000, 15000}, {15000, 2147483647, 15000}, // the sum wraps negative
        {20000, 0, 15000},    {17000, 0, 17000},
    };
    for (const auto& c : cases)
        EXPECT_EQ(render::NextPosition(c.position, c.step), c.expected)
            << c.position << " + " << c.step;
}

} // namespace
} // namespace ondrava::testing
