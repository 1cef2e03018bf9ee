// SPDX-License-Identifier: GPL-3.0-or-later
// The synth played through a PulseAudio (or PipeWire) server: one playback
// stream on the server's own threaded main loop, rendered exactly as much as
// the server asks for whenever it asks, and placed on the timeline by the
// latency the server reports.
#pragma once

#include <array>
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
struct pa_io_event;

namespace ondrava {

class PulseStream final : public OutputStream {
  public:
    struct Settings {
        unsigned sampleRate = 48000;
        // Written over: on a PulseAudio server the stream writes a long queue
        // ahead and, at every command, writes over what is queued from the
        // server's horizon on, so the buffer's length costs no latency. Off,
        // it writes a short queue just ahead and never over it, and a tone is
        // heard the queue's latency after its key.
        bool writeOver = false;
        // The server asks for samples in pieces of this (each a wake-up of
        // the stream's thread) and keeps up to the buffer written ahead, the
        // device's share included: written over, long requests in a long
        // buffer wake the thread seldom and leave a loaded machine time to
        // spare; just ahead, the buffer is the latency.
        std::chrono::microseconds requestLength{10000};
        std::chrono::microseconds bufferLength{30000};
        std::chrono::microseconds writeOverRequest{100000};
        std::chrono::microseconds writeOverBuffer{210000};
        // On PipeWire the device's share of the buffer (what is left past two
        // requests, halved) sets the block of the whole desktop's graph: the
        // smallest any stream asks for wins. The usual default quantum, so
        // that a sweep left running does not put every other program's sound
        // on smaller, costlier blocks. pipewire-pulse drops or plays again
        // pieces of a queue written over when the graph's block changes, so
        // there the stream keeps a short queue just ahead and never writes
        // over it.
        unsigned pipeWireBlock = 1024;
        std::chrono::microseconds pipeWireRequest{20000};
        // The server's read index moves a block of its device at a time; what
        // is written over starts this far past where it is reckoned to be, on
        // top of that block, for the write's way to the server.
        std::chrono::microseconds horizonMargin{2000};
        std::chrono::microseconds pulseBlock{5000};
        // The server's timing report is asked for again once the last is
        // this old: libpulse interpolates between reports, and a server that
        // reports its read position a block at a time (PipeWire's quantum)
        // leads that interpolation tens of milliseconds astray within the
        // second or more that automatic updates come apart.
        std::chrono::milliseconds timingReportAge{20};
        // After this long with nothing to sound the stream is corked on a
        // PulseAudio server: it stops asking for samples (no wake-ups; its
        // sink may suspend) until the next command uncorks it.
        std::chrono::milliseconds corkAfter{1000};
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
    bool PausesWhenIdle() const override { return !onPipeWire_; }
    std::chrono::microseconds Lead() const override {
        return std::chrono::microseconds(leadUs_.load(std::memory_order_relaxed));
    }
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

    // The loop's thread, its lock held: takes the commands posted since the
    // last time, writes over what they change from the horizon on, then
    // writes the `bytes` the server asked for (0 at a command).
    void Update(size_t bytes);
    FrameMap MapOfNextFrame(std::chrono::steady_clock::time_point now);
    std::chrono::microseconds HorizonDelay(std::chrono::microseconds deviceDelay) const;
    bool Write(int64_t from, size_t frames);

    static void RaisePriority(pa_mainloop_api* api, void* unused);
    static void OnContextState(pa_context* context, void* self);
    static void OnServerInfo(pa_context* context, const pa_server_info* info, void* self);
    static void OnStreamState(pa_stream* stream, void* self);
    static void OnWrite(pa_stream* stream, size_t bytes, void* self);
    static void OnUnderflow(pa_stream* stream, void* self);
    void AskForTimingReport(std::chrono::steady_clock::time_point now);
    // A command was posted: the synth's listener, on the posting thread.
    void WakeForCommand();
    void ReadCommandWake();
    // The loop's thread: corks the stream once the synth has been silent
    // for corkAfter; uncorks it at a command.
    void CorkWhenSilent(std::chrono::steady_clock::time_point now);
    void Uncork();
    void PlaceOnceTimed(std::chrono::steady_clock::time_point now);

    const std::shared_ptr<ToneSynth> synth_;
    const Settings settings_;
    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
    pa_stream* stream_ = nullptr;
    bool detached_ = false;
    bool onPipeWire_ = false;
    bool writesOver_ = false; // what is queued is written over at a command
    std::chrono::steady_clock::time_point opening_{};
    // The render side's place on the timeline: frames written so far (the
    // write index), the horizon (the first frame that may still be written
    // over), and the largest delay from now to the horizon's being heard over
    // the last second or two, which sets the scheduling lead; the lead a run
    // of tones is placed with changes only while the synth is idle.
    int64_t written_ = 0;
    int64_t horizon_ = 0;
    RecentMaximum recentHorizonDelay_{std::chrono::seconds(1)};
    std::chrono::microseconds bufferLength_{0}; // as granted
    std::chrono::microseconds requestLength_{0};
    std::chrono::microseconds lead_{0};
    std::atomic<int64_t> leadUs_{0}; // lead_, for other threads
    std::chrono::steady_clock::time_point
        lastHeard_{}; // when frame written_ is heard, as last reckoned
    // Set before the stream is corked and cleared once it is uncorked: a
    // command posted meanwhile wakes the loop to uncork it.
    std::atomic<bool> corked_{false};
    bool awaitingTiming_ = false; // connected or uncorked, the server's timing report to come
    // Commands wake the loop through this descriptor (an eventfd).
    int commandFd_ = -1;
    pa_io_event* commandEvent_ = nullptr;
    // Frames rendered again only to reach the first one written over.
    std::array<float, ToneSynth::kKeepEvery> discarded_{};
    std::chrono::steady_clock::time_point lastTimingAsk_{};
    std::atomic<bool> failed_{false};
    std::atomic<int64_t> lastRequest_{0};
};

} // namespace ondrava
