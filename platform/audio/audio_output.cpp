#include "platform/audio/audio_output.h"

#include <RtAudio.h>

#include <algorithm>
#include <atomic>
#include <optional>
#include <thread>
#include <vector>

#include "platform/audio/alsa_quiet.h"
#include "platform/audio/synth_feeder.h"

namespace ondrava {

namespace {

using Clock = std::chrono::steady_clock;

// A stream that has not called back for this long is stuck (a frozen server).
constexpr auto kStallLimit = std::chrono::seconds(2);
// A stream that pulled this much more than real time spins on failing writes
// (RtAudio's PulseAudio loop keeps calling back after the server died).
constexpr double kRaceLimitSeconds = 1.0;
constexpr auto kHousekeepingPeriod = std::chrono::milliseconds(200);
// A new stream first takes as much as the server wants buffered, all at once;
// the stream counts as settled once the callback has waited this long.
constexpr auto kSettledGap = std::chrono::microseconds(3500);
constexpr auto kSettleLimit = std::chrono::milliseconds(300);

int64_t Now() { return Clock::now().time_since_epoch().count(); }

// What the callback needs; shared with the stream so that a stream closed in the
// background can still call back safely.
struct CallbackContext {
    explicit CallbackContext(std::shared_ptr<ToneSynth> s) : synth(std::move(s)) {}

    void Prepare(unsigned blockFrames, unsigned channelCount) {
        std::lock_guard lock(gate);
        channels = channelCount;
        feeder.emplace(*synth, std::max(blockFrames, 64u), std::max(blockFrames, 64u));
        mono.assign(std::max(blockFrames, 64u), 0.0f);
        lastCallback = Now();
    }

    // Called with the callback's gate held for the moment it takes; afterwards
    // this stream never touches the synth again.
    void Detach() {
        std::lock_guard lock(gate);
        detached = true;
    }

    void Fill(float* out, unsigned frames) {
        std::lock_guard lock(gate);
        if (detached || !feeder) {
            std::fill_n(out, static_cast<size_t>(frames) * channels, 0.0f);
            return;
        }
        if (channels == 1) {
            feeder->Fill(out, frames);
        } else {
            for (unsigned done = 0; done < frames;) {
                const unsigned piece = std::min<unsigned>(frames - done, mono.size());
                feeder->Fill(mono.data(), piece);
                for (unsigned i = 0; i < piece; ++i)
                    std::fill_n(out + static_cast<size_t>(done + i) * channels, channels, mono[i]);
                done += piece;
            }
        }
        pulled.fetch_add(frames, std::memory_order_relaxed);
        lastCallback.store(Now(), std::memory_order_relaxed);
    }

    std::mutex gate;
    bool detached = false;
    std::shared_ptr<ToneSynth> synth; // before feeder: the feeder refers to it
    std::optional<SynthFeeder> feeder;
    std::vector<float> mono;
    unsigned channels = 1;
    std::atomic<uint64_t> pulled{0};
    std::atomic<int64_t> lastCallback{0};
};

// Lets the server's first fill of a new stream go by in silence. Rendered into
// that burst, the start of a tone would run far ahead of the clock, and a tone
// that the caller times by the clock (the PC speaker's gate) would overshoot.
// Tones of a known length need no such wait and start at once.
void WaitUntilSettled(const CallbackContext& context) {
    const auto give_up = Clock::now() + kSettleLimit;
    const auto gap = std::chrono::duration_cast<Clock::duration>(kSettledGap).count();
    while (Clock::now() < give_up) {
        std::this_thread::sleep_for(std::chrono::microseconds(500));
        if (context.pulled.load() > 0 && Now() - context.lastCallback.load() > gap) return;
    }
}

int OnAudio(void* output, void* /*input*/, unsigned int frames, double /*streamTime*/,
            RtAudioStreamStatus /*status*/, void* context) {
    static_cast<CallbackContext*>(context)->Fill(static_cast<float*>(output), frames);
    return 0;
}

// RtAudio reports stream trouble here instead of printing it; the housekeeping
// notices a broken stream by its callbacks, so there is nothing to do.
void SwallowError(RtAudioError::Type /*type*/, const std::string& /*text*/) {}

unsigned PickSampleRate(const RtAudio::DeviceInfo& info, unsigned wanted) {
    const auto& rates = info.sampleRates;
    if (rates.empty() || std::find(rates.begin(), rates.end(), wanted) != rates.end())
        return wanted;
    if (info.preferredSampleRate != 0) return info.preferredSampleRate;
    return rates.back();
}

} // namespace

struct AudioOutput::Stream {
    std::unique_ptr<RtAudio> dac;
    std::shared_ptr<CallbackContext> context;
    Clock::time_point openedAt;
    double sampleRate = 0.0;

    bool Stalled() const {
        return Now() - context->lastCallback.load() >
               std::chrono::duration_cast<Clock::duration>(kStallLimit).count();
    }

