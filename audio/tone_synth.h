// SPDX-License-Identifier: GPL-3.0-or-later
// Tone generator for the speaker output: a sine or a band-limited square at an
// exact frequency, with click-free starts, stops and pitch changes, placed on
// the stream's timeline.
//
// Control threads (serialised among themselves by the synth) post commands,
// each with the moment it was asked for; the one render thread renders what
// the stream asks for and applies each command at the frame its moment maps
// to. The two sides meet only in a lock-free ring and a few atomics: the
// render thread never waits, allocates or takes a lock.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <mutex>

#include "audio/command_ring.h"
#include "audio/timing_budget.h"

namespace ondrava {

enum class Waveform { kSine, kSquare };

// Where a render request stands on the stream's timeline: its first frame, the
// steady-clock moment at which that frame will be heard (from the server's own
// report of its latency), and the scheduling lead. A command asked for at
// moment m is heard at m + lead. Untimed, every command is due at once.
struct FrameMap {
    bool timed = false;
    int64_t firstFrame = 0;
    std::chrono::steady_clock::time_point firstFrameHeard{};
    std::chrono::microseconds lead{0};
};

class ToneSynth {
  public:
    using Moment = std::chrono::steady_clock::time_point;
    static constexpr uint64_t kEndless = std::numeric_limits<uint64_t>::max();
    static constexpr double kPeakLevel = 0.5; // -6 dBFS
    static constexpr double kRampSeconds = timing::kFadeSeconds;
    static constexpr double kCatchUpSeconds = timing::kCatchUpSeconds;
    // A pitch change larger than this while a tone sounds (the turn from the
    // top of the band back to its bottom, a large step, the speaker's timer
    // one count further) glides over kGlideSeconds along a raised cosine:
    // switched at one sample, a 5 kHz jump clicks at -60 dB below 12 kHz, a
    // 100 Hz step at -86 dB. The sweep's usual 10 Hz steps switch at once,
    // phase kept, at -97 dB.
    static constexpr double kGlideAboveHz = 20.0;
    static constexpr double kGlideSeconds = 0.005;
    // More odd harmonics than any square below Nyquist needs at 192 kHz and 18 Hz.
    static constexpr int kMaxHarmonics = 6000;

    explicit ToneSynth(double sampleRate = 48000.0);

    // Set by the stream before it renders (the rate it opened at).
    void SetSampleRate(double sampleRate);
    double SampleRate() const;

    // Control side. Each call returns a ticket for HasEnded; `at` is the moment
    // the tone was asked for (now, unless the caller keeps a clock of its own).
    // A tone at or above Nyquist renders as silence for its duration. A tone
    // that takes over a sounding one keeps its phase and level.
    uint64_t Play(Waveform waveform, double hz, uint64_t samples, Moment at = Now());
    uint64_t PlaySine(double hz, uint64_t samples, Moment at = Now()) {
        return Play(Waveform::kSine, hz, samples, at);
    }
    uint64_t PlaySquare(double hz, uint64_t samples, Moment at = Now()) {
        return Play(Waveform::kSquare, hz, samples, at);
    }
    // For tones that come one after another: when the tone before has an end
    // still to come, this one starts right at that end; so it does when it was
    // asked for within timing::kFollowerTolerance after that end. When this
    // tone joined the one before and reaches its own end with no follower, it
    // sounds on for up to holdSamples: a follower asked for meanwhile takes
    // over at its own moment, and the tones after it give the lag back by up
    // to kCatchUpSeconds each. Without one the fade-out begins after the hold.
    uint64_t PlayInSequence(Waveform waveform, double hz, uint64_t samples, uint64_t holdSamples,
                            Moment at = Now());
    // Ends a hold, or the one to come, at this moment.
    void ReleaseHold(Moment at = Now());
    // Ends the current tone at this moment and fades it out over rampSeconds.
    uint64_t Stop(double rampSeconds = kRampSeconds, Moment at = Now());
    // For the exit: every command still queued is dropped, and what sounds
    // fades out from the next sample rendered, whatever the timeline holds.
    uint64_t FadeOutNow();
    // A new stream starts from silence: every command still queued is dropped
    // and whatever sounded is forgotten, so nothing queued for a stream that
    // broke is heard on the next. Only while no stream renders the synth.
    void Reset();
    // The tone behind the ticket ends at moment `end` and fades out over rampSeconds.
    void EndAt(uint64_t ticket, Moment end, double rampSeconds);
    // As Play, for tones timed by the clock (the speaker's gate): when the tone
    // before ended within timing::kFollowerTolerance before this moment, it
    // sounds on up to here and this one takes over from it without a gap.
    uint64_t PlayClosingGap(Waveform waveform, double hz, uint64_t samples, Moment at = Now());
    // The tone behind the ticket takes a new pitch at this moment, phase and
    // level kept; its length still counts from its first sample.
    void ChangePitch(uint64_t ticket, double hz, Moment at = Now());

