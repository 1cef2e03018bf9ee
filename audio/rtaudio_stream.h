// The synth played through RtAudio: the way to sound when no PulseAudio server
// runs (ALSA straight to the device). Fixed-size blocks are pulled on RtAudio's
// own thread.
#pragma once

#include <memory>

#include "audio/output_stream.h"
#include "audio/tone_synth.h"

namespace ondrava {

class RtAudioStream final : public OutputStream {
  public:
    struct Settings {
        unsigned sampleRate = 48000; // used when the device offers it
        unsigned bufferFrames = 240;
        // The default buffer count starts tones ~150 ms late; four 240-frame
        // buffers start them within about 30 ms.
        unsigned numberOfBuffers = 4;
    };

    // Nullptr when no device can be opened.
    static std::unique_ptr<RtAudioStream> Open(std::shared_ptr<ToneSynth> synth,
                                               const Settings& settings);
    ~RtAudioStream() override;

    void Kick(bool clockTimed) override;
    bool Broken() const override;
    void Detach() override;
    bool CloseMayBlock() const override;

  private:
    struct State;
    explicit RtAudioStream(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
    bool settled_ = false;
};

} // namespace ondrava
