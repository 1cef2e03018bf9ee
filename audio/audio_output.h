// SPDX-License-Identifier: GPL-3.0-or-later
// The sound device: one output stream that plays the synth, through a
// PipeWire server as its own client when one runs, else through the
// PulseAudio server (or PipeWire's pipewire-pulse), else straight through ALSA.
//
// A stream renders the synth when its server asks; a tone is placed on the
// stream's timeline by the moment it was asked for. The stream opens at the
// first tone and stays open while tones keep coming. After a silence it is
// released so the program keeps no device awake (after a few seconds, or
// after minutes for a stream that pauses while idle), and the next tone opens
// it again. Without a server or device, or when
// the stream breaks, tones go silent without a word and a later tone tries
// again, at most once per retry interval.
//
// Opening happens on a thread of its own, never on the caller's: a server that
// takes the connection and never answers cannot hold the window. A tone waits
// for the stream at most a short grace, enough for a server that answers; a
// tone that finds no stream ready is timed without sound, and the stream is
// there for a later one once the server has answered. A server that has
// answered the connection is waited for longer: it is there, only slow to
// set the stream up (PipeWire takes 50 ms and more), and the tone would
// otherwise be lost at every first press.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "audio/alsa_stream.h"
#include "audio/output_stream.h"
#include "audio/pipewire_stream.h"
#include "audio/pulse_stream.h"
#include "audio/sound_output.h"
#include "audio/timing_budget.h"

namespace ondrava {

class AudioOutput final : public SoundOutput {
  public:
    struct Settings {
        PipeWireStream::Settings pipeWire;
        // On (or with ONDRAVA_PIPEWIRE_NATIVE=1 set), a PipeWire server is
        // played to as its own client; off, through pipewire-pulse as a
        // PulseAudio server. Off by default: a graph that runs late now and
        // then (a loaded machine) puts a quantum of silence into a tone of
        // the native stream at times, where pipewire-pulse's queue covers it.
        bool pipeWireNative = false;
        PulseStream::Settings pulse;
        AlsaStream::Settings alsa;
        // Released after this long without a tone: a stream that keeps its
        // device running (ALSA) soon, one that pauses while idle after minutes.
        std::chrono::milliseconds idleRelease{5000};
        std::chrono::milliseconds pausedRelease{std::chrono::minutes(5)};
        // At exit, a tone still sounding fades out first; this long at most.
        std::chrono::milliseconds exitFadeWait = timing::kExitFadeWait;
        std::chrono::milliseconds retryInterval{1000};
        // How long a tone waits for the stream being opened for it while the
        // server has not answered the connection (a hung one never does)...
        std::chrono::milliseconds openGrace{50};
        // ...and in all, from the tone's asking, once it has.
        std::chrono::milliseconds answeredGrace{400};
    };
    // Opens a stream on the synth; nullptr when none can be opened now. May
    // take long: it runs on the output's own thread. Calls `answered` once the
    // server has answered the connection, if it does.
    using Opener = std::function<std::unique_ptr<OutputStream>(
        std::shared_ptr<ToneSynth>, const std::function<void()>& answered)>;

    AudioOutput();
    explicit AudioOutput(Settings settings);
    // With an opener of the caller's own instead of PulseAudio, then ALSA.
    AudioOutput(Settings settings, Opener opener);
    ~AudioOutput() override;
    AudioOutput(const AudioOutput&) = delete;
    AudioOutput& operator=(const AudioOutput&) = delete;

    bool Start() override;
    // Opens the stream ahead of the first tone, without waiting for it: a
    // tone asked for meanwhile waits for this open as for its own. Unused,
    // the stream is released after the usual silence.
    void Prepare();
    ToneSynth& Synth() override { return *synth_; }

    // PipeWire as its own client when asked for and its own socket is
    // there, else PulseAudio (or pipewire-pulse), else ALSA; nothing more while a
    // server takes the connection but does not answer, since the others (ALSA's default device too)
    // would wait on that same server.
    static std::unique_ptr<OutputStream> OpenDefault(std::shared_ptr<ToneSynth> synth,
                                                     const Settings& settings,
                                                     const std::function<void()>& answered);

  private:
    struct Shared;
    void FadeOutBeforeClose();
    static void Housekeep(const std::shared_ptr<Shared>& shared);
    static void Close(std::unique_ptr<OutputStream> stream);

    const std::shared_ptr<ToneSynth> synth_;
    // Shared with the housekeeping thread, which may outlive this object when
    // it is stuck opening a stream at exit.
    const std::shared_ptr<Shared> shared_;
    std::thread housekeeper_;
};

} // namespace ondrava
