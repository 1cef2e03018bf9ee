// SPDX-License-Identifier: GPL-3.0-or-later
#include "audio/audio_output.h"

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>

#include "audio/audio_log.h"

namespace ondrava {

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kHousekeepingPeriod = std::chrono::milliseconds(1000);

// A tone's way through the output is stamped with the monotonic clock, so a
// report can tell the key's path from the server's.
using audio_log::SayAt;

// A PipeWire server answering on its own socket is played to as its own
// client when that is asked for (the setting, or ONDRAVA_PIPEWIRE_NATIVE=1);
// else through its PulseAudio service.
bool UsePipeWireNative(const AudioOutput::Settings& settings) {
    const char* asked = std::getenv("ONDRAVA_PIPEWIRE_NATIVE");
    if (!settings.pipeWireNative && !(asked && std::string(asked) == "1")) return false;
    return PipeWireStream::ServerSocketPresent();
}

} // namespace

struct AudioOutput::Shared {
    Shared(Settings s, Opener o, std::shared_ptr<ToneSynth> sy)
        : settings(s), opener(std::move(o)), synth(std::move(sy)) {}

    const Settings settings;
    const Opener opener;
    const std::shared_ptr<ToneSynth> synth;

    std::mutex mutex;
    std::condition_variable wake;   // the housekeeper: a stream to open or watch, or quit
    std::condition_variable opened; // tones waiting: an open ended
    std::unique_ptr<OutputStream> stream;
    bool openWanted = false;
    bool opening = false;
    Clock::time_point openAsked{};    // when the open running now was asked for
    Clock::time_point openDeadline{}; // tones wait for the open until then
    Clock::time_point nextAttempt{};
    Clock::time_point lastUse{};
    bool idleWait = false; // the housekeeper sleeps until the release is due
    bool quit = false;

    // Under the lock: the housekeeper opens a stream; tones wait for it
    // until the deadline, which the server's answer may move.
    void AskForOpen(Clock::time_point now) {
        openWanted = true;
        openAsked = now;
        openDeadline = now + settings.openGrace;
        wake.notify_all();
    }

    // Under the lock: the stream, which broke, leaves the output (to be
    // closed without the lock) and a new one is asked for at a later tone.
    std::unique_ptr<OutputStream> DropBroken(Clock::time_point now) {
        nextAttempt = now + settings.retryInterval;
        auto broken = std::move(stream);
        broken->Detach(); // before a tone on another thread opens a new one
        return broken;
    }
};

AudioOutput::AudioOutput() : AudioOutput(Settings{}) {}

AudioOutput::AudioOutput(Settings settings)
    : AudioOutput(settings, [settings](std::shared_ptr<ToneSynth> synth,
                                       const std::function<void()>& answered) {
          return OpenDefault(std::move(synth), settings, answered);
      }) {}

AudioOutput::AudioOutput(Settings settings, Opener opener)
    : synth_(std::make_shared<ToneSynth>(settings.pulse.sampleRate)),
      shared_(std::make_shared<Shared>(settings, std::move(opener), synth_)),
      housekeeper_([shared = shared_] { Housekeep(shared); }) {}

AudioOutput::~AudioOutput() {
    FadeOutBeforeClose();
    bool stuckOpening = false;
    {
        std::lock_guard lock(shared_->mutex);
        shared_->quit = true;
        stuckOpening = shared_->opening;
    }
    shared_->wake.notify_all();
    if (stuckOpening) {
        // A hung server must not hold the exit; the thread closes what it
        // opens, if anything, and ends.
        housekeeper_.detach();
        return;
    }
    housekeeper_.join();
    if (shared_->stream) {
        shared_->stream->Detach();
        Close(std::move(shared_->stream));
    }
}

