// SPDX-License-Identifier: GPL-3.0-or-later
#include "audio/alsa_stream.h"

#include "audio/audio_log.h"
#include "audio/steady_now.h"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "audio/alsa_quiet.h"
#include "audio/synth_feeder.h"

namespace ondrava {

namespace {

using Clock = std::chrono::steady_clock;

// A stream that has written nothing for this long is stuck.
constexpr auto kStallLimit = std::chrono::seconds(2);
// How long a clock-timed tone waits for a new stream's first fill.
constexpr auto kPrimeLimit = std::chrono::milliseconds(300);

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

    std::mutex gate;
    bool detached = false;
    std::optional<SynthFeeder> feeder; // after synth: it refers to it

    std::thread writer;
    std::atomic<bool> stop{false};
    std::atomic<bool> failed{false};
    std::atomic<bool> primed{false}; // the device's first fill is written
    std::atomic<int64_t> lastWrite{0};

    ~Device() {
        stop = true;
        if (writer.joinable()) writer.join();
        if (pcm) snd_pcm_close(pcm);
    }

    bool Stalled() const {
        return SteadyNow() - lastWrite.load() >
               std::chrono::duration_cast<Clock::duration>(kStallLimit).count();
    }

    void Render(float* mono, snd_pcm_uframes_t frames) {
        std::lock_guard lock(gate);
        if (detached)
            std::fill_n(mono, frames, 0.0f);
        else
            feeder->Fill(mono, frames);
    }

    // A device that never holds samples (a file or null device) takes them
    // as fast as they come: those are written at the clock's pace instead.
    void Write() {
        std::vector<float> mono(block);
        std::vector<float> frames(block * channels);
        uint64_t written = 0;
        bool unclocked = false;
        Clock::time_point start{};
        // The device's first fill is silence: a tone is never rendered into
        // it ahead of the clock, and the first tone sits as far behind the
        // buffer as every later one.
        snd_pcm_uframes_t silence = buffer;
        while (!stop.load()) {
            if (silence > 0) {
                std::fill(mono.begin(), mono.end(), 0.0f);
                silence -= std::min(silence, block);
            } else {
                Render(mono.data(), block);
            }
            for (snd_pcm_uframes_t i = 0; i < block; ++i)
                std::fill_n(frames.begin() + static_cast<std::ptrdiff_t>(i * channels), channels,
                            mono[i]);
            if (unclocked) {
                const double ahead = static_cast<double>(written) - static_cast<double>(buffer);
                std::this_thread::sleep_until(start +
                                              std::chrono::duration_cast<Clock::duration>(
                                                  std::chrono::duration<double>(ahead / rate)));
            }
            if (written == 0) start = Clock::now();
            for (snd_pcm_uframes_t done = 0; done < block && !stop.load();) {
                const snd_pcm_sframes_t n =
                    snd_pcm_writei(pcm, frames.data() + done * channels, block - done);
                if (n >= 0) {
                    done += static_cast<snd_pcm_uframes_t>(n);
                    continue;
                }
                Say("ALSA device ran short or failed (" + Error(static_cast<int>(n)) +
                    "): recovering");
                if (snd_pcm_recover(pcm, static_cast<int>(n), 1) < 0) {
                    Say("ALSA device failed");
                    failed = true;
                    return;
                }
            }
            written += block;
            lastWrite = SteadyNow();
            if (written >= buffer) {
                primed = true;
                if (!unclocked &&
                    snd_pcm_avail_update(pcm) >= static_cast<snd_pcm_sframes_t>(buffer)) {
                    unclocked = true;
                    Say("the ALSA device takes samples faster than it plays: writing at the "
                        "clock's pace");
                }
            }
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
    // One block of silence before a tone from silence: see SetStartDelay.
    device->synth->SetStartDelay(block);
    device->feeder.emplace(*device->synth, block, block);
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

// A tone that the caller times by the clock (the PC speaker's gate) waits
// until the device's first fill, silence, is written: the gate must not count
// from before the device plays.
void AlsaStream::Kick(ToneTiming timing) {
    if (timing == ToneTiming::kByLength) return;
    const auto giveUp = Clock::now() + kPrimeLimit;
    while (!device_->primed.load() && !device_->failed.load() && Clock::now() < giveUp)
        std::this_thread::sleep_for(std::chrono::microseconds(500));
}

bool AlsaStream::Broken() const {
    return device_->failed.load() || device_->Stalled();
}

void AlsaStream::Detach() {
    std::lock_guard lock(device_->gate);
    device_->detached = true;
}

// Closing waits for the writing thread, which a stuck device can hold.
bool AlsaStream::CloseMayBlock() const {
    return device_->Stalled();
}

} // namespace ondrava
