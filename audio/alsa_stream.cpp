// SPDX-License-Identifier: GPL-3.0-or-later
#include "audio/alsa_stream.h"

#include "audio/audio_log.h"
#include "audio/steady_now.h"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "audio/alsa_quiet.h"
#include "audio/recent_maximum.h"
#include "audio/render_priority.h"
#include "audio/timing_budget.h"

namespace ondrava {

namespace {

using Clock = std::chrono::steady_clock;

// A stream that has written nothing for this long is stuck.
constexpr auto kStallLimit = std::chrono::seconds(2);

void Say(const std::string& message) {
    if (audio_log::Enabled()) audio_log::Say(message);
}

std::string Error(int code) {
    return snd_strerror(code);
}

} // namespace

struct AlsaStream::Device {
    snd_pcm_t* pcm = nullptr;
    std::shared_ptr<ToneSynth> synth;
    unsigned channels = 1;
    unsigned rate = 48000;
    snd_pcm_uframes_t block = 240;
    snd_pcm_uframes_t buffer = 960;

    std::thread writer;
    std::atomic<bool> stop{false};
    // Detach waits for a render in progress: after it the synth is not touched.
    std::atomic<bool> detached{false};
    std::atomic<bool> rendering{false};
    std::atomic<bool> failed{false};
    std::atomic<int64_t> lastWrite{0};
    // When the last frame written so far is heard, as the device's delay told.
    std::atomic<int64_t> lastHeard{0};

    ~Device() {
        stop = true;
        if (writer.joinable()) writer.join();
        if (pcm) snd_pcm_close(pcm);
    }

    bool Stalled() const {
        return SteadyNow() - lastWrite.load() >
               std::chrono::duration_cast<Clock::duration>(kStallLimit).count();
    }

    Clock::duration FramesToDuration(int64_t frames) const {
        return std::chrono::duration_cast<Clock::duration>(
            std::chrono::duration<double>(static_cast<double>(frames) / rate));
    }

