// SPDX-License-Identifier: GPL-3.0-or-later
#include "render/sweep_render.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "audio/pit_speaker_ports.h"
#include "audio/sound_tone_service.h"
#include "platform/event_pump.h"
#include "platform/version_query.h"
#include "render/offline_output.h"
#include "render/render_error.h"
#include "render/sweep_step.h"
#include "tone/bleeper.h"

namespace ondrava::render {

namespace {

using std::chrono::milliseconds;
using std::chrono::nanoseconds;

class FamilyQuery final : public VersionQuery {
  public:
    explicit FamilyQuery(Family family) : family_(family) {}
    bool GetVersionExA(OSVersionInfoA& info) override {
        info.dwPlatformId =
            family_ == Family::kNT ? VER_PLATFORM_WIN32_NT : VER_PLATFORM_WIN32_WINDOWS;
        return true;
    }

  private:
    Family family_;
};

// No window to keep alive while a long PC-speaker tone waits.
class NoEvents final : public EventPump {
  public:
    void ProcessMessages() override {}
};

// The Bleeper module holds its platform globally; this one lives only as long
// as the render.
class InstalledPlatform {
  public:
    explicit InstalledPlatform(const Bleeper::Platform& platform) {
        Bleeper::InstallPlatform(platform);
        Bleeper::Initialize();
    }
    ~InstalledPlatform() { Bleeper::InstallPlatform({}); }
    InstalledPlatform(const InstalledPlatform&) = delete;
    InstalledPlatform& operator=(const InstalledPlatform&) = delete;
};

// Expirations that pass while a tick runs collapse into one tick at its end;
// otherwise the next tick comes at the timer's next expiration.
nanoseconds NextTickStart(nanoseconds tickStart, nanoseconds tickEnd, nanoseconds interval) {
    const nanoseconds nextExpiry = (tickStart / interval + 1) * interval;
    return std::max(nextExpiry, tickEnd);
}

// Waits out the tail of the last tone (its own end, its fade) after the stop.
constexpr milliseconds kLongestTail{5000};

// The sweep as the window runs it, on the output's virtual clock: the tone
// generator installed with the services of the chosen family, and the ticks.
class SweepRun {
  public:
    SweepRun(const SweepParameters& parameters, unsigned sampleRate, const SampleSink& sink)
        : parameters_(parameters), output_(sampleRate, sink), toneService_(output_),
          speakerPorts_(output_), tickCounter_(output_), versionQuery_(parameters.family),
          platform_({&toneService_, &versionQuery_, &tickCounter_, &speakerPorts_, &eventPump_}),
          position_(parameters.startPosition) {}

    OfflineOutput& Output() { return output_; }
    nanoseconds NextTick() const { return nextTick_; }

    // The slider goes back to where it stood before the first tick.
    void ReturnToStart() { position_ = parameters_.startPosition; }
    // Renders the sound up to the next tick's moment.
    void ReachNextTick() { output_.AdvanceTo(nextTick_); }
    // Runs the next tick: the slider steps and the tone generator sounds it.
    void Tick() {
        ReachNextTick();
        tickCounter_.NewWait();
        position_ = NextPosition(position_, parameters_.step);
        Bleeper::Bleep(static_cast<Bleeper::Frequency>(position_), parameters_.durationMs);
        nextTick_ =
            NextTickStart(nextTick_, output_.Elapsed(), milliseconds(parameters_.intervalMs));
    }
    // Stop, as the button does, at this moment: the tone generator is
    // silenced at once, and what it still sounds dies away on its own.
    void StopAt(nanoseconds when) {
        output_.AdvanceTo(when);
        Bleeper::NoSound();
        const nanoseconds tailLimit = output_.Elapsed() + kLongestTail;
        while (!output_.Synth().IsIdle() && output_.Elapsed() < tailLimit)
            output_.AdvanceTo(output_.Elapsed() + milliseconds(1));
    }

