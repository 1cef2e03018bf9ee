// SPDX-License-Identifier: GPL-3.0-or-later
// The synth played through a PulseAudio (or PipeWire) server: one playback
// stream on the server's own threaded main loop, rendered exactly as much as
// the server asks for whenever it asks, and placed on the timeline by the
// latency the server reports.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "audio/output_stream.h"
#include "audio/recent_maximum.h"
#include "audio/tone_synth.h"

struct pa_threaded_mainloop;
struct pa_context;
struct pa_stream;
struct pa_mainloop_api;
struct pa_server_info;

namespace ondrava {

class PulseStream final : public OutputStream {
  public:
    struct Settings {
        unsigned sampleRate = 48000;
        // The server asks for samples in pieces of this (each a wake-up of
        // the stream's thread) and keeps up to the buffer written ahead, the
        // device's share included: the larger the buffer, the later a tone is
        // heard; the smaller the request, the more often the thread wakes.
        std::chrono::microseconds requestLength{10000};
        std::chrono::microseconds bufferLength{30000};
        // On PipeWire the device's share of the buffer (what is left past two
        // requests, halved) sets the block of the whole desktop's graph: the
        // smallest any stream asks for wins. The usual default quantum, so
        // that a sweep left running does not put every other program's sound
        // on smaller, costlier blocks.
        std::chrono::microseconds pipeWireRequest{20000};
        unsigned pipeWireBlock = 1024;
        // The server's timing report is asked for again once the last is
        // this old: libpulse interpolates between reports, and a server that
        // reports its read position a block at a time (PipeWire's quantum)
        // leads that interpolation tens of milliseconds astray within the
        // second or more that automatic updates come apart.
        std::chrono::milliseconds timingReportAge{20};
        std::chrono::milliseconds connectTimeout{2000};
        // The server asked for no samples this long: it is stuck.
        std::chrono::milliseconds stallLimit{2000};
    };

    // Nullptr when no server answers. `answered` is called once the server
    // has answered the connection, before the stream is set up.
    static std::unique_ptr<PulseStream> Open(std::shared_ptr<ToneSynth> synth,
                                             const Settings& settings,
                                             const std::function<void()>& answered = {});
    ~PulseStream() override;
    PulseStream(const PulseStream&) = delete;
    PulseStream& operator=(const PulseStream&) = delete;

    bool Broken() const override;
    bool WaitUntilHeard(std::chrono::steady_clock::time_point deadline) override;
    void Detach() override;

  private:
    PulseStream(std::shared_ptr<ToneSynth> synth, const Settings& settings);
    bool Connect(const std::function<void()>& answered);
    bool ConnectStream();
    bool WaitUntilReady(bool forStream);
    // Waits on the loop (its lock held) until `settled` gives a result, at
    // most the connect timeout; false when it gave none.
    bool WaitOnLoop(const std::function<std::optional<bool>()>& settled);

    // The loop's thread, its lock held.
    void Render(size_t bytes);
    FrameMap MapOfNextFrame(std::chrono::steady_clock::time_point now, size_t frames);

    static void RaisePriority(pa_mainloop_api* api, void* unused);
    static void OnContextState(pa_context* context, void* self);
    static void OnServerInfo(pa_context* context, const pa_server_info* info, void* self);
    static void OnStreamState(pa_stream* stream, void* self);
    static void OnWrite(pa_stream* stream, size_t bytes, void* self);
    static void OnUnderflow(pa_stream* stream, void* self);
    void AskForTimingReport(std::chrono::steady_clock::time_point now);

    const std::shared_ptr<ToneSynth> synth_;
    const Settings settings_;
    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
    pa_stream* stream_ = nullptr;
    bool detached_ = false;
    bool onPipeWire_ = false;
    std::chrono::steady_clock::time_point opening_{};
    // The render side's place on the timeline: frames written so far, and
    // the largest latency of a request's last frame that the server reported
    // over the last second or two, which sets the scheduling lead; the lead a
    // run of tones is placed with changes only while the synth is idle.
    int64_t written_ = 0;
    RecentMaximum recentLatency_{std::chrono::seconds(1)};
    std::chrono::microseconds bufferLength_{0}; // as granted
    std::chrono::microseconds lead_{0};
    std::chrono::steady_clock::time_point
        lastHeard_{}; // when frame written_ is heard, as last reckoned
    std::chrono::steady_clock::time_point lastTimingAsk_{};
    std::atomic<bool> failed_{false};
    std::atomic<int64_t> lastRequest_{0};
};

} // namespace ondrava