    // The device asks by having room for a block: the thread waits for that,
    // then renders the block, placed on the timeline by the device's delay
    // before it (what is queued ahead of it), so no frame is rendered more
    // than the buffer before it is heard. The lead follows the largest delay
    // of the last second or two. A device that holds no samples (a file or
    // null device) takes them as fast as they come: while it does, blocks
    // are written at the clock's pace, as a device of this buffer would take
    // them; once it holds samples again, its delay places them again.
    void Write() {
        RaiseRenderThreadPriority();
        std::vector<float> mono(block);
        std::vector<float> frames(block * channels);
        const auto bufferDuration = FramesToDuration(static_cast<int64_t>(buffer));
        RecentMaximum recentLatency(std::chrono::seconds(1));
        recentLatency.Add(std::chrono::duration_cast<std::chrono::microseconds>(bufferDuration),
                          Clock::now()); // until the device tells its delay
        auto lead = timing::ScheduleLead(recentLatency.Get());
        int64_t written = 0;
        bool unclocked = false;
        Clock::time_point paceStart{}; // while unclocked: frame 0's moment
        Clock::time_point nextHeard{}; // when the next frame to write is heard
        while (!stop.load()) {
            if (unclocked)
                std::this_thread::sleep_until(
                    paceStart + FramesToDuration(written - static_cast<int64_t>(buffer)));
            else if (written >= static_cast<int64_t>(buffer))
                snd_pcm_wait(pcm, 100); // until a block's room is free
            const auto now = Clock::now();
            if (unclocked) {
                nextHeard = paceStart + FramesToDuration(written);
            } else if (snd_pcm_sframes_t delay = 0; snd_pcm_delay(pcm, &delay) == 0) {
                nextHeard = now + FramesToDuration(delay);
                recentLatency.Add(std::chrono::duration_cast<std::chrono::microseconds>(
                                      FramesToDuration(delay + static_cast<int64_t>(block))),
                                  now);
            } else {
                // Placed right after the block before, as that one was heard.
                audio_log::Note(audio_log::RenderEvent::kDelayQueryFailed, now);
                nextHeard = std::max(nextHeard, now);
            }
            // A run of tones keeps the lead it started with.
            if (synth->IsIdle()) lead = timing::ScheduleLead(recentLatency.Get());
            FrameMap map;
            map.timed = true;
            map.firstFrame = written;
            map.firstFrameHeard = nextHeard;
            map.lead = lead;
            rendering = true;
            if (detached.load())
                std::fill(mono.begin(), mono.end(), 0.0f);
            else
                synth->Render(mono.data(), block, map);
            rendering = false;
            for (snd_pcm_uframes_t i = 0; i < block; ++i)
                std::fill_n(frames.begin() + static_cast<std::ptrdiff_t>(i * channels), channels,
                            mono[i]);
            for (snd_pcm_uframes_t done = 0; done < block && !stop.load();) {
                const snd_pcm_sframes_t n =
                    snd_pcm_writei(pcm, frames.data() + done * channels, block - done);
                if (n >= 0) {
                    done += static_cast<snd_pcm_uframes_t>(n);
                    continue;
                }
                if (n == -EPIPE && !synth->IsIdle())
                    audio_log::Note(audio_log::RenderEvent::kUnderrun, Clock::now());
                if (snd_pcm_recover(pcm, static_cast<int>(n), 1) < 0) {
                    failed = true;
                    return;
                }
            }
            written += static_cast<int64_t>(block);
            nextHeard += FramesToDuration(static_cast<int64_t>(block));
            lastWrite = SteadyNow();
            lastHeard = nextHeard.time_since_epoch().count();
            // A full buffer's room right after a write: the device holds nothing.
            const bool holdsNothing =
                written >= static_cast<int64_t>(buffer) &&
                snd_pcm_avail_update(pcm) >= static_cast<snd_pcm_sframes_t>(buffer);
            if (holdsNothing && !unclocked)
                paceStart = Clock::now() - FramesToDuration(written - static_cast<int64_t>(buffer));
            unclocked = holdsNothing;
        }
    }
};

std::unique_ptr<AlsaStream> AlsaStream::Open(std::shared_ptr<ToneSynth> synth,
                                             const Settings& settings) {
    SilenceAlsaLibMessages();
    auto device = std::make_unique<Device>();
    device->synth = std::move(synth);
    int err = snd_pcm_open(&device->pcm, settings.device, SND_PCM_STREAM_PLAYBACK, 0);
    if (err < 0) {
        device->pcm = nullptr;
        Say(std::string("no ALSA device '") + settings.device + "': " + Error(err));
        return nullptr;
    }
    snd_pcm_hw_params_t* hw = nullptr;
    snd_pcm_hw_params_alloca(&hw);
    snd_pcm_t* pcm = device->pcm;
    unsigned rate = settings.sampleRate;
    snd_pcm_uframes_t block = settings.blockFrames;
    snd_pcm_uframes_t buffer =
        static_cast<snd_pcm_uframes_t>(settings.blockFrames) * settings.blocks;
    unsigned channels = 1;
    // Hardware often takes stereo only.
    if (snd_pcm_hw_params_any(pcm, hw) < 0 ||
        snd_pcm_hw_params_set_access(pcm, hw, SND_PCM_ACCESS_RW_INTERLEAVED) < 0 ||
        snd_pcm_hw_params_set_format(pcm, hw, SND_PCM_FORMAT_FLOAT) < 0 ||
        (snd_pcm_hw_params_set_channels(pcm, hw, 1) < 0 &&
         snd_pcm_hw_params_set_channels(pcm, hw, channels = 2) < 0) ||
        snd_pcm_hw_params_set_rate_near(pcm, hw, &rate, nullptr) < 0 ||
        snd_pcm_hw_params_set_period_size_near(pcm, hw, &block, nullptr) < 0 ||
        snd_pcm_hw_params_set_buffer_size_near(pcm, hw, &buffer) < 0 ||
        (err = snd_pcm_hw_params(pcm, hw)) < 0) {
        Say("the ALSA device takes no mono or stereo float samples: " + Error(err));
        return nullptr;
    }
    snd_pcm_sw_params_t* sw = nullptr;
    snd_pcm_sw_params_alloca(&sw);
    // Plays as soon as one block is written, so a tone starts within a block.
    if (snd_pcm_sw_params_current(pcm, sw) < 0 ||
        snd_pcm_sw_params_set_start_threshold(pcm, sw, block) < 0 || snd_pcm_sw_params(pcm, sw) < 0)
        return nullptr;
    device->channels = channels;
    device->rate = rate;
    device->block = block;
    device->buffer = buffer;
    // The synth renders at the rate the device really runs, so pitch stays exact.
    device->synth->SetSampleRate(rate);
    device->lastWrite = SteadyNow();
    Say("stream opened on ALSA device '" + std::string(settings.device) + "': " +
        std::to_string(rate) + " Hz, " + std::to_string(channels) + " channel(s), blocks of " +
        std::to_string(block) + " frames, buffer " + std::to_string(buffer));
    Device* raw = device.get();
    device->writer = std::thread([raw] { raw->Write(); });
    return std::unique_ptr<AlsaStream>(new AlsaStream(std::move(device)));
}

AlsaStream::AlsaStream(std::unique_ptr<Device> device) : device_(std::move(device)) {}

AlsaStream::~AlsaStream() = default;

bool AlsaStream::WaitUntilHeard(Clock::time_point deadline) {
    const Clock::time_point heard{Clock::duration(device_->lastHeard.load())};
    std::this_thread::sleep_until(std::min(heard, deadline));
    return heard <= deadline;
}

bool AlsaStream::Broken() const {
    return device_->failed.load() || device_->Stalled();
}

void AlsaStream::Detach() {
    device_->detached = true;
    while (device_->rendering.load())
        std::this_thread::yield();
}

// Closing waits for the writing thread, which a stuck device can hold.
bool AlsaStream::CloseMayBlock() const {
    return device_->Stalled();
}

} // namespace ondrava
