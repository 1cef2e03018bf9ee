// SPDX-License-Identifier: GPL-3.0-or-later
#include "audio/tone_synth.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <future>
#include <memory>
#include <numbers>
#include <ostream>
#include <string>
#include <vector>

#include "signal_analysis.h"

namespace ondrava::testing {
namespace {

using testing::Samples;

Samples Render(ToneSynth& synth, size_t frames) {
    Samples out(frames);
    synth.Render(out.data(), frames);
    return out;
}

// Renders up to and including the last sample of the tone behind the ticket.
Samples RenderToToneEnd(ToneSynth& synth, uint64_t ticket) {
    Samples out;
    float sample = 0.0f;
    while (!synth.HasEnded(ticket)) {
        synth.Render(&sample, 1);
        out.push_back(sample);
    }
    return out;
}

void Append(Samples& to, const Samples& more) {
    to.insert(to.end(), more.begin(), more.end());
}

size_t RampSamples(double rate) {
    return static_cast<size_t>(std::ceil(ToneSynth::kRampSeconds * rate));
}

size_t GlideSamples(double rate) {
    return static_cast<size_t>(std::ceil(ToneSynth::kGlideSeconds * rate));
}

// The largest magnitude in [from, from + count): a level that does not depend
// on the pitch, for where the pitch is on its way from one tone to the next.
double PeakOver(const Samples& out, size_t from, size_t count) {
    double peak = 0.0;
    for (size_t n = from; n < from + count && n < out.size(); ++n)
        peak = std::max(peak, std::abs(static_cast<double>(out[n])));
    return peak;
}

// --- Pitch -------------------------------------------------------------------

struct PitchCase {
    Waveform waveform;
    double rate;
    double hz;
};

void PrintTo(const PitchCase& c, std::ostream* os) {
    *os << (c.waveform == Waveform::kSine ? "sine " : "square ") << c.hz << " Hz at " << c.rate;
}

class SynthPitch : public ::testing::TestWithParam<PitchCase> {};

TEST_P(SynthPitch, SoundsExactlyTheAskedFrequencyAtMinusSixDb) {
    const auto [waveform, rate, hz] = GetParam();
    ToneSynth synth(rate);
    const auto length = static_cast<uint64_t>(rate); // one second
    synth.Play(waveform, hz, length);
    const Samples out = Render(synth, length);

    const auto fit = testing::FitTone(out, RampSamples(rate), length, rate, hz);
    EXPECT_NEAR(fit.hz, hz, 1e-4);
    EXPECT_NEAR(fit.amplitude, 0.5, 0.005); // a square's fundamental too
}

INSTANTIATE_TEST_SUITE_P(Frequencies, SynthPitch,
                         ::testing::Values(PitchCase{Waveform::kSine, 48000, 15010},
                                           PitchCase{Waveform::kSine, 48000, 19990},
                                           PitchCase{Waveform::kSine, 48000, 1900},
                                           PitchCase{Waveform::kSine, 44100, 15010},
                                           PitchCase{Waveform::kSine, 44100, 19990},
                                           PitchCase{Waveform::kSine, 44100, 1900},
                                           PitchCase{Waveform::kSine, 48000, 440.25},
                                           PitchCase{Waveform::kSquare, 48000, 1193181.0 / 79},
                                           PitchCase{Waveform::kSquare, 44100, 1193181.0 / 627}));

// --- Length and fades ----------------------------------------------------------

struct LengthCase {
    double rate;
    double ms;
};

void PrintTo(const LengthCase& c, std::ostream* os) {
    *os << c.ms << " ms at " << c.rate;
}

class SynthLength : public ::testing::TestWithParam<LengthCase> {};

TEST_P(SynthLength, HalfLevelPointsAreTheDurationApartWithRaisedCosineFades) {
    const auto [rate, ms] = GetParam();
    constexpr double kHz = 3000; // many samples per period: a clean envelope
    const auto length = static_cast<uint64_t>(std::llround(ms * rate / 1000));
    const size_t ramp = RampSamples(rate);
    ToneSynth synth(rate);
    synth.PlaySine(kHz, length);
    const Samples out = Render(synth, length + ramp + 100);

    const double rise = testing::RisingCrossing(out, 1, rate, kHz, 0.25);
    const double fall =
        testing::FallingCrossing(out, static_cast<size_t>(rise) + 1, rate, kHz, 0.25);
    EXPECT_NEAR(fall - rise, double(length), 1.0);
    EXPECT_NEAR(rise, ToneSynth::kRampSeconds * rate / 2, 1.0);

    EXPECT_EQ(out[0], 0.0f);
    for (size_t n = length + ramp; n < out.size(); ++n)
        ASSERT_EQ(out[n], 0.0f) << n;
    EXPECT_LT(std::abs(out[length + ramp - 1]), 1e-3);

    // The fades follow 0.5 - 0.5 cos over 3 ms, in at the start, out after the end.
    const double rampLength = ToneSynth::kRampSeconds * rate;
    for (const double part : {0.25, 0.5, 0.75}) {
        const auto n = static_cast<size_t>(part * rampLength);
        const double in = 0.5 * (0.5 - 0.5 * std::cos(std::numbers::pi * n / rampLength));
        const double outLevel = 0.5 * (0.5 + 0.5 * std::cos(std::numbers::pi * n / rampLength));
        EXPECT_NEAR(testing::EnvelopeAt(out, n, rate, kHz), in, 0.005) << part;
        EXPECT_NEAR(testing::EnvelopeAt(out, length + n, rate, kHz), outLevel, 0.005) << part;
    }
}

INSTANTIATE_TEST_SUITE_P(Durations, SynthLength,
                         ::testing::Values(LengthCase{48000, 100}, LengthCase{44100, 100},
                                           LengthCase{48000, 7}, LengthCase{44100, 1000}));

// --- Back-to-back tones --------------------------------------------------------

struct JoinCase {
    double firstHz;
    double secondHz;
    size_t tailBeforeTakeover; // samples of fade-out rendered before the follower came
};

void PrintTo(const JoinCase& c, std::ostream* os) {
    *os << c.firstHz << " -> " << c.secondHz << " Hz, " << c.tailBeforeTakeover << " samples late";
}

class SynthJoin : public ::testing::TestWithParam<JoinCase> {
  protected:
    static constexpr double kRate = 48000;
    static constexpr uint64_t kLength = 4777; // ends mid-cycle
};

TEST_P(SynthJoin, FollowerKeepsPhaseAndLevel) {
    const auto [firstHz, secondHz, tail] = GetParam();
    ToneSynth synth(kRate);
    Samples out = RenderToToneEnd(synth, synth.PlaySine(firstHz, kLength));
    const size_t end = out.size();
    Append(out, Render(synth, tail));
    synth.PlaySine(secondHz, kLength);
    Append(out, Render(synth, kLength + 500));
    const size_t join = end + tail; // the follower's first sample

    // The phase at the join, seen from both sides, is one waveform.
    const double before = testing::PhaseAt(out, end - 480, end, kRate, firstHz, double(end));
    // A follower far in pitch glides to it: the phase an instant change would
    // give it is reached once the glide is over.
    const size_t settled = join + std::max(RampSamples(kRate), GlideSamples(kRate));
    const double after =
        testing::PhaseAt(out, settled, settled + 480, kRate, secondHz, double(join));
    // During a fade-out the first tone's phase runs on at its own pitch.
    const double expected = before + 2 * std::numbers::pi * firstHz / kRate * double(tail);
    EXPECT_NEAR(std::remainder(after - expected, 2 * std::numbers::pi), 0.0, 1e-3);

    // Level: full on both sides of a prompt follower; a late one dips only as far as
    // the fade got, and comes back up.
    const double rampLength = ToneSynth::kRampSeconds * kRate;
    const double dip = 0.5 * (0.5 + 0.5 * std::cos(std::numbers::pi * double(tail) / rampLength));
    for (size_t n = end - 200; n < end - 1; ++n)
        ASSERT_NEAR(testing::EnvelopeAt(out, n, kRate, firstHz), 0.5, 1e-3) << n;
    // Over each millisecond, or cycle of the lower pitch if longer: a sine
    // sampled there peaks within 4 % of its level.
    const auto window =
        std::max<size_t>(48, static_cast<size_t>(std::ceil(kRate / std::min(firstHz, secondHz))));
    for (size_t n = join; n < settled; n += window / 2)
        ASSERT_GE(PeakOver(out, n, window), 0.96 * dip) << n;
    for (size_t n = settled; n < settled + 200; ++n)
        ASSERT_NEAR(testing::EnvelopeAt(out, n, kRate, secondHz), 0.5, 1e-3) << n;

    // No step anywhere larger than a 0.5 sine of the higher frequency can make.
    const double maxStep = 0.5 * 2 * std::numbers::pi * std::max(firstHz, secondHz) / kRate;
    for (size_t n = 1; n < out.size(); ++n)
        ASSERT_LE(std::abs(out[n] - out[n - 1]), maxStep) << n;
}

INSTANTIATE_TEST_SUITE_P(Joins, SynthJoin,
                         ::testing::Values(JoinCase{1900, 2500, 0}, JoinCase{2500, 1900, 0},
                                           JoinCase{15000, 15010, 0}, JoinCase{3000, 4000, 40},
                                           JoinCase{3000, 4000, 100}));

// A run that turns from the top of the band back to its bottom, or a pitch set
// anew inside a tone, joins a far pitch: the change must not click.
struct WrapCase {
    Waveform waveform;
    double firstHz;
    double secondHz;
    bool retune; // a new pitch for the sounding tone instead of a follower
};

void PrintTo(const WrapCase& c, std::ostream* os) {
    *os << (c.waveform == Waveform::kSine ? "sine " : "square ") << c.firstHz << " -> "
        << c.secondHz << " Hz" << (c.retune ? " retuned" : " joined");
}

class SynthWrap : public ::testing::TestWithParam<WrapCase> {};

TEST_P(SynthWrap, FarPitchChangeLeavesNothingBelowTwelveKilohertz) {
    const auto [waveform, firstHz, secondHz, retune] = GetParam();
    constexpr double kRate = 48000;
    constexpr uint64_t kLength = 9600;
    ToneSynth synth(kRate);
    const uint64_t first = synth.Play(waveform, firstHz, retune ? ToneSynth::kEndless : kLength);
    Samples out = Render(synth, 480);
    if (!retune) synth.PlayInSequence(waveform, secondHz, kLength, 0); // waits for the end
    Append(out, Render(synth, kLength - 480));
    if (retune) synth.ChangePitch(first, secondHz);
    Append(out, Render(synth, kLength));

    // 100 ms around the change, as a listener's analyser frames it.
    constexpr size_t kWindow = 4800;
    const size_t begin = kLength - kWindow / 2;
    const double below = testing::MaxAmplitudeBelow(out, begin, kWindow, kRate, 12000);
    EXPECT_LT(testing::Db(below / ToneSynth::kPeakLevel), -95.0);
    // The new pitch is reached, at full level, within a few milliseconds, on
    // the phase an instant change would have given it: tones of whole cycles
    // still come back to their phase (a looped file closes on itself).
    const size_t settled = kLength + 480;
    EXPECT_NEAR(testing::FitTone(out, settled, settled + 2400, kRate, secondHz).hz, secondHz, 0.5);
    EXPECT_NEAR(testing::EnvelopeAt(out, settled, kRate, secondHz), 0.5, 1e-3);
    const double change = double(kLength);
    const double before = testing::PhaseAt(out, kLength - 960, kLength, kRate, firstHz, change);
    const double after = testing::PhaseAt(out, settled, settled + 960, kRate, secondHz, change);
    EXPECT_NEAR(std::remainder(after - before, 2 * std::numbers::pi), 0.0, 1e-3);
}

INSTANTIATE_TEST_SUITE_P(
    Wraps, SynthWrap,
    ::testing::Values(WrapCase{Waveform::kSine, 19990, 15000, false},
                      WrapCase{Waveform::kSine, 15000, 19990, false},
                      WrapCase{Waveform::kSine, 15010, 15000, false},
                      WrapCase{Waveform::kSine, 15000, 15100, false}, // a step a user may set
                      WrapCase{Waveform::kSquare, 1193181.0 / 60, 1193181.0 / 79, false},
                      WrapCase{Waveform::kSquare, 1193181.0 / 60, 1193181.0 / 79, true},
                      // The speaker's timer one count apart, at both ends of the band.
                      WrapCase{Waveform::kSquare, 1193181.0 / 79, 1193181.0 / 78, true},
                      WrapCase{Waveform::kSquare, 1193181.0 / 61, 1193181.0 / 60, true}));

// --- Tones timed by the clock ---------------------------------------------------

// A stream whose frame n is heard n samples after kZero, with no lead: a
// command asked for at At(n) applies at frame n.
class SynthClockTimed : public ::testing::Test {
  protected:
    static constexpr double kRate = 48000;
    static inline const ToneSynth::Moment kZero{std::chrono::seconds(1000)};

