// SPDX-License-Identifier: GPL-3.0-or-later
// The synth played through a PipeWire server as its own client: one playback
// stream whose process callback renders exactly the frames the graph asks for
// in each cycle, placed on the timeline by the stream's time report. Idle for
// a while, the stream is paused, so that nothing wakes; the next command
// resumes it.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "audio/frame_clock.h"
#include "audio/output_stream.h"
#include "audio/recent_maximum.h"
#include "audio/tone_synth.h"

struct pw_thread_loop;
struct pw_context;
struct pw_core;
struct pw_stream;
struct spa_source;

namespace ondrava {

class PipeWireStream final : public OutputStream {
  public:
    struct Settings {
        unsigned sampleRate = 48000;
        // The block the stream asks the graph for (node.latency). The graph
        // runs at the smallest block any of its streams asks for: the usual
        // default quantum, so that a sweep left running does not put every
        // other program's sound on smaller, costlier blocks.
        unsigned blockFrames = 1024;
        // Silent this long, the stream is paused (no wake-ups) until the next
        // command.
        std::chrono::milliseconds idlePause{1000};
        std::chrono::milliseconds connectTimeout{2000};
        // The graph asked for no samples this long while the stream was
        // running: the server is stuck.
        std::chrono::milliseconds stallLimit{2000};
    };

    // Whether a PipeWire server's own socket is there to be asked
    // (PIPEWIRE_REMOTE, else pipewire-0 in the runtime folder). Nothing
    // is started when it is not.
    static bool ServerSocketPresent();

    // Nullptr when no server answers or the stream cannot be set up in time.
    // `answered` is called once the server has answered the connection,
    // before the stream is set up.
    static std::unique_ptr<PipeWireStream> Open(std::shared_ptr<ToneSynth> synth,
                                                const Settings& settings,
                                                const std::function<void()>& answered = {});
    ~PipeWireStream() override;
    PipeWireStream(const PipeWireStream&) = delete;
    PipeWireStream& operator=(const PipeWireStream&) = delete;

    bool Broken() const override;
    bool WaitUntilHeard(std::chrono::steady_clock::time_point deadline) override;
    void Detach() override;
    bool PausesWhenIdle() const override { return true; }

  private:
    PipeWireStream(std::shared_ptr<ToneSynth> synth, const Settings& settings);
    bool Connect(const std::function<void()>& answered);
    bool ConnectStream();
    // The loop's lock held: waits until `done` holds or the stream failed,
    // at most the connect timeout.
    bool WaitOnLoop(const std::function<bool()>& done);

    // The graph's data thread, real-time: renders one buffer.
    void Process();
    // The loop's thread: a command was posted, or the synth has been idle.
    void Resume();
    void PauseIfIdle();

    const std::shared_ptr<ToneSynth> synth_;
    const Settings settings_;
    pw_thread_loop* loop_ = nullptr;
    pw_context* context_ = nullptr;
    pw_core* core_ = nullptr;
    pw_stream* stream_ = nullptr;
    // PipeWire's listeners and the callbacks they call.
    struct Hooks;
    std::unique_ptr<Hooks> hooks_;
    spa_source* commandEvent_ = nullptr;
    spa_source* idleEvent_ = nullptr;
    int syncSeq_ = -1;
    bool synced_ = false;
    bool negotiated_ = false; // the stream's node stands (paused or streaming)
    std::string error_;       // the server's word on a failure, for the log

    // The render side (the data thread): frames rendered so far, the largest
    // delay from a render to its last frame's being heard over the last
    // second or two, and the lead a run of tones is placed with (changed only
    // while the synth is idle).
    int64_t written_ = 0;
    RecentMaximum recentLatency_{std::chrono::seconds(1)};
    std::chrono::microseconds lead_{0};
    std::chrono::steady_clock::time_point nextHeard_{}; // the next frame, as last reckoned
    FrameClock frameClock_{static_cast<double>(settings_.sampleRate)};

    std::atomic<bool> failed_{false};
    std::atomic<bool> running_{false}; // rendered since opened or resumed
    std::atomic<bool> streaming_{false};
    std::atomic<bool> active_{true};      // not paused for silence
    std::atomic<bool> pauseAsked_{false}; // the data thread asked the loop to pause
    std::atomic<bool> detached_{false};
    std::atomic<bool> rendering_{false};
    std::atomic<int64_t> lastRequest_{0};     // steady-clock ticks
    std::atomic<int64_t> recentLatencyNs_{0}; // recentLatency_, for WaitUntilHeard
};

} // namespace ondrava
