// SPDX-License-Identifier: GPL-3.0-or-later
// The sound output on a virtual clock: the synth the program plays with,
// rendered to a sink as fast as the machine allows instead of pulled by a
// sound server in real time. The stream's position is the clock: a tone asked
// for at a moment starts the scheduling lead after it, as on the program's
// stream (less the server's latency), and every join is the live one.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "audio/sound_output.h"
#include "platform/tick_counter.h"

namespace ondrava::render {

class OfflineOutput final : public SoundOutput {
  public:
    using Clock = std::chrono::steady_clock;
    using Sink = std::function<void(std::span<const float>)>;

    // The virtual clock's zero lies long before any real moment, so a deadline
    // the tone services compute from it never makes them wait for real.
    static constexpr Clock::time_point kEpoch =
        Clock::time_point{} - std::chrono::hours(24 * 365 * 100);

    // The rate the program's stream uses.
    static unsigned StreamRate();

    OfflineOutput(unsigned sampleRate, Sink sink);

    bool Start() override { return true; }
    ToneSynth& Synth() override { return synth_; }
    Clock::time_point Now() override { return kEpoch + elapsed_; }
    void SleepUntil(Clock::time_point when) override { AdvanceTo(when - kEpoch); }

    // How long after its moment a tone is heard: the program's scheduling
    // lead less a server's latency, unless set otherwise before rendering.
    void SetLead(std::chrono::microseconds lead) { lead_ = lead; }

    // Renders the synth up to this point of the virtual clock (never back).
    void AdvanceTo(std::chrono::nanoseconds sinceEpoch);
    std::chrono::nanoseconds Elapsed() const { return elapsed_; }
    uint64_t SamplesWritten() const { return written_; }
    unsigned SampleRate() const { return rate_; }

  private:
    unsigned rate_;
    Sink sink_;
    ToneSynth synth_;
    std::chrono::nanoseconds elapsed_{0};
    uint64_t written_ = 0;
    std::vector<float> block_;
    std::chrono::microseconds lead_;
};

// The tick counter on the virtual clock. A wait polls it without pause; each
// reading that finds the same millisecond as the one before moves the clock
// on to the next, so a wait of N ms ends exactly N ms after its first reading.
class VirtualTickCounter final : public TickCounter {
  public:
    explicit VirtualTickCounter(OfflineOutput& output) : output_(output) {}
    uint32_t GetTickCount() override;
    // A new wait begins: its first reading finds the time as it is, even in
    // the millisecond the last wait ended in.
    void NewWait() { read_ = false; }

  private:
    OfflineOutput& output_;
    bool read_ = false;
    int64_t lastMs_ = 0;
};

} // namespace ondrava::render