    static ToneSynth::Moment At(double frame) {
        return kZero + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                           std::chrono::duration<double>(frame / kRate));
    }
    Samples RenderTimed(size_t frames) {
        FrameMap map;
        map.timed = true;
        map.firstFrame = static_cast<int64_t>(out_.size());
        map.firstFrameHeard = At(static_cast<double>(out_.size()));
        Samples more(frames);
        synth_.Render(more.data(), frames, map);
        Append(out_, more);
        return more;
    }

    ToneSynth synth_{kRate};
    Samples out_;
};

// The gate's moments give the tone its length exactly, whenever the stream
// renders relative to the calls.
TEST_F(SynthClockTimed, EndAtGivesTheLengthBetweenTheMoments) {
    constexpr double kHz = 3000;
    for (const size_t renderedFirst : {size_t{50}, size_t{2400}, size_t{4899}}) {
        out_.clear();
        synth_.Stop(0.0015, At(0));
        const uint64_t ticket = synth_.PlaySine(kHz, ToneSynth::kEndless, At(100));
        RenderTimed(renderedFirst);
        synth_.EndAt(ticket, At(4900), 0.0015);
        RenderTimed(4900 + 400 - renderedFirst);
        const double rise = testing::RisingCrossing(out_, 1, kRate, kHz, 0.25);
        const double fall =
            testing::FallingCrossing(out_, static_cast<size_t>(rise) + 1, kRate, kHz, 0.25);
        EXPECT_NEAR(rise, 100 + ToneSynth::kRampSeconds * kRate / 2, 1.0) << renderedFirst;
        // Half level: a quarter of the fade-in after the start, half the gate's fade after the end.
        const double expected = 4800 + (0.0015 - ToneSynth::kRampSeconds) * kRate / 2;
        EXPECT_NEAR(fall - rise, expected, 1.0) << renderedFirst;
        EXPECT_TRUE(synth_.HasEnded(ticket));
        RenderTimed(400);
    }
}

TEST_F(SynthClockTimed, EndAtAMomentAlreadyRenderedEndsNow) {
    const uint64_t ticket = synth_.PlaySine(3000, ToneSynth::kEndless, At(0));
    RenderTimed(9600);
    synth_.EndAt(ticket, At(4800), 0.0015);
    const Samples tail = RenderTimed(200);
    EXPECT_TRUE(synth_.HasEnded(ticket));
    for (size_t n = 100; n < tail.size(); ++n)
        ASSERT_EQ(tail[n], 0.0f) << n;
}

// A gate that opens again right after it closed: within the follower's
// tolerance the tone before sounds on up to the new one's moment, which takes
// over there (phase kept, new pitch); later, there is a gap.
TEST_F(SynthClockTimed, GateOpenedAgainWithinTheToleranceClosesTheGap) {
    const auto tolerance = std::chrono::duration<double>(timing::kFollowerTolerance).count();
    const double lowHz = 15103.56, highHz = 15338.31;
    for (const double gap : {0.0, 100.0, tolerance * kRate - 10, tolerance * kRate + 200}) {
        out_.clear();
        synth_.Stop(0.0015, At(0));
        const uint64_t first = synth_.PlaySquare(lowHz, ToneSynth::kEndless, At(0));
        RenderTimed(1000);
        synth_.EndAt(first, At(4800), 0.0015);
        synth_.PlayClosingGap(Waveform::kSquare, highHz, ToneSynth::kEndless, At(4800 + gap));
        RenderTimed(9000);
        const bool joins = gap < tolerance * kRate;
        const auto opened = static_cast<size_t>(4800 + gap);
        EXPECT_NEAR(testing::FitTone(out_, 2000, 4700, kRate, lowHz).hz, lowHz, 0.5) << gap;
        EXPECT_NEAR(testing::FitTone(out_, opened + 500, opened + 4500, kRate, highHz).hz, highHz,
                    0.5)
            << gap;
        double lowest = 1.0;
        for (size_t n = 200; n < opened + 4000; n += 7)
            lowest =
                std::min(lowest, testing::EnvelopeAt(out_, n, kRate, n < opened ? lowHz : highHz));
        if (joins)
            EXPECT_GT(lowest, 0.45) << gap;
        else
            EXPECT_LT(lowest, 0.01) << gap;
        synth_.Stop(0.0015, At(static_cast<double>(out_.size())));
        RenderTimed(400);
    }
}

// A tone asked for from silence that the stream reaches only after its due
// frame (a stream still opening, a machine held up) sounds its full length;
// the run it begins gives that lateness back as it gives back a late
// follower's, a little of each tone, until its tones start on their ticks.
TEST_F(SynthClockTimed, RunWhoseFirstToneStartedLateReturnsToItsTicks) {
    constexpr uint64_t kTone = 4800;
    constexpr uint64_t kHold = 1200;
    constexpr int kTones = 6;
    const auto catchUp = static_cast<uint64_t>(std::llround(ToneSynth::kCatchUpSeconds * kRate));
    for (const uint64_t late : {uint64_t{0}, catchUp / 2, 3 * catchUp + 5}) {
        out_.clear();
        synth_.Reset();    // a new stream, from frame 0
        RenderTimed(late); // the stream reaches frame 0's moment only now
        uint64_t ticket = synth_.PlaySine(3000, kTone, At(0));
        std::vector<size_t> joins; // where each tone ended and its follower began
        for (int k = 1; k < kTones; ++k) {
            // Each tick comes before the tone before ends, as the tone service's do.
            RenderTimed(kTone * k - 400 - out_.size());
            const uint64_t next = synth_.PlayInSequence(Waveform::kSine, 3000 + 10 * k, kTone,
                                                        kHold, At(static_cast<double>(kTone * k)));
            while (!synth_.HasEnded(ticket))
                RenderTimed(1);
            joins.push_back(out_.size());
            ticket = next;
        }
        uint64_t stillLate = late;
        for (int k = 1; k < kTones; ++k) {
            EXPECT_EQ(joins[k - 1], kTone * k + stillLate) << "late " << late << ", tone " << k;
            stillLate -= std::min(stillLate, catchUp);
        }
        EXPECT_EQ(joins.back(), kTone * (kTones - 1))
            << "late " << late << ": not back on its ticks";
    }
}

// After a stream broke, the next one starts from silence: nothing that
// sounded or was queued is heard, every ticket has ended, and a new tone fades in.
TEST_F(SynthClockTimed, ResetForgetsWhatSoundedAndWhatWasQueued) {
    const uint64_t sounding = synth_.PlaySine(3000, ToneSynth::kEndless, At(0));
    RenderTimed(2400);
    const uint64_t queued = synth_.PlaySine(5000, 48000, At(3000));
    synth_.Reset();
    EXPECT_TRUE(synth_.HasEnded(sounding));
    EXPECT_TRUE(synth_.HasEnded(queued));
    EXPECT_TRUE(synth_.IsIdle());
    for (const float sample : RenderTimed(4800))
        ASSERT_EQ(sample, 0.0f);
    synth_.PlaySine(3000, 4800, At(static_cast<double>(out_.size())));
    // The first sixth of the fade rises to 7 % of full level at most.
    const Samples onset = RenderTimed(RampSamples(kRate) / 6);
    EXPECT_EQ(onset[0], 0.0f);
    EXPECT_LT(PeakOver(onset, 0, onset.size()), 0.07 * ToneSynth::kPeakLevel) << "not faded in";
}

// A stream that writes ahead renders a whole tone in one call: the synth
// still reports that it sounded then, so the stream is not taken for silent.
TEST(SynthReport, AToneWhollyInsideOneRenderCountsAsSounded) {
    ToneSynth synth(48000);
    synth.PlaySine(1000, 2400);
    const auto before = ToneSynth::Now();
    Render(synth, 48000);
    EXPECT_TRUE(synth.IsIdle());
    EXPECT_GE(synth.LastSounded(), before);
    EXPECT_GE(synth.LastSoundedFrame(), 2400);
}

TEST(SynthEnd, EndlessToneIsSupersededByAToneInSequenceAfterIt) {
    ToneSynth synth(48000);
    synth.PlaySine(1000, ToneSynth::kEndless);
    Render(synth, 4800);
    synth.PlayInSequence(Waveform::kSine, 2000, 4800, 0);
    const Samples out = Render(synth, 4800);
    EXPECT_NEAR(testing::FitTone(out, 480, 4800, 48000, 2000).hz, 2000.0, 0.01);
}

// A tone in a run that reaches its end before its follower came sounds on for
// the hold; a follower then takes over with no gap, and without one the tone
// is longer by the hold. A tone from silence, or one released, gets no hold.
struct HoldCase {
    const char* name;
    bool joined;           // the tone followed another at full level
    size_t followerAfter;  // samples past its end when the follower comes; 0: none
    bool release;          // ReleaseHold before the end
    double expectedLength; // half-level length of the tone, samples
};

void PrintTo(const HoldCase& c, std::ostream* os) {
    *os << c.name;
}

class SynthHold : public ::testing::TestWithParam<HoldCase> {
  protected:
    static constexpr double kRate = 48000, kHz = 3000, kNextHz = 3750;
    static constexpr uint64_t kLength = 4800, kHold = 1200;
};

TEST_P(SynthHold, TonesInARunWaitForTheirFollowerAtFullLevel) {
    const auto& c = GetParam();
    ToneSynth synth(kRate);
    Samples out;
    size_t start = 0; // first sample of the tone under test
    if (c.joined) {
        synth.PlaySine(kNextHz, 2400);
        out = Render(synth, 100);
        start = 2400;
    }
    synth.PlayInSequence(Waveform::kSine, kHz, kLength, kHold);
    Append(out, Render(synth, start + 100 - out.size()));
    if (c.release) synth.ReleaseHold(); // as a stop right after the tone's Beep returned
    Append(out, Render(synth, start + kLength - out.size() + c.followerAfter));
    if (c.followerAfter > 0) synth.PlayInSequence(Waveform::kSine, kNextHz, kLength, kHold);
    Append(out, Render(synth, kLength + kHold + 400));

    // A joined tone has no fade-in: count from where a fade-in would pass half level.
    const double rise = c.joined ? start + ToneSynth::kRampSeconds * kRate / 2
                                 : testing::RisingCrossing(out, 1, kRate, kHz, 0.25);
    const size_t end = start + kLength + c.followerAfter;
    if (c.followerAfter > 0) {
        for (size_t n = start + 300; n < end + GlideSamples(kRate) + 300; ++n) {
            // the estimate straddles the pitch change, or the pitch glides
            if (n + 2 > end && n < end + GlideSamples(kRate) + 2) continue;
            const double level = testing::EnvelopeAt(out, n, kRate, n < end ? kHz : kNextHz);
            ASSERT_NEAR(level, 0.5, 2e-3) << n;
        }
    } else {
        const double fall = testing::FallingCrossing(out, start + 300, kRate, kHz, 0.25);
        EXPECT_NEAR(fall - rise, c.expectedLength, 1.0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Holds, SynthHold,
    ::testing::Values(HoldCase{"joined, no follower: longer by the hold", true, 0, false,
                               4800 + 1200},
                      HoldCase{"joined, follower in the hold: no gap", true, 700, false, 0},
                      HoldCase{"joined, released: exact length", true, 0, true, 4800},
                      HoldCase{"from silence: exact length", false, 0, false, 4800}));

// The tones of a run in the catch-up tests, and the hold each gets.
constexpr uint64_t kRunTone = 4800, kRunHold = 1200;

// A run of kRunTone-sample tones whose second one got its follower `late`
// samples into its hold; returns the lengths of the tones after that follower.
std::vector<uint64_t> LengthsAfterALateFollower(ToneSynth& synth, uint64_t late, int tones) {
    const uint64_t first = synth.PlaySine(3000, kRunTone);
    Render(synth, 100);
    const uint64_t second = synth.PlayInSequence(Waveform::kSine, 3100, kRunTone, kRunHold);
    RenderToToneEnd(synth, first);
    RenderToToneEnd(synth, second);
    Render(synth, late);
    std::vector<uint64_t> lengths;
    for (int k = 0; k < tones; ++k) {
        const uint64_t start = synth.RenderedSamples();
        RenderToToneEnd(synth,
                        synth.PlayInSequence(Waveform::kSine, 3200 + 10 * k, kRunTone, kRunHold));
        lengths.push_back(synth.RenderedSamples() - start);
    }
    return lengths;
}

// The follower that came during the hold started late; the run gives that
// lag back, a little of each later tone, until its tones end on the clock
// again, and then plays them at their full length.
TEST(SynthCatchUp, ARunThatFellBehindGivesItsLagBackAFewSamplesATone) {
    constexpr uint64_t kLength = kRunTone, kLate = 700;
    const auto catchUp = static_cast<uint64_t>(std::llround(ToneSynth::kCatchUpSeconds * 48000));
    ToneSynth synth(48000);
    const auto lengths = LengthsAfterALateFollower(synth, kLate, 20);
    uint64_t givenBack = 0;
    for (size_t k = 0; k < lengths.size(); ++k) {
        EXPECT_LE(lengths[k], kLength) << k;
        EXPECT_GE(lengths[k], kLength - catchUp) << k;
        givenBack += kLength - lengths[k];
    }
    EXPECT_EQ(givenBack, kLate);
    // Back on the clock: the run ends where its tones at full length would.
    EXPECT_EQ(synth.RenderedSamples(), (2 + lengths.size()) * kLength);
    EXPECT_EQ(lengths.back(), kLength);
}

// A run that starts over from silence owes nothing to the one before.
TEST(SynthCatchUp, ARunFromSilenceKeepsItsFullLengths) {
    constexpr uint64_t kLength = kRunTone;
    ToneSynth synth(48000);
    LengthsAfterALateFollower(synth, 700, 1); // 652 samples still owed
    synth.Stop();
    Render(synth, 2000);
    for (const uint64_t length : LengthsAfterALateFollower(synth, 0, 3))
        EXPECT_EQ(length, kLength);
}

// --- Square wave harmonics -----------------------------------------------------------

TEST(SynthSquare, HighSquareHasNothingBelowTwelveKilohertzFromOnsetToEnd) {
    constexpr double kRate = 48000;
    const double hz = 1193181.0 / 79; // 15103.56 Hz
    ToneSynth synth(kRate);
    Samples out = Render(synth, 2400); // silence before the onset
    synth.PlaySquare(hz, 4800);
    Append(out, Render(synth, 4800 + 2400));

    constexpr size_t kWindow = 2048;
    for (const size_t centre : {size_t{2400}, size_t{2400 + 2400}, size_t{2400 + 4800}}) {
        const size_t begin = centre - kWindow / 2;
        const double tone = testing::AmplitudeAt(out, begin, kWindow, kRate, hz);
        const double below = testing::MaxAmplitudeBelow(out, begin, kWindow, kRate, 12000);
        EXPECT_GT(testing::Db(tone / below), 60.0) << "window centred on " << centre;
    }
}

TEST(SynthSquare, LowSquareHasItsOddHarmonicsAndNothingFoldedBack) {
    constexpr double kRate = 48000;
    const double hz = 1193181.0 / 627; // 1903.0 Hz
    ToneSynth synth(kRate);
    synth.PlaySquare(hz, ToneSynth::kEndless);
    const Samples out = Render(synth, 24000);
    const size_t begin = 480, length = 16384;

    for (int h = 1; h * hz < kRate / 2; ++h) {
        const double level = testing::AmplitudeAt(out, begin, length, kRate, h * hz);
        if (h % 2 == 1)
            EXPECT_NEAR(level, 0.5 / h, 0.005 / h) << "harmonic " << h;
        else
            EXPECT_LT(level, 5e-6) << "harmonic " << h;
    }
    // Harmonics past Nyquist would fold back to |k rate - h hz|.
    for (int h = 13; h * hz < 3 * kRate; h += 2) {
        double folded = std::fmod(h * hz, kRate);
        if (folded > kRate / 2) folded = kRate - folded;
        EXPECT_LT(testing::AmplitudeAt(out, begin, length, kRate, folded), 5e-6)
            << "harmonic " << h;
    }
}

TEST(SynthSquare, SquareAtFifteenKilohertzIsItsFundamentalAlone) {
    constexpr double kRate = 48000;
    ToneSynth sine(kRate), square(kRate);
    sine.PlaySine(15103.5, 2000);
    square.PlaySquare(15103.5, 2000);
    EXPECT_EQ(Render(sine, 2400), Render(square, 2400));
}

// --- Unrenderable tones, tickets, counting ------------------------------------------

TEST(SynthSilence, ToneAtOrAboveNyquistIsSilentForItsDuration) {
    for (const Waveform waveform : {Waveform::kSine, Waveform::kSquare}) {
        for (const double hz : {24000.0, 30000.0, 1193181.0, 0.0}) {
            ToneSynth synth(48000);
            const uint64_t ticket = synth.Play(waveform, hz, 960);
            const Samples out = Render(synth, 959);
            EXPECT_EQ(std::count(out.begin(), out.end(), 0.0f), 959) << hz;
            EXPECT_FALSE(synth.HasEnded(ticket));
            Render(synth, 1);
            EXPECT_TRUE(synth.HasEnded(ticket));
        }
    }
}

TEST(SynthSilence, UnrenderableFollowerFadesTheSoundingToneOut) {
    ToneSynth synth(48000);
    synth.PlaySine(1000, ToneSynth::kEndless);
    Render(synth, 4800);
    synth.PlaySine(30000, 4800);
    const Samples out = Render(synth, 4800);
    // The fade-out stays a 1000 Hz sine: smooth, no aliased 30 kHz.
    for (size_t n = 1; n < out.size(); ++n)
        ASSERT_LE(std::abs(out[n] - out[n - 1]), 0.5 * 2 * std::numbers::pi * 1000 / 48000);
    for (size_t n = RampSamples(48000); n < out.size(); ++n)
        ASSERT_EQ(out[n], 0.0f);
}

// At exit the tone fades at once, though a stop and a tone are still due
// later (a stop the user asked for is heard the lead after the key), whether
// the stream has taken them onto the timeline yet or they wait in the ring:
// what they would have played is not heard either.
TEST_F(SynthClockTimed, FadeOutNowFadesAtOnceWhateverIsQueued) {
    for (const bool taken : {false, true}) {
        SCOPED_TRACE(taken ? "taken onto the timeline" : "still in the ring");
        out_.clear();
        synth_.Reset();
        synth_.PlaySine(3000, ToneSynth::kEndless, At(0));
        RenderTimed(4800);
        synth_.Stop(ToneSynth::kRampSeconds, At(4800 + 48000)); // due a second later
        synth_.PlaySine(5000, 4800, At(4800 + 24000));
        if (taken) RenderTimed(480); // neither due yet
        const uint64_t fade = synth_.FadeOutNow();
        const Samples tail = RenderTimed(480);
        EXPECT_TRUE(synth_.HasEnded(fade));
        EXPECT_TRUE(synth_.IsIdle());
        EXPECT_NE(tail[10], 0.0f); // fading, not cut
        for (size_t n = RampSamples(kRate); n < tail.size(); ++n)
            ASSERT_EQ(tail[n], 0.0f) << n;
        for (const float sample : RenderTimed(48000 + 4800))
            ASSERT_EQ(sample, 0.0f);
    }
}

class SynthTicket : public ::testing::Test {
  protected:
    ToneSynth synth_{48000};
};

TEST_F(SynthTicket, EndsWithTheToneLastSample) {
    const uint64_t ticket = synth_.PlaySine(1000, 480);
    EXPECT_EQ(RenderToToneEnd(synth_, ticket).size(), 480u);
    EXPECT_TRUE(synth_.HasEnded(ticket));
    EXPECT_EQ(synth_.RenderedSamples(), 480u);
    EXPECT_FALSE(synth_.IsIdle()); // the fade-out is still to come
    Render(synth_, RampSamples(48000));
    EXPECT_TRUE(synth_.IsIdle());
}

TEST_F(SynthTicket, SupersededToneEndsWhenItsFollowerStarts) {
    const uint64_t first = synth_.PlaySine(1000, 48000);
    const uint64_t second = synth_.PlaySine(2000, 48000);
    Render(synth_, 10);
    EXPECT_TRUE(synth_.HasEnded(first));
    EXPECT_FALSE(synth_.HasEnded(second));
}

TEST_F(SynthTicket, EndlessToneLastsUntilStopped) {
    const uint64_t endless = synth_.PlaySine(1000, ToneSynth::kEndless);
    Render(synth_, 480000);
    EXPECT_FALSE(synth_.HasEnded(endless));
    const uint64_t stop = synth_.Stop();
    const Samples out = Render(synth_, 480);
    EXPECT_TRUE(synth_.HasEnded(stop));
    EXPECT_TRUE(synth_.IsIdle());
    EXPECT_NE(out[10], 0.0f); // fading, not cut
    EXPECT_EQ(out[RampSamples(48000)], 0.0f);
}

TEST_F(SynthTicket, WaiterOnAnotherThreadWakesAtTheEnd) {
    const uint64_t ticket = synth_.PlaySine(1000, 4800);
    auto waiter = std::async(std::launch::async, [&] {
        return synth_.WaitUntilEnded(ticket,
                                     std::chrono::steady_clock::now() + std::chrono::hours(1));
    });
    Render(synth_, 4800);
    EXPECT_TRUE(waiter.get());
}

} // namespace
} // namespace ondrava::testing

namespace ondrava::testing {
namespace {

// --- Written ahead and written over ---------------------------------------------

// A script of commands, each posted at its moment (ms from the start), or
// `late` ms after it (a caller held up between taking its moment and posting).
struct Posting {
    double ms;
    std::function<void(ToneSynth&, ToneSynth::Moment)> post;
    double late = 0;
};
using Script = std::vector<Posting>;

// The sweep at 200 / 200 with one tick 15 ms late (taken over in the hold), a
// Test tone over it, a stop, and the run from silence again.
Script SweepScript() {
    Script script;
    script.push_back({0, [](ToneSynth& s, auto at) { s.PlaySine(15000, 9600, at); }});
    for (int k = 1; k < 8; ++k) {
        const double late = k == 4 ? 15 : 0;
        script.push_back({200.0 * k - 20 + late, [k](ToneSynth& s, auto at) {
                              s.PlayInSequence(Waveform::kSine, 15000 + 10 * k, 9600, 1200, at);
                          }});
    }
    script.push_back({1010, [](ToneSynth& s, auto at) { s.PlaySine(1900, 4800, at); }});
    script.push_back({1700, [](ToneSynth& s, auto at) { s.Stop(ToneSynth::kRampSeconds, at); }});
    script.push_back({1900, [](ToneSynth& s, auto at) { s.PlaySine(19990, 9600, at); }});
    script.push_back({2080, [](ToneSynth& s, auto at) {
                          s.PlayInSequence(Waveform::kSine, 15000, 9600, 1200, at);
                      }});
    script.push_back({2300, [](ToneSynth& s, auto at) { s.ReleaseHold(at); }});
    // A follower posted so late that it could join the tone before only
    // before the horizon (the tone ends at 2620 ms, the follower is due at
    // 2624 and posted at 2617, when the horizon is at 2622): it starts from
    // the fade at its own frame, and what was written before stays.
    script.push_back({2500, [](ToneSynth& s, auto at) { s.PlaySine(15020, 4800, at); }});
    script.push_back(
        {2604,
         [](ToneSynth& s, auto at) { s.PlayInSequence(Waveform::kSine, 15030, 4800, 1200, at); },
         13});
    return script;
}

// The speaker's gate: opened, a new count while open, closed and opened
// again within the tolerance (the gap closed), closed, opened and faded out
// at once at the exit.
Script GateScript() {
    Script script;
    auto ticket = std::make_shared<uint64_t>(0);
    script.push_back({10, [ticket](ToneSynth& s, auto at) {
                          *ticket = s.PlaySquare(15103.56, ToneSynth::kEndless, at);
                      }});
    script.push_back(
        {180, [ticket](ToneSynth& s, auto at) { s.ChangePitch(*ticket, 15338.31, at); }});
    script.push_back({400, [ticket](ToneSynth& s, auto at) { s.EndAt(*ticket, at, 0.0015); }});
    script.push_back({403, [ticket](ToneSynth& s, auto at) {
                          *ticket = s.PlayClosingGap(Waveform::kSquare, 15578.53,
                                                     ToneSynth::kEndless, at);
                      }});
    script.push_back({620, [ticket](ToneSynth& s, auto at) { s.EndAt(*ticket, at, 0.0015); }});
    script.push_back({900, [ticket](ToneSynth& s, auto at) {
                          *ticket =
                              s.PlayClosingGap(Waveform::kSquare, 16000, ToneSynth::kEndless, at);
                      }});
    script.push_back({1200, [](ToneSynth& s, auto) { s.FadeOutNow(); }}); // the exit
    script.push_back({1300, [](ToneSynth& s, auto at) { s.Stop(0.0015, at); }});
    return script;
}

struct RewriteCase {
    const char* name;
    Script (*script)();
    size_t request; // frames the server asks for at a time
    size_t queue;   // frames it keeps written ahead of its horizon
};

void PrintTo(const RewriteCase& c, std::ostream* os) {
    *os << c.name << ", requests of " << c.request << ", queue " << c.queue;
}

// Two streams play the same script: one renders each frame only once every
// command that may change it has been posted (just before the server takes
// it), the other writes a long queue ahead and, at every command, writes it
// over from the first frame the command changes. Sample for sample the same.
class SynthRewrite : public ::testing::TestWithParam<RewriteCase> {
  protected:
    static constexpr double kRate = 48000;
    static constexpr int64_t kStep = 16;           // the clock moves this many frames at a time
    static constexpr int64_t kHorizonFrames = 240; // the server takes frames 5 ms before they play
    static constexpr double kLeadMs = 20;
    static constexpr int64_t kEnd = 2800 * 48;
    static inline const ToneSynth::Moment kZero{std::chrono::seconds(1000)};

