// SPDX-License-Identifier: GPL-3.0-or-later
// The synth played straight through ALSA's default device: the way to sound
// when no sound server runs. A thread of its own renders a block whenever the
// device has room for one (silence between tones), placed on the timeline by
// the delay the device reports, for as long as the stream is open.
#pragma once

#include <chrono>
#include <memory>

#include "audio/output_stream.h"
#include "audio/tone_synth.h"

namespace ondrava {

class AlsaStream final : public OutputStream {
  public:
    struct Settings {
        const char* device = "default"; // what the user's ALSA configuration names
        unsigned sampleRate = 48000;    // asked for; the device's own is taken if it differs
        unsigned blockFrames = 240;
        // Four 240-frame blocks start tones within about 20 ms and leave a
        // late wake-up of the writing thread 15 ms.
        unsigned blocks = 4;
    };

    // Nullptr when no device can be opened.
    static std::unique_ptr<AlsaStream> Open(std::shared_ptr<ToneSynth> synth,
                                            const Settings& settings);
    ~AlsaStream() override;
    AlsaStream(const AlsaStream&) = delete;
    AlsaStream& operator=(const AlsaStream&) = delete;

    bool Broken() const override;
    bool WaitUntilHeard(std::chrono::steady_clock::time_point deadline) override;
    void Detach() override;
    bool CloseMayBlock() const override;

  private:
    struct Device;
    explicit AlsaStream(std::unique_ptr<Device> device);
    std::unique_ptr<Device> device_;
};

} // namespace ondrava
