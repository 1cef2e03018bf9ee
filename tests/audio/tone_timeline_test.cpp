// SPDX-License-Identifier: GPL-3.0-or-later
// The timeline's states and the transitions between them, one row each as in
// audio/README.md: every row drives the timeline into its state with a script
// of commands, each taken at the frame the render has reached, and checks the
// next state and what is heard at the frame the transition is due.
#include "audio/tone_timeline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <numbers>
#include <ostream>
#include <string>
#include <vector>

#include "signal_analysis.h"

namespace ondrava::testing {
namespace {

using Stage = ToneTimeline::Stage;
using Kind = ToneCommand::Kind;
using Joining = ToneCommand::Joining;

constexpr double kRate = 48000;
constexpr uint64_t kTone = 4800; // 100 ms
constexpr uint64_t kHold = 1200; // 25 ms
constexpr double kHz = 3000;     // the tone before
constexpr double kNextHz = 3750; // the next: far enough to glide
constexpr size_t kFade = 144;    // 3 ms
constexpr size_t kGateFade = 72; // 1.5 ms
constexpr size_t kGlide = 240;   // 5 ms
constexpr uint64_t kEndless = ToneTimeline::kEndless;
const std::chrono::steady_clock::time_point kZero{std::chrono::seconds(1000)};

// Frame n of the stream is heard n samples after kZero, with no lead: a
// command asked for at moment At(n) is due at frame n.
std::chrono::steady_clock::time_point At(int64_t frame) {
    return kZero + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                       std::chrono::duration<double>(static_cast<double>(frame) / kRate));
}

// A command asked for at moment `at` and taken when the render reaches
// frame `taken` (the horizon then): taken after its moment, it is late.
struct Post {
    int64_t taken;
    int64_t at;
    Kind kind = Kind::kPlay;
    Joining joining = Joining::kNone;
    double hz = kHz;
    uint64_t samples = kTone;
    uint64_t hold = 0;
    double fadeSeconds = 0.003;
    int forTone = 0; // an end or retune: the tone of that post, counted from 1
    bool fadeAtOnce = false;
};

Post Tone(int64_t taken, int64_t at, double hz = kHz, uint64_t samples = kTone) {
    return {taken, at, Kind::kPlay, Joining::kNone, hz, samples};
}
Post InRun(int64_t taken, int64_t at, double hz, uint64_t samples = kTone) {
    return {taken, at, Kind::kPlay, Joining::kInSequence, hz, samples, kHold};
}
Post GateOpened(int64_t taken, int64_t at, double hz) {
    return {taken, at, Kind::kPlay, Joining::kClosesGap, hz, kEndless};
}
Post GateClosed(int64_t taken, int64_t at, int forTone) {
    return {taken, at, Kind::kEndAt, Joining::kNone, 0, 0, 0, 0.0015, forTone};
}
Post Stop(int64_t taken, int64_t at) {
    return {taken, at, Kind::kStop, Joining::kNone, 0, 0};
}
Post Retune(int64_t taken, int64_t at, int forTone, double hz) {
    return {taken, at, Kind::kRetune, Joining::kNone, hz, 0, 0, 0.003, forTone};
}
Post Release(int64_t taken, int64_t at) {
    return {taken, at, Kind::kReleaseHold, Joining::kNone, 0, 0};
}
Post FadeAtOnce(int64_t taken) {
    Post post{taken, taken};
    post.fadeAtOnce = true;
    return post;
}

// What is heard at the transition's frame.
enum class Heard {
    kOnset,      // from silence: its first sample at the frame, faded in
    kFadeOut,    // full level up to the frame, the fade-out from it
    kSilence,    // the fade-out's last sample just before the frame, nothing from it
    kNothing,    // nothing around the frame nor for a tone's length after it
    kUnchanged,  // full level and the same pitch across the frame
    kJoin,       // full level across the frame, the pitch changed at it with phase kept
    kFromTheFade // a tone taken over from a fade-out at the frame, phase kept, rising again
};

struct Transition {
    const char* name;
    std::vector<Post> script;
    Stage from;
    int64_t at; // the frame the transition is heard at
    Stage to;
    Heard heard;
    double hz = kHz;         // the pitch heard from the frame on (kJoin, kFromTheFade)
    double hzBefore = kHz;   // and up to it
    size_t fade = kFade;     // the fade-out's length (kFadeOut, kSilence, end)
    int64_t fadeFrom = -1;   // where the next fade-out begins, checked when set
    size_t endFade = kFade;  // its length
    int64_t silentUntil = 0; // after a fade-out at the frame (kFadeOut), nothing up to here
};

void PrintTo(const Transition& t, std::ostream* os) {
    *os << t.name;
}

// The largest magnitude in [from, from + count).
double PeakOver(const Samples& out, int64_t from, int64_t count) {
    double peak = 0.0;
    for (int64_t n = std::max<int64_t>(from, 0); n < from + count; ++n)
        peak = std::max(peak, std::abs(static_cast<double>(out.at(static_cast<size_t>(n)))));
    return peak;
}

bool SilentOver(const Samples& out, int64_t from, int64_t count) {
    return PeakOver(out, from, count) == 0.0;
}

// A fade-out beginning at `frame` (its first sample still at full level)
// has its last sample `fade` - 1 after it: the level falls by 1 / fade a sample.
void ExpectFadeOutFrom(const Samples& out, int64_t frame, size_t fade) {
    const auto length = static_cast<int64_t>(fade);
    EXPECT_GE(PeakOver(out, frame - 48, 48), 0.48) << "not at full level before " << frame;
    EXPECT_NE(out[static_cast<size_t>(frame + length - 1)], 0.0f) << "faded out before " << frame;
    EXPECT_TRUE(SilentOver(out, frame + length, 400)) << "still sounding after " << frame;
}

class TimelineTransition : public ::testing::TestWithParam<Transition> {
  protected:
    void SetUp() override { timeline_->SetSampleRate(kRate); }

