// SPDX-License-Identifier: GPL-3.0-or-later
// Sound outputs for the service tests: none, one that never plays, one whose
// synth the test renders itself, and one that plays at real-time pace into a
// recording.
#pragma once

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "audio/sound_output.h"
#include "audio/synth_feeder.h"

namespace ondrava::testing {

class NoDeviceOutput final : public SoundOutput {
  public:
    bool Start() override { return false; }
    ToneSynth& Synth() override { return synth_; }

  private:
    ToneSynth synth_;
};

// A stream that opened and then stopped calling back.
class StalledOutput final : public SoundOutput {
  public:
    bool Start() override { return true; }
    ToneSynth& Synth() override { return synth_; }

  private:
    ToneSynth synth_;
};

class ManualOutput : public SoundOutput {
  public:
    bool Start() override { return true; }
    ToneSynth& Synth() override { return synth_; }

    std::vector<float> Render(size_t frames) {
        std::vector<float> out(frames);
        synth_.Render(out.data(), frames);
        return out;
    }

  private:
    ToneSynth synth_{48000};
};

// The same on a clock the test moves; handing a clock-timed tone to the
// stream takes handOff of it. Keeps whether each such tone was to join the
// one sounding.
class SteppedOutput final : public ManualOutput {
  public:
    bool StartClockTimed(bool joinsSoundingTone) override {
        joins.push_back(joinsSoundingTone);
        now_ += handOff;
        return true;
    }
    std::chrono::steady_clock::time_point Now() override { return now_; }
    void Advance(std::chrono::milliseconds ms) { now_ += ms; }

    std::chrono::milliseconds handOff{0};
    std::vector<bool> joins;

  private:
    std::chrono::steady_clock::time_point now_{};
};

// Pulls 240-frame blocks every 5 ms, like a device, and keeps what it pulled.
class PacedOutput final : public SoundOutput {
  public:
    static constexpr size_t kBlock = 240;

    PacedOutput() : thread_([this] { Run(); }) {}
    ~PacedOutput() override {
        quit_ = true;
        thread_.join();
    }

    bool Start() override { return true; }
    ToneSynth& Synth() override { return synth_; }

    std::vector<float> Recorded() {
        std::lock_guard lock(mutex_);
        return recorded_;
    }

  private:
    void Run() {
        float block[kBlock];
        auto next = std::chrono::steady_clock::now();
        while (!quit_) {
            feeder_.Fill(block, kBlock);
            {
                std::lock_guard lock(mutex_);
                recorded_.insert(recorded_.end(), block, block + kBlock);
            }
            next += std::chrono::microseconds(5000);
            std::this_thread::sleep_until(next);
        }
    }

    ToneSynth synth_{48000};
    SynthFeeder feeder_{synth_, kBlock, kBlock};
    std::mutex mutex_;
    std::vector<float> recorded_;
    std::atomic<bool> quit_{false};
    std::thread thread_; // last: starts once the rest is built
};

} // namespace ondrava::testing