    static ToneSynth::Moment At(double ms) {
        return kZero + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                           std::chrono::duration<double, std::milli>(ms));
    }
    static FrameMap Map() {
        FrameMap map;
        map.timed = true;
        map.firstFrame = 0;
        map.firstFrameHeard = kZero;
        map.lead = std::chrono::microseconds(static_cast<int64_t>(kLeadMs * 1000));
        return map;
    }
};

TEST_P(SynthRewrite, WrittenAheadAndOverEqualsRenderedJustInTime) {
    const RewriteCase& c = GetParam();
    const Script script = c.script();
    ToneSynth justInTime(kRate), ahead(kRate);
    Samples expected(kEnd + 48000, 0.0f), written(kEnd + 48000, 0.0f), scratch(48000);
    int64_t renderedJustInTime = 0, writeIndex = 0;
    size_t posted = 0, rewrites = 0;
    for (int64_t now = 0; now < kEnd; now += kStep) {
        const double nowMs = static_cast<double>(now) / kRate * 1000;
        const int64_t horizon = now + kHorizonFrames;
        bool newCommands = false;
        for (; posted < script.size() && script[posted].ms + script[posted].late <= nowMs;
             ++posted) {
            script[posted].post(justInTime, At(script[posted].ms));
            script[posted].post(ahead, At(script[posted].ms));
            newCommands = true;
        }
        // Just in time: up to the horizon, never beyond.
        justInTime.Take(Map(), horizon);
        justInTime.RenderNext(expected.data() + renderedJustInTime,
                              static_cast<size_t>(horizon - renderedJustInTime));
        renderedJustInTime = horizon;
        // Ahead: a command wakes the stream, which writes over what it changes.
        if (newCommands) {
            const int64_t first = ahead.Take(Map(), horizon);
            if (first < writeIndex) {
                ASSERT_GE(first, horizon);
                const int64_t kept = ahead.RewindTo(first);
                ASSERT_NE(kept, ToneSynth::kNoChange) << "at " << nowMs << " ms";
                ahead.RenderNext(scratch.data(), static_cast<size_t>(first - kept));
                ahead.RenderNext(written.data() + first, static_cast<size_t>(writeIndex - first));
                ++rewrites;
            }
        }
        while (writeIndex - horizon < static_cast<int64_t>(c.queue)) {
            ahead.Take(Map(), horizon);
            ahead.RenderNext(written.data() + writeIndex, c.request);
            writeIndex += static_cast<int64_t>(c.request);
        }
    }
    EXPECT_GT(rewrites, 0u);
    for (int64_t n = 0; n < kEnd; ++n)
        ASSERT_EQ(written[n], expected[n]) << "frame " << n << " (" << n / 48.0 << " ms)";
}

INSTANTIATE_TEST_SUITE_P(Streams, SynthRewrite,
                         ::testing::Values(RewriteCase{"sweep", SweepScript, 2400, 5280},
                                           RewriteCase{"sweep", SweepScript, 480, 1440},
                                           RewriteCase{"sweep", SweepScript, 1024, 7000},
                                           RewriteCase{"sweep", SweepScript, 4800, 9600},
                                           RewriteCase{"gate", GateScript, 2400, 5280},
                                           RewriteCase{"gate", GateScript, 333, 4000}),
                         [](const auto& info) {
                             return std::string(info.param.name) + "_" +
                                    std::to_string(info.param.request) + "_" +
                                    std::to_string(info.param.queue);
                         });

} // namespace
} // namespace ondrava::testing