    // Renders the script up to `frames`, one sample at a time, noting the
    // stage after each sample.
    void Run(const std::vector<Post>& script, int64_t frames) {
        FrameMap map;
        map.timed = true;
        map.firstFrame = 0;
        map.firstFrameHeard = kZero;
        std::vector<uint64_t> tickets;
        uint64_t nextTicket = 1;
        size_t posted = 0;
        out_.assign(static_cast<size_t>(frames), 0.0f);
        for (int64_t n = 0; n < frames; ++n) {
            for (; posted < script.size() && script[posted].taken <= n; ++posted) {
                const Post& post = script[posted];
                ASSERT_EQ(timeline_->Position(), post.taken);
                if (post.fadeAtOnce) {
                    timeline_->FadeAtOnce(nextTicket++, post.taken);
                    tickets.push_back(0);
                    continue;
                }
                ToneCommand command;
                command.kind = post.kind;
                command.joining = post.joining;
                command.hz = post.hz;
                command.samples = post.samples;
                command.holdSamples = post.hold;
                command.rampSeconds = post.fadeSeconds;
                command.at = At(post.at);
                if (post.kind == Kind::kPlay || post.kind == Kind::kStop)
                    command.ticket = nextTicket++;
                else if (post.forTone > 0)
                    command.ticket = tickets.at(static_cast<size_t>(post.forTone - 1));
                tickets.push_back(command.ticket);
                timeline_->Place(command, map, post.taken);
            }
            timeline_->Render(&out_[static_cast<size_t>(n)], 1);
            stages_.push_back(timeline_->CurrentStage());
        }
    }

