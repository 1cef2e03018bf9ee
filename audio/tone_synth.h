// SPDX-License-Identifier: GPL-3.0-or-later
// Tone generator for the speaker output: a sine or a band-limited square at an
// exact frequency, with click-free starts, stops and pitch changes.
//
// One control thread (or several, serialised by the caller's logic) queues tones;
// one render thread pulls samples. The two meet only in a short mutex-guarded
// hand-off, so the render thread never allocates or waits for long.
#pragma once

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <mutex>

namespace ondrava {

enum class Waveform { kSine, kSquare };

class ToneSynth {
  public:
    static constexpr uint64_t kEndless = std::numeric_limits<uint64_t>::max();
    static constexpr double kPeakLevel = 0.5;     // -6 dBFS
    static constexpr double kRampSeconds = 0.003; // raised-cosine fade in and out
    // A run of tones that fell behind its clock (a follower that came during
    // the hold started that much late) gives back at most this much of each
    // later tone's length until it is back on time: inaudible, and the run
    // does not keep a late tick's lag to its end.
    static constexpr double kCatchUpSeconds = 0.001;
    // A pitch change larger than this while a tone sounds (the turn from the
    // top of the band back to its bottom) glides over kGlideSeconds along a
    // raised cosine: switched at one sample, a 5 kHz jump clicks at -60 dB
    // below 12 kHz. Smaller steps (the sweep's) switch at once, phase kept,
    // far below hearing.
    static constexpr double kGlideAboveHz = 1000.0;
    static constexpr double kGlideSeconds = 0.005;
    // More odd harmonics than any square below Nyquist needs at 192 kHz and 18 Hz.
    static constexpr int kMaxHarmonics = 6000;

    explicit ToneSynth(double sampleRate = 48000.0);

    // Set only while no thread renders (the output sets it when it opens a stream).
    void SetSampleRate(double sampleRate);
    double SampleRate() const;
    // A tone that starts from silence starts this many samples after it is
    // taken up (none by default). The output's stream sets a few milliseconds:
    // then a follower asked for a little after its predecessor's length has
    // run out by the clock still comes before that end is played, and joins it.
    void SetStartDelay(uint64_t samples);

    // Control side. Each call supersedes the tone before it and returns a ticket
    // for WaitUntilEnded. A tone at or above Nyquist renders as silence for its
    // duration. A tone that follows a sounding one keeps its phase and level.
    uint64_t Play(Waveform waveform, double hz, uint64_t samples);
    uint64_t PlaySine(double hz, uint64_t samples) { return Play(Waveform::kSine, hz, samples); }
    uint64_t PlaySquare(double hz, uint64_t samples) {
        return Play(Waveform::kSquare, hz, samples);
    }
    // As Play, but when the tone before it has a scheduled end still to come,
    // it starts right at that end instead of cutting it short. An endless tone
    // has no such end and is superseded at once.
    uint64_t PlayAfterCurrent(Waveform waveform, double hz, uint64_t samples);
    // As PlayAfterCurrent, for tones that come one after another: when this tone
    // did join the one before it and reaches its own end with no follower yet,
    // it sounds on for up to holdSamples, and a follower asked for meanwhile
    // takes over there without a gap. Without one the fade-out begins after the
    // hold. ReleaseHold ends a hold (or the one to come) at once. A follower
    // that came during the hold started late: the tones in sequence after it
    // are shorter by up to kCatchUpSeconds each until that lag is made up.
    uint64_t PlayInSequence(Waveform waveform, double hz, uint64_t samples, uint64_t holdSamples);
    void ReleaseHold();
    // Ends the current tone now and fades it out over rampSeconds.
    uint64_t Stop(double rampSeconds = kRampSeconds);
    // Gives the tone behind the ticket a length of totalSamples from its first
    // sample, fading out over rampSeconds; a tone already longer than that ends
    // now. Lets a caller that times a tone by the clock get exactly that length
    // in samples, however late the tone started rendering.
    void EndAfter(uint64_t ticket, uint64_t totalSamples, double rampSeconds);
    // Gives the tone behind the ticket a new pitch from the next sample on (or
    // from its start, if it has not started), phase and level kept. Unlike a
    // new tone, it keeps the tone's first sample, so EndAfter still counts its
    // length from there.
    void ChangePitch(uint64_t ticket, double hz);

    // True once the tone behind the ticket has rendered its last sample or was
    // superseded; waits for that until the deadline.
    bool WaitUntilEnded(uint64_t ticket, std::chrono::steady_clock::time_point deadline);
    // True once the tone behind the ticket has at most `samples` left to render
    // (or has ended); waits for that until the deadline. Lets a caller return
    // early enough to queue a follower before the end is rendered.
    bool WaitUntilNearEnd(uint64_t ticket, uint64_t samples,
                          std::chrono::steady_clock::time_point deadline);
    bool HasEnded(uint64_t ticket) const;
    // Nothing sounding, nothing queued, fade-out finished.
    bool IsIdle() const;
    // A command (tone or stop) is queued and not yet taken up by the render side.
    bool HasQueuedCommand() const;
    uint64_t RenderedSamples() const;