    static void Close(std::unique_ptr<Stream> stream) {
        stream->context->Detach();
        auto close = [](std::unique_ptr<Stream> s) {
            try {
                if (s->dac->isStreamRunning()) s->dac->abortStream();
                if (s->dac->isStreamOpen()) s->dac->closeStream();
            } catch (const RtAudioError&) {
            }
        };
        // Closing waits for RtAudio's stream thread, which a stuck server can hold
        // forever: such a stream is closed in the background instead.
        if (stream->Stalled())
            std::thread(close, std::move(stream)).detach();
        else
            close(std::move(stream));
    }
};

AudioOutput::AudioOutput() : AudioOutput(Settings{}) {}

AudioOutput::AudioOutput(Settings settings)
    : settings_(settings), synth_(std::make_shared<ToneSynth>(settings.sampleRate)),
      housekeeper_([this] { Housekeep(); }) {}

AudioOutput::~AudioOutput() {
    {
        std::lock_guard lock(mutex_);
        quit_ = true;
    }
    wake_.notify_all();
    housekeeper_.join();
    if (stream_) Stream::Close(std::move(stream_));
}

bool AudioOutput::Start() {
    bool openedNow = false;
    return StartStream(openedNow);
}

bool AudioOutput::StartClockTimed() {
    bool openedNow = false;
    if (!StartStream(openedNow)) return false;
    if (openedNow) {
        std::shared_ptr<CallbackContext> context;
        {
            std::lock_guard lock(mutex_);
            if (stream_) context = stream_->context;
        }
        if (context) WaitUntilSettled(*context);
    }
    return true;
}

bool AudioOutput::StartStream(bool& openedNow) {
    std::lock_guard lock(mutex_);
    const auto now = Clock::now();
    lastUse_ = now;
    if (stream_) return true;
    if (now < nextAttempt_) return false;
    stream_ = OpenStream();
    if (!stream_) {
        nextAttempt_ = now + settings_.retryInterval;
        return false;
    }
    openedNow = true;
    wake_.notify_all();
    return true;
}

std::unique_ptr<AudioOutput::Stream> AudioOutput::OpenStream() {
    SilenceAlsaLibMessages();
    std::vector<RtAudio::Api> compiled;
    RtAudio::getCompiledApi(compiled);
    for (const auto api : {RtAudio::LINUX_PULSE, RtAudio::LINUX_ALSA}) {
        if (std::find(compiled.begin(), compiled.end(), api) == compiled.end()) continue;
        try {
            auto stream = std::make_unique<Stream>();
            stream->dac = std::make_unique<RtAudio>(api);
            stream->dac->showWarnings(false);
            if (stream->dac->getDeviceCount() == 0) continue;
            const unsigned device = stream->dac->getDefaultOutputDevice();
            const RtAudio::DeviceInfo info = stream->dac->getDeviceInfo(device);
            if (!info.probed || info.outputChannels == 0) continue;

            RtAudio::StreamParameters parameters;
            parameters.deviceId = device;
            // The server mixes a mono stream; hardware often takes stereo only.
            parameters.nChannels = api == RtAudio::LINUX_PULSE ? 1u : std::min(2u, info.outputChannels);
            RtAudio::StreamOptions options;
            options.numberOfBuffers = settings_.numberOfBuffers;
            options.streamName = "Ondrava";
            unsigned frames = settings_.bufferFrames;

            stream->context = std::make_shared<CallbackContext>(synth_);
            stream->dac->openStream(&parameters, nullptr, RTAUDIO_FLOAT32,
                                    PickSampleRate(info, settings_.sampleRate), &frames, &OnAudio,
                                    stream->context.get(), &options, &SwallowError);
            if (!stream->dac->isStreamOpen()) continue;
            // The synth renders at the rate the stream really runs, so pitch stays exact.
            stream->sampleRate = stream->dac->getStreamSampleRate();
            synth_->SetSampleRate(stream->sampleRate);
            // One block of silence before a tone from silence: see SetStartDelay.
            synth_->SetStartDelay(frames);
            stream->context->Prepare(frames, parameters.nChannels);
            stream->openedAt = Clock::now();
            stream->dac->startStream();
            if (!stream->dac->isStreamRunning()) {
                Stream::Close(std::move(stream));
                continue;
            }
            return stream;
        } catch (const RtAudioError&) {
            // No server, no device: try the next way, else stay silent.
        }
    }
    return nullptr;
}

bool AudioOutput::Broken(const Stream& stream, Clock::time_point now) const {
    if (!stream.dac->isStreamRunning() || stream.Stalled()) return true;
    const double elapsed = std::chrono::duration<double>(now - stream.openedAt).count();
    const double pulled = static_cast<double>(stream.context->pulled.load());
    return pulled > (elapsed + kRaceLimitSeconds) * stream.sampleRate;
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
        const bool broken = Broken(*stream_, now);
        if (!broken && now - lastUse_ < settings_.idleRelease) continue;
        // A broken stream is retried at a later tone, not at once.
        if (broken) nextAttempt_ = now + settings_.retryInterval;
        auto stream = std::move(stream_);
        stream->context->Detach(); // before a tone on another thread opens a new one
        lock.unlock();
        Stream::Close(std::move(stream));
        lock.lock();
    }
}

} // namespace ondrava
