// The sound device: one output stream that plays the synth, through the
// PulseAudio server when one runs, else straight through ALSA.
//
// The stream opens at the first tone and stays open while tones keep coming;
// after a few seconds of silence it is released so the program keeps no device
// awake, and the next tone opens it again. Without a server or device, or when
// the stream breaks, tones go silent without a word and a later tone tries
// again, at most once per retry interval.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "audio/alsa_stream.h"
#include "audio/output_stream.h"
#include "audio/pulse_stream.h"
#include "audio/sound_output.h"

namespace ondrava {

class AudioOutput final : public SoundOutput {
  public:
    struct Settings {
        PulseStream::Settings pulse;
        AlsaStream::Settings alsa;
        std::chrono::milliseconds idleRelease{5000};
        std::chrono::milliseconds retryInterval{1000};
    };

    AudioOutput();
    explicit AudioOutput(Settings settings);
    ~AudioOutput() override;
    AudioOutput(const AudioOutput&) = delete;
    AudioOutput& operator=(const AudioOutput&) = delete;

    bool Start() override;
    bool StartClockTimed() override;
    ToneSynth& Synth() override { return *synth_; }

  private:
    bool StartStream(bool clockTimed);
    std::unique_ptr<OutputStream> OpenStream();
    static void Close(std::unique_ptr<OutputStream> stream);
    void Housekeep();

    const Settings settings_;
    const std::shared_ptr<ToneSynth> synth_;

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::unique_ptr<OutputStream> stream_;
    std::chrono::steady_clock::time_point nextAttempt_{};
    std::chrono::steady_clock::time_point lastUse_{};
    bool quit_ = false;
    std::thread housekeeper_;
};

} // namespace ondrava