    // Whether the tone behind the ticket has rendered its last sample or was superseded.
    bool HasEnded(uint64_t ticket) const;
    // Waits (polling) until it has, or the deadline passed.
    bool WaitUntilEnded(uint64_t ticket, Moment deadline) const;
    // Nothing sounding, nothing queued, fade-out finished.
    bool IsIdle() const;
    uint64_t RenderedSamples() const;
    // When the render thread last rendered anything audible.
    Moment LastSounded() const;

    // Render side: exactly `frames` samples at the map's place on the timeline.
    void Render(float* out, size_t frames, const FrameMap& map = FrameMap{});

    static Moment Now() { return std::chrono::steady_clock::now(); }

  private:
    enum class Kind : uint8_t { kPlay, kStop, kEndAt, kRetune, kReleaseHold };
    enum class Joining : uint8_t { kNone, kInSequence, kClosesGap };
    struct Command {
        Kind kind = Kind::kPlay;
        Joining joining = Joining::kNone;
        Waveform waveform = Waveform::kSine;
        double hz = 0.0;
        uint64_t samples = 0;
        uint64_t holdSamples = 0;
        double rampSeconds = kRampSeconds;
        uint64_t ticket = 0;
        Moment at{};
    };

    uint64_t Post(Command command);

    // Render side.
    int64_t FrameOf(Moment at, const FrameMap& map) const;
    int64_t DueFrame(const Command& command, const FrameMap& map) const;
    void Apply(const Command& command, const FrameMap& map);
    size_t RenderSamples(float* out, size_t frames, const FrameMap& map);
    int HarmonicsOf(Waveform waveform, double hz) const;
    // `lateBy`: frames between the command's due frame and where it starts.
    void TakeTone(const Command& command, int64_t lateBy = 0);
    void EndTone(const FrameMap& map);
    void SyncOscillator();
    void MovePitchTo(double hz, int harmonics); // while the tone may be sounding
    void AdvanceGlide();
    float NextSample();

    static const std::array<double, kMaxHarmonics>& HarmonicWeights();

    // Control side.
    std::mutex post_; // serialises the producers; never taken by the render thread
    uint64_t nextTicket_ = 1;
    CommandRing<Command, 1024> commands_;

    // Shared, through atomics.
    std::atomic<double> sampleRate_;
    std::atomic<uint64_t> endedThrough_{0}; // every ticket up to this one has ended
    std::atomic<bool> renderIdle_{true};
    std::atomic<uint64_t> rendered_{0};
    std::atomic<uint64_t> posted_{0};      // commands in the ring so far
    std::atomic<uint64_t> appliedSeen_{0}; // commands taken, as of the last render
    std::atomic<uint64_t> fadeNow_{0};
    std::atomic<int64_t> lastSounded_{
        0}; // steady-clock ticks     // the ticket of a fade asked for at once, 0 if none

    // Render side only.
    double rate_ = 0.0;
    int64_t position_ = 0; // the stream frame of the next sample
    uint64_t applied_ = 0; // commands taken from the ring
    Command waiting_;      // a follower waiting for the current tone's end
    bool hasWaiting_ = false;
    double hz_ = 0.0;
    double phase_ = 0.0; // in cycles, [0, 1)
    double step_ = 0.0;  // cycles per sample
    // sin and cos of the phase, turned by the step at every sample instead of
    // a sine computed per sample; set from the phase again whenever phase or
    // step change, and every kSyncEvery samples, so rounding never builds up.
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
    double glideBend_ = 0.0; // rounds the cycles the glide gains to whole ones
    int glideHarmonics_ = 0; // the target pitch's, taken when the glide ends
    Waveform waveform_ = Waveform::kSine;
    int harmonics_ = 0;     // odd harmonics in the square
    double envelope_ = 0.0; // fade position, 0 silent .. 1 full
    double riseStep_ = 0.0;
    double fallStep_ = 0.0;
    bool toneActive_ = false; // inside a tone's nominal length
    bool toneAudible_ = false;
    uint64_t toneLeft_ = 0;
    uint64_t toneTicket_ = 0;
    uint64_t holdArmed_ = 0;   // hold granted to the current tone at its end
    uint64_t holdLeft_ = 0;    // past the end, sounding on while a follower may come
    uint64_t holdGranted_ = 0; // the hold the current tone got at its end
    uint64_t behind_ = 0;      // samples the run of tones lags its clock by
    uint64_t renderEndedThrough_ = 0;
};

} // namespace ondrava
