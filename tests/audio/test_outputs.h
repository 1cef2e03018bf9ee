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

// The same on a clock the test moves, rendered as a stream whose frame n is
// heard n samples after the clock's start, with a scheduling lead: a command
// asked for at clock time t sounds from frame (t + lead) * rate on.
class SteppedOutput final : public SoundOutput {
  public:
    static constexpr double kRate = 48000;

    bool Start() override { return true; }
    ToneSynth& Synth() override { return synth_; }
    std::chrono::steady_clock::time_point Now() override { return now_; }
    void Advance(std::chrono::milliseconds ms) { now_ += ms; }

    std::vector<float> Render(size_t frames) {
        FrameMap map;
        map.timed = true;
        map.firstFrame = static_cast<int64_t>(rendered_);
        map.firstFrameHeard = kStart + std::chrono::duration_cast<std::chrono::nanoseconds>(
                                           std::chrono::duration<double>(rendered_ / kRate));
        map.lead = lead;
        std::vector<float> out(frames);
        synth_.Render(out.data(), frames, map);
        rendered_ += frames;
        return out;
    }
    // Frames rendered so far, and how many the clock has reached.
    size_t Rendered() const { return rendered_; }
    size_t FramesByTheClock() const {
        return static_cast<size_t>(std::chrono::duration<double>(now_ - kStart).count() * kRate);
    }

    std::chrono::microseconds lead{45000};

  private:
    static inline const std::chrono::steady_clock::time_point kStart{std::chrono::seconds(1000)};
    ToneSynth synth_{kRate};
    std::chrono::steady_clock::time_point now_ = kStart;
    size_t rendered_ = 0;
};

// Pulls 240-frame blocks every 5 ms, like a device with one block of buffer,
// and keeps what it pulled.
class PacedOutput final : public SoundOutput {
  public:
    static constexpr size_t kBlock = 240;
    static constexpr double kRate = 48000;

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
    static std::chrono::steady_clock::duration Frames(size_t n) {
        return std::chrono::duration_cast<std::chrono::steady_clock::duration>(
            std::chrono::duration<double>(double(n) / kRate));
    }

    void Run() {
        float block[kBlock];
        const auto start = std::chrono::steady_clock::now();
        size_t written = 0;
        while (!quit_) {
            FrameMap map;
            map.timed = true;
            map.firstFrame = static_cast<int64_t>(written);
            map.firstFrameHeard = start + Frames(written + kBlock);
            map.lead = timing::ScheduleLead(std::chrono::microseconds(5000));
            synth_.Render(block, kBlock, map);
            {
                std::lock_guard lock(mutex_);
                recorded_.insert(recorded_.end(), block, block + kBlock);
            }
            written += kBlock;
            std::this_thread::sleep_until(start + Frames(written));
        }
    }

    ToneSynth synth_{kRate};
    std::mutex mutex_;
    std::vector<float> recorded_;
    std::atomic<bool> quit_{false};
    std::thread thread_; // last: starts once the rest is built
};

} // namespace ondrava::testing
