#include "audio/rtaudio_stream.h"

#include "audio/steady_now.h"

#include <RtAudio.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "audio/alsa_quiet.h"
#include "audio/synth_feeder.h"

namespace ondrava {

namespace {

using Clock = std::chrono::steady_clock;

// A stream that has not called back for this long is stuck.
constexpr auto kStallLimit = std::chrono::seconds(2);
// A new stream first takes as much as the device wants buffered, all at once;
// the stream counts as settled once the callback has waited this long.
constexpr auto kSettledGap = std::chrono::microseconds(3500);
constexpr auto kSettleLimit = std::chrono::milliseconds(300);

// What the callback needs; shared with the stream so that a stream closed in the
// background can still call back safely.
struct CallbackContext {
    explicit CallbackContext(std::shared_ptr<ToneSynth> s) : synth(std::move(s)) {}

    void Prepare(unsigned blockFrames, unsigned channelCount) {
        std::lock_guard lock(gate);
        channels = channelCount;
        feeder.emplace(*synth, std::max(blockFrames, 64u), std::max(blockFrames, 64u));
        mono.assign(std::max(blockFrames, 64u), 0.0f);
        lastCallback = SteadyNow();
    }

    // Afterwards this stream never touches the synth again.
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
        lastCallback.store(SteadyNow(), std::memory_order_relaxed);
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

int OnAudio(void* output, void* /*input*/, unsigned int frames, double /*streamTime*/,
            RtAudioStreamStatus /*status*/, void* context) {
    static_cast<CallbackContext*>(context)->Fill(static_cast<float*>(output), frames);
    return 0;
}

// RtAudio reports stream trouble here instead of printing it; Broken notices a
// failed stream by its callbacks, so there is nothing to do.
void SwallowError(RtAudioError::Type /*type*/, const std::string& /*text*/) {}

unsigned PickSampleRate(const RtAudio::DeviceInfo& info, unsigned wanted) {
    const auto& rates = info.sampleRates;
    if (rates.empty() || std::find(rates.begin(), rates.end(), wanted) != rates.end())
        return wanted;
    if (info.preferredSampleRate != 0) return info.preferredSampleRate;
    return rates.back();
}

} // namespace

struct RtAudioStream::State {
    std::unique_ptr<RtAudio> dac;
    std::shared_ptr<CallbackContext> context;

    bool Stalled() const {
        return SteadyNow() - context->lastCallback.load() >
               std::chrono::duration_cast<Clock::duration>(kStallLimit).count();
    }
};

std::unique_ptr<RtAudioStream> RtAudioStream::Open(std::shared_ptr<ToneSynth> synth,
                                                   const Settings& settings) {
    SilenceAlsaLibMessages();
    std::vector<RtAudio::Api> compiled;
    RtAudio::getCompiledApi(compiled);
    const auto api = RtAudio::LINUX_ALSA;
    if (std::find(compiled.begin(), compiled.end(), api) == compiled.end()) return nullptr;
    try {
        auto state = std::make_unique<State>();
        state->dac = std::make_unique<RtAudio>(api);
        state->dac->showWarnings(false);
        if (state->dac->getDeviceCount() == 0) return nullptr;
        const unsigned device = state->dac->getDefaultOutputDevice();
        const RtAudio::DeviceInfo info = state->dac->getDeviceInfo(device);
        if (!info.probed || info.outputChannels == 0) return nullptr;

        RtAudio::StreamParameters parameters;
        parameters.deviceId = device;
        // Hardware often takes stereo only.
        parameters.nChannels = std::min(2u, info.outputChannels);
        RtAudio::StreamOptions options;
        options.numberOfBuffers = settings.numberOfBuffers;
        options.streamName = "Ondrava";
        unsigned frames = settings.bufferFrames;

        state->context = std::make_shared<CallbackContext>(synth);
        state->dac->openStream(&parameters, nullptr, RTAUDIO_FLOAT32,
                               PickSampleRate(info, settings.sampleRate), &frames, &OnAudio,
                               state->context.get(), &options, &SwallowError);
        if (!state->dac->isStreamOpen()) return nullptr;
        // The synth renders at the rate the stream really runs, so pitch stays exact.
        synth->SetSampleRate(state->dac->getStreamSampleRate());
        // One block of silence before a tone from silence: see SetStartDelay.
        synth->SetStartDelay(frames);
        state->context->Prepare(frames, parameters.nChannels);
        std::unique_ptr<RtAudioStream> stream(new RtAudioStream(std::move(state)));
        stream->state_->dac->startStream();
        if (!stream->state_->dac->isStreamRunning()) return nullptr;
        return stream;
    } catch (const RtAudioError&) {
        return nullptr; // no device: stay silent
    }
}

RtAudioStream::RtAudioStream(std::unique_ptr<State> state) : state_(std::move(state)) {}

RtAudioStream::~RtAudioStream() {
    state_->context->Detach();
    try {
        if (state_->dac->isStreamRunning()) state_->dac->abortStream();
        if (state_->dac->isStreamOpen()) state_->dac->closeStream();
    } catch (const RtAudioError&) {
    }
}

// Lets the device's first fill of a new stream go by in silence. Rendered into
// that burst, the start of a tone would run far ahead of the clock, and a tone
// that the caller times by the clock (the PC speaker's gate) would overshoot.
// Tones of a known length need no such wait and start at once.
void RtAudioStream::Kick(bool clockTimed) {
    if (settled_) return;
    settled_ = true;
    if (!clockTimed) return;
    const auto& context = *state_->context;
    const auto give_up = Clock::now() + kSettleLimit;
    const auto gap = std::chrono::duration_cast<Clock::duration>(kSettledGap).count();
    while (Clock::now() < give_up) {
        std::this_thread::sleep_for(std::chrono::microseconds(500));
        if (context.pulled.load() > 0 && SteadyNow() - context.lastCallback.load() > gap) return;
    }
}

bool RtAudioStream::Broken() const {
    return !state_->dac->isStreamRunning() || state_->Stalled();
}

void RtAudioStream::Detach() {
    state_->context->Detach();
}

// Closing waits for RtAudio's stream thread, which a stuck device can hold.
bool RtAudioStream::CloseMayBlock() const {
    return state_->Stalled();
}

} // namespace ondrava