  private:
    SweepParameters parameters_;
    OfflineOutput output_;
    SoundToneService toneService_;
    PitSpeakerPorts speakerPorts_;
    VirtualTickCounter tickCounter_;
    FamilyQuery versionQuery_;
    NoEvents eventPump_;
    InstalledPlatform platform_;
    int32_t position_;
    nanoseconds nextTick_{0};
};

void CheckParameters(const SweepParameters& parameters, milliseconds planned) {
    if (parameters.intervalMs == 0)
        throw RenderError("a Time change of 0 never ticks: the sweep would sound nothing");
    if (parameters.startPosition < kBandLow || parameters.startPosition > kBandHigh)
        throw RenderError("--start: must lie in 15000..20000");
    if (planned > kLongestRender)
        throw RenderError("that sweep runs longer than 24 hours; render less of it");
}

// The last samples rendered, to compare the sound before two moments.
class RecentSamples {
  public:
    explicit RecentSamples(size_t count) : ring_(count, 0.0f) {}
    void Add(std::span<const float> samples) {
        for (const float sample : samples) {
            ring_[next_] = sample;
            next_ = (next_ + 1) % ring_.size();
        }
    }
    // Oldest first.
    std::vector<float> InOrder() const {
        std::vector<float> out(ring_.begin() + static_cast<ptrdiff_t>(next_), ring_.end());
        out.insert(out.end(), ring_.begin(), ring_.begin() + static_cast<ptrdiff_t>(next_));
        return out;
    }

