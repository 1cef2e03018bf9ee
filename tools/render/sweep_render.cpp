// SPDX-License-Identifier: GPL-3.0-or-later
#include "render/sweep_render.h"

#include <algorithm>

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
    if (parameters.intervalMs == 0)
        throw RenderError("a Time change of 0 never ticks: the sweep would sound nothing");
    if (parameters.startPosition < kBandLow || parameters.startPosition > kBandHigh)
        throw RenderError("the start position must lie in 15000..20000");
    const milliseconds planned = PlannedLength(parameters, end);
    if (planned > kLongestRender)
        throw RenderError("that sweep runs longer than 24 hours; render less of it");

    OfflineOutput output(sampleRate, sink);
    SoundToneService toneService(output);
    PitSpeakerPorts speakerPorts(output);
    VirtualTickCounter tickCounter(output);
    FamilyQuery versionQuery(parameters.family);
    NoEvents eventPump;
    const InstalledPlatform platform(
        {&toneService, &versionQuery, &tickCounter, &speakerPorts, &eventPump});

    const nanoseconds interval = milliseconds(parameters.intervalMs);
    const nanoseconds limit = kLongestRender + kLongestTail;
    nanoseconds tickStart{0};
    int32_t position = parameters.startPosition;
    RenderResult result;
    for (;;) {
        if (end.ticks != 0 ? result.ticks == end.ticks : tickStart >= end.length) break;
        if (tickStart > limit) throw RenderError("the ticks run beyond 24 hours; render fewer");
        output.AdvanceTo(tickStart);
        tickCounter.NewWait();
        position = NextPosition(position, parameters.step);
        Bleeper::Bleep(static_cast<Bleeper::Frequency>(position), parameters.durationMs);
        ++result.ticks;
        tickStart = NextTickStart(tickStart, output.Elapsed(), interval);
        if (progress && planned.count() > 0)
            progress(std::min(1.0, std::chrono::duration<double>(output.Elapsed()) / planned));
    }

    // Stop, as the button does: the tone generator is silenced at once, and
    // what it still sounds dies away on its own.
    const nanoseconds stopAt =
        end.ticks != 0 ? tickStart : std::max<nanoseconds>(end.length, output.Elapsed());
    output.AdvanceTo(stopAt);
    Bleeper::NoSound();
    const nanoseconds tailLimit = output.Elapsed() + kLongestTail;
    while (!output.Synth().IsIdle() && output.Elapsed() < tailLimit)
        output.AdvanceTo(output.Elapsed() + milliseconds(1));
    result.frames = output.SamplesWritten();
    if (progress) progress(1.0);
    return result;
}

} // namespace ondrava::render
