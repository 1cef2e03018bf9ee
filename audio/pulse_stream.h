// SPDX-License-Identifier: GPL-3.0-or-later
// The synth played through a PulseAudio (or PipeWire) server: one playback
// stream on the server's own threaded main loop, written when the server asks
// for samples and at the moments the LeadWriter names.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

#include "audio/lead_writer.h"
#include "audio/output_stream.h"
#include "audio/tone_synth.h"

struct pa_threaded_mainloop;
struct pa_context;
struct pa_stream;
struct pa_time_event;
struct pa_mainloop_api;
struct pa_server_info;

namespace ondrava {

class PulseStream final : public OutputStream, private LeadWriter::Target {
  public:
    struct Settings {
        unsigned sampleRate = 48000;
        // Asked of PulseAudio, the device's part included; the server may
        // grant less. Two requests and 10 ms, half of which the server gives
        // the device (5 ms).
        std::chrono::microseconds bufferLength{90000};
        // PulseAudio asks for samples in pieces of at least this, each a
        // wake-up of the stream's thread however far ahead it was written;
        // the larger it is, the smaller the device's share of the buffer.
        std::chrono::microseconds requestLength{40000};
        // PipeWire's pieces: at 40 ms the sweep's test saw a tone from
        // silence lose its first 16 ms in two of five full test runs (never
        // when run alone), so it keeps the size it was tuned at.
        std::chrono::microseconds pipeWireRequest{20000};
        // On PipeWire the device's share we ask for sets the block of the
        // whole desktop's sound (the smallest any stream asks for wins). Its
        // usual default: asking for less would make every program's sound
        // run at our pace for as long as a sweep goes on.
        unsigned pipeWireBlock = 1024;
        // A tone's end that waits for its follower is followed by the hold or
        // the fade this long before the server takes the block that needs
        // them; covers a late wake-up and a late report of the server's reads.
        std::chrono::microseconds margin{8000};
        // How late a follower may be asked for and still join at the end of a
        // tone from silence; the lead-in of silence before such a tone is
        // this, the margin and one of the server's blocks.
        std::chrono::microseconds followerLateness{6000};
        // While a timed tone sounds, written this far ahead, past the buffer:
        // the writer then tops the queue up about five times a second.
        std::chrono::microseconds writeAhead{400000};
        // A speaker tone sounds this long after its gate opened, past the
        // buffer: less its join window, that much stays queued, and a writer
        // held up by the machine for 25 ms (a virtual CPU stopped by its host)
        // still finds the server supplied.
        std::chrono::microseconds clockLead{80000};
        std::chrono::milliseconds connectTimeout{2000};
        // The server asked for no samples this long while a tone waits: it is stuck.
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

    void Kick(ToneTiming timing) override;
    bool Broken() const override;
    void Detach() override;

  private:
    PulseStream(std::shared_ptr<ToneSynth> synth, const Settings& settings);
    bool Connect(const std::function<void()>& answered);
    bool ConnectStream();
    bool WaitUntilReady(bool forStream);
    // Waits on the loop (its lock held) until `settled` gives a result, at
    // most the connect timeout; false when it gave none.
    bool WaitOnLoop(const std::function<std::optional<bool>()>& settled);

    // The main loop's lock held.
    std::optional<size_t> WritableFrames() const; // none when the stream cannot take samples
    void Fill();
    bool Write(const float* samples, size_t count, bool atReadPosition) override;
    void AskForReport();
    void TakeReport();

    static void RaisePriority(pa_mainloop_api* api, void* unused);
    static void OnContextState(pa_context* context, void* self);
    static void OnServerInfo(pa_context* context, const pa_server_info* info, void* self);
    static void OnStreamState(pa_stream* stream, void* self);
    static void OnWrite(pa_stream* stream, size_t bytes, void* self);
    static void OnTiming(pa_stream* stream, int success, void* self);
    static void OnUnderflow(pa_stream* stream, void* self);
    static void OnWake(pa_mainloop_api* api, pa_time_event* event, const struct timeval* tv,
                       void* self);

    const std::shared_ptr<ToneSynth> synth_;
    const Settings settings_;
    std::optional<LeadWriter> writer_;
    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
    pa_stream* stream_ = nullptr;
    pa_time_event* wake_ = nullptr;
    bool detached_ = false;
    bool onPipeWire_ = false;
    bool prebuffer_ = true; // the server stops when the stream runs dry
    std::chrono::steady_clock::time_point opening_{};
    size_t reportedBlock_ = 0;                                // the block last told in the log
    std::deque<std::chrono::steady_clock::time_point> asked_; // reports on the way
    std::atomic<bool> failed_{false};
    std::atomic<int64_t> lastWrite_{0};
};

} // namespace ondrava