    // Render side.
    struct Chunk {
        size_t frames;  // samples written
        bool endedTone; // the last of them was a tone's last sample
    };
    // Renders up to maxFrames samples, stopping right after a tone's last sample so
    // the control side can queue a follower before anything past it is rendered.
    Chunk RenderUntilToneEnd(float* out, size_t maxFrames);
    // Renders exactly frames samples.
    void Render(float* out, size_t frames);
    // The tone to render next (the one queued, else the one rendered last)
    // sounds until another supersedes it. Render side.
    bool EndlessAhead() const;

  private:
    struct Command {
        bool stop = false;
        Waveform waveform = Waveform::kSine;
        double hz = 0.0;
        uint64_t samples = 0;
        double rampSeconds = kRampSeconds;
        uint64_t ticket = 0;
        bool afterCurrent = false;
        uint64_t holdSamples = 0;
    };
    struct Limit {
        uint64_t ticket = 0;
        uint64_t totalSamples = 0;
        double rampSeconds = kRampSeconds;
    };

    struct Retune {
        uint64_t ticket = 0;
        double hz = 0.0;
    };

    uint64_t Queue(Command command);
    void ApplyLimit(const Limit& limit);
    void ApplyRetune(const Retune& retune);

    int HarmonicsOf(Waveform waveform, double hz) const; // render side
    void TakeCommand(const Command& command, uint64_t startDelay);
    void SyncOscillator();
    void MovePitchTo(double hz, int harmonics); // while the tone may be sounding
    void AdvanceGlide();
    float NextSample();

    // Shared between the two sides; guarded by mutex_.
    mutable std::mutex mutex_;
    std::condition_variable ended_;
    Command pending_;
    bool hasPending_ = false;
    Limit limit_;
    bool hasLimit_ = false;
    Retune retune_;
    bool hasRetune_ = false;
    uint64_t nextTicket_ = 1;
    uint64_t endedThrough_ = 0; // every ticket up to this one has ended
    bool idle_ = true;
    uint64_t rendered_ = 0;
    double sampleRate_;
    uint64_t startDelay_ = 0;
    uint64_t activeTicket_ = 0; // the tone inside its length after the last chunk, 0 if none
    uint64_t activeLeft_ = 0;   // and how many of its samples were still to come
    bool releaseHold_ = false;
    int nearEndWaiters_ = 0;
    uint64_t nearEndSamples_ = 0;
    bool wasNearEnd_ = false;

    // Render side only.
    double rate_ = 0.0;
    double hz_ = 0.0;
    double phase_ = 0.0; // in cycles, [0, 1)
    double step_ = 0.0;  // cycles per sample
    // sin and cos of the phase, turned by the step at every sample instead of
    // a sine computed per sample; set from the phase again whenever phase or
    // step change, and every kSyncEvery samples, so rounding never builds up
    // (at the same samples however the output is cut into chunks).
    static constexpr uint32_t kSyncEvery = 1024;
    uint32_t sinceSync_ = 0;
    double sinPhase_ = 0.0;
    double cosPhase_ = 1.0;
    double sinStep_ = 0.0;
    double cosStep_ = 1.0;
    uint64_t glideLeft_ = 0; // samples of a pitch glide still to go
    uint64_t glideLength_ = 0;
    double glideFrom_ = 0.0; // steps, cycles per sample
    double glideTo_ = 0.0;
    int glideHarmonics_ = 0; // the target pitch's, taken when the glide ends
    Waveform waveform_ = Waveform::kSine;
    int harmonics_ = 0;     // odd harmonics in the square
    double envelope_ = 0.0; // fade position, 0 silent .. 1 full
    double riseStep_ = 0.0;
    double fallStep_ = 0.0;
    bool toneActive_ = false; // inside a tone's nominal length
    bool toneAudible_ = false;
    uint64_t toneLeft_ = 0;
    uint64_t toneElapsed_ = 0; // samples rendered of the current tone
    uint64_t toneTicket_ = 0;
    uint64_t delayLeft_ = 0;   // silent samples before a tone from silence begins
    uint64_t holdArmed_ = 0;   // hold granted to the current tone at its end
    uint64_t holdLeft_ = 0;    // past the end, sounding on while a follower may come
    uint64_t holdGranted_ = 0; // the hold the current tone got at its end
    uint64_t behind_ = 0;      // samples the run of tones lags its clock by
    uint64_t renderEndedThrough_ = 0;

    static const std::array<double, kMaxHarmonics>& HarmonicWeights();
};

} // namespace ondrava