    std::unique_ptr<ToneTimeline> timeline_ = std::make_unique<ToneTimeline>();
    Samples out_;
    std::vector<Stage> stages_; // after each sample
};

TEST_P(TimelineTransition, ReachesItsNextStateAndSoundsAsTheRuleSays) {
    const Transition& t = GetParam();
    Run(t.script, std::max({t.at, t.fadeFrom, t.silentUntil}) + 6000);
    ASSERT_FALSE(HasFatalFailure());
    // A command applies before its frame is rendered, an end after the
    // tone's last frame: a few frames either side lie inside each state.
    EXPECT_EQ(stages_[static_cast<size_t>(t.at - 3)], t.from) << "before " << t.at;
    EXPECT_EQ(stages_[static_cast<size_t>(t.at + 2)], t.to) << "after " << t.at;

    const int64_t at = t.at;
    const auto sample = [&](int64_t n) { return out_[static_cast<size_t>(n)]; };
    // The pitch before, fitted clear of the frame, and after, once any glide is over.
    const auto expectPhaseKeptAndPitch = [&] {
        const double before =
            testing::PhaseAt(out_, static_cast<size_t>(at - 520), static_cast<size_t>(at - 40),
                             kRate, t.hzBefore, static_cast<double>(at));
        const auto settled = static_cast<size_t>(at) + kGlide + 48;
        const double after =
            testing::PhaseAt(out_, settled, settled + 480, kRate, t.hz, static_cast<double>(at));
        EXPECT_NEAR(std::remainder(after - before, 2 * std::numbers::pi), 0.0, 1e-3)
            << "the pitch did not change at " << at << " with its phase kept";
        const auto fit = testing::FitTone(out_, settled, settled + 960, kRate, t.hz);
        EXPECT_NEAR(fit.hz, t.hz, 0.5);
        EXPECT_NEAR(fit.amplitude, 0.5, 0.005);
    };
    switch (t.heard) {
    case Heard::kOnset:
        EXPECT_TRUE(SilentOver(out_, at - 200, 201)) << "sound before " << at;
        EXPECT_NE(sample(at + 1), 0.0f) << "no sound right after " << at;
        EXPECT_LT(PeakOver(out_, at, 24), 0.05) << "not faded in";
        break;
    case Heard::kFadeOut:
        ExpectFadeOutFrom(out_, at, t.fade);
        if (t.silentUntil > 0) {
            const int64_t silent = at + static_cast<int64_t>(t.fade);
            EXPECT_TRUE(SilentOver(out_, silent, t.silentUntil - silent))
                << "sound up to " << t.silentUntil;
        }
        break;
    case Heard::kSilence:
        EXPECT_NE(sample(at - 1), 0.0f);
        EXPECT_TRUE(SilentOver(out_, at, 400));
        break;
    case Heard::kNothing:
        EXPECT_TRUE(SilentOver(out_, at - 200, static_cast<int64_t>(kTone) + 400));
        break;
    case Heard::kUnchanged: {
        for (int64_t n = at - 240; n < at + 300; n += 24)
            ASSERT_GE(PeakOver(out_, n, 48), 0.48) << "a dip at " << n;
        const auto atFrame = static_cast<double>(at);
        const auto from = static_cast<size_t>(at);
        const double before = testing::PhaseAt(out_, from - 340, from - 40, kRate, t.hz, atFrame);
        const double after = testing::PhaseAt(out_, from + 40, from + 340, kRate, t.hz, atFrame);
        EXPECT_NEAR(std::remainder(after - before, 2 * std::numbers::pi), 0.0, 1e-3);
        EXPECT_NEAR(testing::EnvelopeAt(out_, from + 200, kRate, t.hz), 0.5, 1e-3);
        break;
    }
    case Heard::kJoin:
        for (int64_t n = at - 240; n < at + 300; n += 24)
            ASSERT_GE(PeakOver(out_, n, 48), 0.48) << "a dip at " << n;
        expectPhaseKeptAndPitch();
        break;
    case Heard::kFromTheFade:
        EXPECT_LT(PeakOver(out_, at, 24), 0.48) << "not taken over from the fade";
        EXPECT_GT(PeakOver(out_, at, 24), 0.1) << "taken over from silence";
        expectPhaseKeptAndPitch();
        break;
    }
    if (t.fadeFrom >= 0) ExpectFadeOutFrom(out_, t.fadeFrom, t.endFade);
}

// A joined tone: kNextHz from 0 for 2400 samples, then kHz in its run (asked
// for at 2000, it waits for that end) from 2400 to 7200.
std::vector<Post> JoinedTone() {
    return {Tone(0, 0, kNextHz, 2400), InRun(2000, 2000, kHz)};
}

template <typename... More> std::vector<Post> With(std::vector<Post> script, More... more) {
    (script.push_back(more), ...);
    return script;
}

// A run whose third tone came 100 samples into the hold of the second: it
// starts at 9700 and gives 48 samples back (1 ms), ending at 14452.
std::vector<Post> RunBehind() {
    return {Tone(0, 0, kNextHz), InRun(4400, 4400, kHz), InRun(9700, 9700, kNextHz)};
}

const Transition kTransitions[] = {
    // From silence.
    {"Silent, tone -> Sounding: its onset at its frame, faded in",
     {Tone(500, 1000)},
     Stage::kSilent,
     1000,
     Stage::kSounding,
     Heard::kOnset,
     kHz,
     kHz,
     kFade,
     1000 + kTone},
    {"Silent, tone in a run -> Sounding: no hold, the fade-out at its end",
     {InRun(500, 1000, kHz)},
     Stage::kSilent,
     1000,
     Stage::kSounding,
     Heard::kOnset,
     kHz,
     kHz,
     kFade,
     1000 + kTone},
    {"Silent, tone past the horizon -> Behind: its onset at the horizon, its full length",
     {Tone(1300, 1000)},
     Stage::kSilent,
     1300,
     Stage::kBehind,
     Heard::kOnset,
     kHz,
     kHz,
     kFade,
     1300 + kTone},
    {"Silent, tone wholly before the horizon -> Silent: dropped, nothing heard",
     {Tone(6000, 1000)},
     Stage::kSilent,
     6000,
     Stage::kSilent,
     Heard::kNothing},
    {"Silent, a run's tones taken together after a stall -> Behind: only the one not yet over",
     {InRun(11000, 1000, kNextHz), InRun(11000, 7000, kHz)},
     Stage::kSilent,
     11000,
     Stage::kBehind,
     Heard::kOnset,
     kHz,
     kHz,
     kFade,
     11000 + kTone},
    {"Silent, tone that cannot sound -> Sounding: nothing heard",
     {Tone(500, 1000, 30000)},
     Stage::kSilent,
     1000,
     Stage::kSounding,
     Heard::kNothing},
    // Inside a tone.
    {"Sounding, its end -> Fading: the fade-out from its end",
     {Tone(0, 0)},
     Stage::kSounding,
     kTone,
     Stage::kFading,
     Heard::kFadeOut},
    {"Sounding in a run, its end -> Held: full level on for the hold", JoinedTone(),
     Stage::kSounding, 7200, Stage::kHeld, Heard::kUnchanged, kHz, kHz, kFade, 7200 + kHold},
    {"Sounding, next in its run before the end -> Follower waiting: nothing changes",
     {Tone(0, 0), InRun(4400, 4400, kNextHz)},
     Stage::kSounding,
     4400,
     Stage::kFollowerWaiting,
     Heard::kUnchanged},
    {"Sounding, its end with the next in its run due within the tolerance -> Sounding: joined "
     "at the end",
     {Tone(0, 0), InRun(4700, 4900, kNextHz)},
     Stage::kSounding,
     4800,
     Stage::kSounding,
     Heard::kJoin,
     kNextHz,
     kHz,
     kFade,
     2 * kTone + kHold},
    {"Sounding, its end with the next in its run due past the tolerance -> Fading",
     {Tone(0, 0), InRun(4700, 5400, kNextHz)},
     Stage::kSounding,
     4800,
     Stage::kFading,
     Heard::kFadeOut},
    {"Sounding, gate closed and opened again within the tolerance -> Sounding: on to the "
     "opening, no gap",
     {Tone(0, 0, kHz, kEndless), GateClosed(4000, 4800, 1), GateOpened(4000, 4900, kNextHz)},
     Stage::kSounding,
     4900,
     Stage::kSounding,
     Heard::kJoin,
     kNextHz},
    {"Sounding, gate closed and opened again past the tolerance -> Fading at the closing",
     {Tone(0, 0, kHz, kEndless), GateClosed(4000, 4800, 1), GateOpened(4000, 5400, kNextHz)},
     Stage::kSounding,
     4800,
     Stage::kFading,
     Heard::kFadeOut,
     kHz,
     kHz,
     kGateFade},
    {"Sounding, end at a moment already rendered -> Fading at the horizon",
     {Tone(0, 0, kHz, kEndless), GateClosed(3000, 2000, 1)},
     Stage::kSounding,
     3000,
     Stage::kFading,
     Heard::kFadeOut,
     kHz,
     kHz,
     kGateFade},
    {"Sounding, tone -> Sounding: taken over at its frame, phase and level kept",
     {Tone(0, 0, kHz, kEndless), Tone(2000, 3000, kNextHz)},
     Stage::kSounding,
     3000,
     Stage::kSounding,
     Heard::kJoin,
     kNextHz,
     kHz,
     kFade,
     3000 + kTone},
    {"Sounding, retune -> Sounding: the new pitch at its frame, phase and level kept",
     {Tone(0, 0, kHz, kEndless), Retune(2000, 3000, 1, kNextHz)},
     Stage::kSounding,
     3000,
     Stage::kSounding,
     Heard::kJoin,
     kNextHz},
    {"Sounding, stop -> Fading: the fade-out from its frame",
     {Tone(0, 0, kHz, kEndless), Stop(2000, 3000)},
     Stage::kSounding,
     3000,
     Stage::kFading,
     Heard::kFadeOut},
    {"Sounding, fade at once -> Fading from the horizon, everything placed after it dropped",
     {Tone(0, 0, kHz, kEndless), Stop(2000, 9000), Tone(2000, 5000, kNextHz), FadeAtOnce(3000)},
     Stage::kSounding,
     3000,
     Stage::kFading,
     Heard::kFadeOut,
     kHz,
     kHz,
     kFade,
     -1,
     kFade,
     12000},
    // A follower waiting.
    {"Follower waiting, the end -> Sounding: joined at the end, its hold armed",
     {Tone(0, 0), InRun(4400, 4400, kNextHz)},
     Stage::kFollowerWaiting,
     kTone,
     Stage::kSounding,
     Heard::kJoin,
     kNextHz,
     kHz,
     kFade,
     2 * kTone + kHold},
    {"Follower waiting, another tone -> Follower waiting: the later one joins at the end",
     {Tone(0, 0), InRun(4400, 4400, kNextHz), Tone(4500, 4500, 3500)},
     Stage::kFollowerWaiting,
     kTone,
     Stage::kSounding,
     Heard::kJoin,
     3500,
     kHz,
     kFade,
     2 * kTone},
    // Past a joined tone's end.
    {"Held, no follower -> Fading at the hold's end", JoinedTone(), Stage::kHeld, 7200 + kHold,
     Stage::kFading, Heard::kFadeOut},
    {"Held, release -> Fading from its frame", With(JoinedTone(), Release(7800, 7800)),
     Stage::kHeld, 7800, Stage::kFading, Heard::kFadeOut},
    {"Held, follower -> Behind: at its own frame, no gap, 1 ms a tone given back",
     With(JoinedTone(), InRun(7500, 7500, kNextHz)), Stage::kHeld, 7500, Stage::kBehind,
     Heard::kJoin, kNextHz, kHz, kFade, 7500 + kTone - 48 + kHold},
    // A run behind its ticks.
    {"Behind, its end with the next in its run -> Behind: joined at the end, 1 ms shorter",
     With(RunBehind(), InRun(14000, 14460, kHz)), Stage::kBehind, 14452, Stage::kBehind,
     Heard::kJoin, kHz, kNextHz, kFade, 14452 + kTone - 48 + kHold},
    {"Behind, its end with the lag given back -> Sounding: the run on its ticks again",
     With(RunBehind(), InRun(14000, 14460, kHz), InRun(19000, 19210, kNextHz)), Stage::kBehind,
     19204, Stage::kSounding, Heard::kJoin, kNextHz, kHz, kFade, 24000 + kHold},
    // Fading out.
    {"Fading, tone -> Sounding: from the level the fade reached, phase kept",
     {Tone(0, 0), Tone(4000, 4840, kNextHz)},
     Stage::kFading,
     4840,
     Stage::kSounding,
     Heard::kFromTheFade,
     kNextHz,
     kHz,
     kFade,
     4840 + kTone},
    {"Fading, the fade's end -> Silent",
     {Tone(0, 0)},
     Stage::kFading,
     kTone + kFade,
     Stage::kSilent,
     Heard::kSilence},
};

INSTANTIATE_TEST_SUITE_P(Rules, TimelineTransition, ::testing::ValuesIn(kTransitions),
                         [](const auto& info) { return "row" + std::to_string(info.index); });

} // namespace
} // namespace ondrava::testing
