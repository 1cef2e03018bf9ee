// The sound device: one RtAudio output stream that plays the synth.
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

#include "platform/audio/sound_output.h"

namespace ondrava {

class AudioOutput final : public SoundOutput {
  public:
    struct Settings {
        unsigned sampleRate = 48000; // used when the device offers it
        unsigned bufferFrames = 240;
        // The default buffer count starts tones ~150 ms late; four 240-frame
        // buffers start them within about 30 ms.
        unsigned numberOfBuffers = 4;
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
    struct Stream;

    // Opens the stream if needed; openedNow tells whether this call opened it.
    bool StartStream(bool& openedNow);
    std::unique_ptr<Stream> OpenStream();
    void Housekeep();
    bool Broken(const Stream& stream, std::chrono::steady_clock::time_point now) const;

    const Settings settings_;
    const std::shared_ptr<ToneSynth> synth_;

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::unique_ptr<Stream> stream_;
    std::chrono::steady_clock::time_point nextAttempt_{};
    std::chrono::steady_clock::time_point lastUse_{};
    bool quit_ = false;
    std::thread housekeeper_;
};

} // namespace ondrava
