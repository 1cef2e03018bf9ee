#include "audio/audio_output.h"

#include "audio/audio_log.h"

namespace ondrava {

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kHousekeepingPeriod = std::chrono::milliseconds(200);

} // namespace

AudioOutput::AudioOutput() : AudioOutput(Settings{}) {}

AudioOutput::AudioOutput(Settings settings)
    : settings_(settings), synth_(std::make_shared<ToneSynth>(settings.pulse.sampleRate)),
      housekeeper_([this] { Housekeep(); }) {}

AudioOutput::~AudioOutput() {
    {
        std::lock_guard lock(mutex_);
        quit_ = true;
    }
    wake_.notify_all();
    housekeeper_.join();
    if (stream_) {
        stream_->Detach();
        Close(std::move(stream_));
    }
}

bool AudioOutput::Start() {
    return StartStream(false);
}

bool AudioOutput::StartClockTimed() {
    return StartStream(true);
}

bool AudioOutput::StartStream(bool clockTimed) {
    std::lock_guard lock(mutex_);
    const auto now = Clock::now();
    lastUse_ = now;
    if (!stream_) {
        if (now < nextAttempt_) return false;
        stream_ = OpenStream();
        if (!stream_) {
            audio_log::Say("no sound device: tones are timed silently; retrying at a later tone");
            nextAttempt_ = now + settings_.retryInterval;
            return false;
        }
        wake_.notify_all();
    }
    // Under the lock: the housekeeping cannot take the stream away meanwhile.
    stream_->Kick(clockTimed);
    return true;
}

std::unique_ptr<OutputStream> AudioOutput::OpenStream() {
    if (auto pulse = PulseStream::Open(synth_, settings_.pulse)) {
        audio_log::Say("stream opened on the PulseAudio server");
        return pulse;
    }
    audio_log::Say("no PulseAudio server answered: falling back to ALSA");
    auto alsa = AlsaStream::Open(synth_, settings_.alsa);
    if (alsa) audio_log::Say("stream opened on ALSA");
    return alsa;
}

// The stream is detached already.
void AudioOutput::Close(std::unique_ptr<OutputStream> stream) {
    if (stream->CloseMayBlock())
        std::thread([s = std::move(stream)]() mutable { s.reset(); }).detach();
    else
        stream.reset();
}

void AudioOutput::Housekeep() {
    std::unique_lock lock(mutex_);
    while (!quit_) {
        if (!stream_) {
            wake_.wait(lock);
            continue;
        }
        wake_.wait_for(lock, kHousekeepingPeriod);
        if (quit_ || !stream_) continue;
        const auto now = Clock::now();
        if (!synth_->IsIdle()) lastUse_ = now;
        const bool broken = stream_->Broken();
        if (!broken && now - lastUse_ < settings_.idleRelease) continue;
        // A broken stream is retried at a later tone, not at once.
        if (broken) {
            audio_log::Say("stream broken (server gone or stalled): reconnecting at a later tone");
            nextAttempt_ = now + settings_.retryInterval;
        } else {
            audio_log::Say("stream released after silence");
        }
        auto stream = std::move(stream_);
        stream->Detach(); // before a tone on another thread opens a new one
        lock.unlock();
        Close(std::move(stream));
        lock.lock();
    }
}

} // namespace ondrava