  private:
    std::vector<float> ring_;
    size_t next_ = 0;
};

// The sound before the loop's end matches the sound before its start within
// 1e-6 (-120 dBFS; the synth's rounding stays far below): the same pitch,
// phase and level, so the loop played on continues as the sweep does.
bool SameSound(const std::vector<float>& a, const std::vector<float>& b) {
    for (size_t i = 0; i < a.size(); ++i)
        if (std::abs(a[i] - b[i]) > 1e-6f) return false;
    return true;
}

} // namespace

std::chrono::milliseconds PlannedLength(const SweepParameters& parameters, const RenderEnd& end) {
    // A tick lasts its interval, or its tone when that holds the thread longer.
    const uint64_t toneMs = parameters.durationMs > 0 ? uint64_t(parameters.durationMs) : 0;
    if (end.ticks == 0) return std::max(end.length, milliseconds(toneMs));
    const uint64_t tickMs = std::max<uint64_t>(parameters.intervalMs, toneMs);
    // Anything beyond the longest render is refused, however far beyond.
    const uint64_t cap = uint64_t(milliseconds(kLongestRender).count()) + 1;
    if (tickMs != 0 && end.ticks > cap / tickMs) return milliseconds(cap);
    return milliseconds(end.ticks * tickMs);
}

RenderResult RenderSweep(const SweepParameters& parameters, const RenderEnd& end,
                         unsigned sampleRate, const SampleSink& sink, const Progress& progress) {
    const milliseconds planned = PlannedLength(parameters, end);
    CheckParameters(parameters, planned);

    SweepRun run(parameters, sampleRate, sink);
    OfflineOutput& output = run.Output();
    const nanoseconds limit = kLongestRender + kLongestTail;
    RenderResult result;
    for (;;) {
        if (end.ticks != 0 ? result.ticks == end.ticks : run.NextTick() >= end.length) break;
        if (run.NextTick() > limit)
            throw RenderError("the ticks run beyond 24 hours; render fewer");
        run.Tick();
        ++result.ticks;
        if (progress && planned.count() > 0)
            progress(std::min(1.0, std::chrono::duration<double>(output.Elapsed()) / planned));
    }
    run.StopAt(end.ticks != 0 ? run.NextTick()
                              : std::max<nanoseconds>(end.length, output.Elapsed()));
    result.frames = output.SamplesWritten();
    if (progress) progress(1.0);
    return result;
}

TurnOfTheBand TurnOf(int32_t startPosition, int32_t step) {
    // The slider's positions repeat once one comes again; the turn is the
    // ticks between its first and second visit. A sweep that starts off that
    // cycle (a start between the steps, a step down to the bottom) turns on
    // it from where it joins it.
    std::vector<int64_t> seenAt(kBandHigh - kBandLow + 1, -1);
    int32_t position = startPosition;
    for (int64_t tick = 0;; ++tick) {
        int64_t& seen = seenAt[static_cast<size_t>(position - kBandLow)];
        if (seen >= 0) {
            int32_t first = startPosition;
            for (int64_t i = 0; i < seen; ++i)
                first = NextPosition(first, step);
            return {first, static_cast<uint64_t>(tick - seen)};
        }
        seen = tick;
        position = NextPosition(position, step);
    }
}

LoopResult RenderLoop(const SweepParameters& parameters, uint64_t ticks, unsigned sampleRate,
                      const SampleSink& sink, const Progress& progress) {
    CheckParameters(parameters, {});
    SweepParameters turnParameters = parameters;
    if (ticks == 0) {
        const TurnOfTheBand turn = TurnOf(parameters.startPosition, parameters.step);
        turnParameters.startPosition = turn.startPosition;
        ticks = turn.ticks;
    }
    const milliseconds turnLength = PlannedLength(turnParameters, RenderEnd{ticks, {}});
    CheckParameters(turnParameters, turnLength);
    // The speaker's pitches, 1193181 / divisor Hz, never hold whole cycles
    // in whole milliseconds: its tones that join never come back to their phase.
    const bool joined = parameters.durationMs == -1 ||
                        static_cast<int64_t>(parameters.durationMs) >= parameters.intervalMs;
    if (parameters.family == Family::k9x && joined)
        throw RenderError("--loop: the PC speaker's tones join here, and their pitches (1193181 / "
                          "divisor Hz) never bring the phase back to where it started; a Duration "
                          "shorter than the Time change loops");

    // One turn is rendered and let go before the loop's, so that the loop
    // starts where a turn ends: on the last tone's pitch and phase, its hold
    // and lateness, exactly as its own last turn will leave it. The loop is
    // the sound from its first tick's moment to the moment the same tick
    // would come again, with tones from silence starting on their ticks (no
    // lead-in).
    constexpr size_t kCompared = 512;
    RecentSamples recent(kCompared);
    bool keeping = false;
    LoopResult result;
    SweepRun run(turnParameters, sampleRate, [&](std::span<const float> samples) {
        recent.Add(samples);
        if (!keeping) return;
        sink(samples);
        result.frames += samples.size();
    });
    run.Output().SetLead(std::chrono::microseconds(0));
    // Each turn starts from the start position: the slider comes back to it by
    // itself at the end of a turn of the band, and is put back after N ticks.
    for (uint64_t i = 0; i < ticks; ++i)
        run.Tick();
    run.ReachNextTick();
    const std::vector<float> beforeStart = recent.InOrder();
    const nanoseconds start = run.NextTick();
    keeping = true;

    // Tones that join carry their phase across: a turn whose cycles do not
    // come out whole ends on another phase than it began, and the loop then
    // takes as many turns as bring the phase back.
    const auto planned = 2 * std::chrono::duration<double>(turnLength); // and the one before
    for (;;) {
        run.ReturnToStart();
        for (uint64_t i = 0; i < ticks; ++i) {
            run.Tick();
            if (progress && planned.count() > 0)
                progress(std::min(1.0, run.Output().Elapsed() / planned));
        }
        ++result.turns;
        run.ReachNextTick();
        if (SameSound(recent.InOrder(), beforeStart)) break;
        if (result.turns == kMostLoopTurns || run.NextTick() - start > kLongestRender)
            throw RenderError("--loop: these tones join, and their phase does not come back to "
                              "where it started within " +
                              std::to_string(result.turns) +
                              " turns (the tone service's tones of whole seconds loop in one)");
    }
    keeping = false;
    result.ticks = ticks * result.turns;
    if (progress) progress(1.0);
    return result;
}

} // namespace ondrava::render