// A tone still sounding at exit fades out and is heard to its end before the
// stream goes, and so is a tone that ended just before: a stream disconnected
// with sound queued ends it with a click.
void AudioOutput::FadeOutBeforeClose() {
    Shared& s = *shared_;
    std::lock_guard lock(s.mutex); // the housekeeping keeps the stream meanwhile
    if (!s.stream || s.stream->Broken()) return;
    const auto now = Clock::now();
    const bool sounding = !synth_->IsIdle();
    if (!sounding && now - synth_->LastSounded() > s.settings.exitFadeWait) return;
    const auto deadline = now + s.settings.exitFadeWait;
    if (sounding) {
        synth_->FadeOutNow();
        while (!synth_->IsIdle()) {
            if (Clock::now() >= deadline) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    s.stream->WaitUntilHeard(deadline);
}

void AudioOutput::Prepare() {
    Shared& s = *shared_;
    std::lock_guard lock(s.mutex);
    const auto now = Clock::now();
    s.lastUse = now;
    if (s.stream || s.opening || s.openWanted || now < s.nextAttempt) return;
    SayAt("stream prepared ahead of the first tone", now);
    s.AskForOpen(now);
}

bool AudioOutput::Start() {
    Shared& s = *shared_;
    std::unique_lock lock(s.mutex);
    const auto now = Clock::now();
    SayAt("tone asked for", now);
    s.lastUse = now;
    if (s.idleWait) s.wake.notify_all(); // sounding, the stream is watched again
    if (s.stream && s.stream->Broken()) {
        // A dead stream renders nothing: the tone goes on without sound and
        // a later tone opens a new stream, as after the housekeeping's check.
        SayAt("stream broken (server gone or stalled): tone timed without sound", now);
        auto broken = s.DropBroken(now);
        lock.unlock();
        Close(std::move(broken));
        return false;
    }
    if (!s.stream) {
        if (!s.opening && !s.openWanted) {
            if (now < s.nextAttempt) {
                SayAt("no stream ready: tone timed without sound", now);
                return false;
            }
            s.AskForOpen(now);
        }
        // Past the deadline an open still running is a server that hangs:
        // the tone goes on without sound at once. The server's answer moves
        // the deadline.
        const auto ended = [&s] { return s.stream || (!s.opening && !s.openWanted); };
        while (!ended() && Clock::now() < s.openDeadline)
            s.opened.wait_until(lock, s.openDeadline);
        if (!s.stream) {
            SayAt("no stream ready: tone timed without sound", Clock::now());
            return false;
        }
    }
    if (audio_log::Enabled())
        SayAt("tone handed to the stream (lead " +
                  std::to_string(
                      std::chrono::duration<double, std::milli>(s.stream->Lead()).count()) +
                  " ms)",
              Clock::now());
    return true;
}

std::unique_ptr<OutputStream> AudioOutput::OpenDefault(std::shared_ptr<ToneSynth> synth,
                                                       const Settings& settings,
                                                       const std::function<void()>& answered) {
    // The streams say themselves where they opened.
    bool pipeWireAnswered = false;
    if (UsePipeWireNative(settings)) {
        const auto began = Clock::now();
        if (auto pipeWire = PipeWireStream::Open(synth, settings.pipeWire, [&] {
                pipeWireAnswered = true;
                if (answered) answered();
            }))
            return pipeWire;
        if (!pipeWireAnswered && Clock::now() - began >= settings.pipeWire.connectTimeout / 2) {
            audio_log::Say("the PipeWire server took the connection but did not answer: "
                           "no other way tried, each would wait on the same server");
            return nullptr;
        }
        audio_log::Say("no native PipeWire stream: trying its PulseAudio service");
    }
    const auto began = Clock::now();
    const auto pulseAnswered = [&] {
        if (!pipeWireAnswered && answered) answered(); // once in all
    };
    if (auto pulse = PulseStream::Open(synth, settings.pulse, pulseAnswered)) return pulse;
    // A server that is not there refuses at once; one that took the
    // connection and kept silent ran out the connect timeout.
    if (Clock::now() - began >= settings.pulse.connectTimeout / 2) {
        audio_log::Say("the PulseAudio server took the connection but did not answer: "
                       "no ALSA fallback, its default device would wait on the same server");
        return nullptr;
    }
    audio_log::Say("no PulseAudio server answered: falling back to ALSA");
    return AlsaStream::Open(std::move(synth), settings.alsa);
}

// The stream is detached already.
void AudioOutput::Close(std::unique_ptr<OutputStream> stream) {
    if (stream->CloseMayBlock())
        std::thread([s = std::move(stream)]() mutable { s.reset(); }).detach();
    else
        stream.reset();
}

void AudioOutput::Housekeep(const std::shared_ptr<Shared>& shared) {
    Shared& s = *shared;
    std::unique_lock lock(s.mutex);
    while (!s.quit) {
        if (s.openWanted) {
            s.openWanted = false;
            s.opening = true;
            // No stream renders the synth now: what was queued for one that
            // broke, or while none ran, is not heard on the new one.
            s.synth->Reset();
            lock.unlock();
            const auto began = Clock::now();
            const auto answered = [&s] {
                std::lock_guard answeredLock(s.mutex);
                s.openDeadline = std::max(s.openDeadline, s.openAsked + s.settings.answeredGrace);
                s.opened.notify_all();
                audio_log::Say("the server answered the connection");
            };
            auto stream = s.opener(s.synth, answered); // long when the server hangs
            if (audio_log::Enabled()) {
                const auto ms = std::chrono::duration<double, std::milli>(Clock::now() - began);
                audio_log::Say("opening took " + std::to_string(ms.count()) + " ms");
            }
            lock.lock();
            s.opening = false;
            if (s.quit) {
                if (stream) {
                    stream->Detach();
                    Close(std::move(stream));
                }
                break;
            }
            const auto now = Clock::now();
            if (stream) {
                s.stream = std::move(stream);
                s.lastUse = now;
            } else {
                audio_log::Say(
                    "no sound device: tones are timed silently; retrying at a later tone");
                s.nextAttempt = now + s.settings.retryInterval;
            }
            s.opened.notify_all();
            continue;
        }
        // Without a stream nothing is watched: no wake-ups until a tone asks.
        if (!s.stream) {
            s.wake.wait(lock);
            continue;
        }
        // Sounding, the stream is watched every period; idle, the
        // housekeeper sleeps until its release is due or a tone comes, and
        // at least a period, so that the tone a stream was just opened for
        // finds it.
        const auto release =
            s.stream->PausesWhenIdle() ? s.settings.pausedRelease : s.settings.idleRelease;
        if (s.synth->IsIdle()) {
            s.idleWait = true;
            s.wake.wait_until(lock,
                              std::max(s.lastUse + release, Clock::now() + kHousekeepingPeriod));
            s.idleWait = false;
        } else {
            s.wake.wait_for(lock, kHousekeepingPeriod);
        }
        if (s.quit || !s.stream) continue;
        const auto now = Clock::now();
        if (!s.synth->IsIdle()) s.lastUse = now;
        const bool broken = s.stream->Broken();
        if (!broken && now - s.lastUse < release) continue;
        // A broken stream is retried at a later tone, not at once.
        std::unique_ptr<OutputStream> stream;
        if (broken) {
            audio_log::Say("stream broken (server gone or stalled): reconnecting at a later tone");
            stream = s.DropBroken(now);
        } else {
            audio_log::Say("stream released after silence");
            stream = std::move(s.stream);
            stream->Detach();
        }
        lock.unlock();
        Close(std::move(stream));
        lock.lock();
    }
}

} // namespace ondrava
