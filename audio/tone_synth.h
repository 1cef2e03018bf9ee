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
#include <functional>
#include <limits>
#include <mutex>

#include "audio/command_ring.h"
#include "audio/timing_budget.h"
#include "audio/tone_voice.h"

namespace ondrava {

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
    static constexpr double kPeakLevel = ToneVoice::kPeakLevel;
    static constexpr double kRampSeconds = timing::kFadeSeconds;
    static constexpr double kCatchUpSeconds = timing::kCatchUpSeconds;
    static constexpr double kGlideAboveHz = ToneVoice::kGlideAboveHz;
    static constexpr double kGlideSeconds = ToneVoice::kGlideSeconds;
    static constexpr int kMaxHarmonics = ToneVoice::kMaxHarmonics;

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
    // The frame after the last audible one rendered, as the timeline now stands.
    int64_t LastSoundedFrame() const;
    // Called (on the posting thread) after every command posted, so that a
    // stream that writes ahead can write over what the command changes; none
    // by default. The listener must not wait; it is replaced under the same
    // lock the commands are posted under, so none is called once this returns.
    void SetCommandListener(std::function<void()> listener);

    // Render side: exactly `frames` samples at the map's place on the timeline.
    void Render(float* out, size_t frames, const FrameMap& map = FrameMap{});

    // Render side, for a stream that writes ahead of its server and writes
    // over what it wrote when a command changes it (a server's queue can be
    // written over up to its horizon, the frame it has taken for playing).
    //
    // Takes the commands posted since the last call onto the timeline, each
    // due at the frame its moment maps to and none before `horizon`: one due
    // earlier starts there, faded in from silence, and a run it begins gives
    // that lateness back as it gives back a late follower's. Returns the
    // first frame they may change (a follower may join a tone up to the
    // follower tolerance before its due frame), or kNoChange.
    static constexpr int64_t kNoChange = std::numeric_limits<int64_t>::max();
    int64_t Take(const FrameMap& map, int64_t horizon);
    // Goes back to the latest frame at or before `frame` that the synth kept
    // its state at (every kKeepEvery frames, about kKept of them) and returns
    // it; rendering on from there gives the same samples as before up to the
    // first frame the commands taken since change. kNoChange, and nothing
    // changed, when no kept state is that old.
    int64_t RewindTo(int64_t frame);
    // Exactly `frames` samples from where the synth stands, with the commands
    // taken so far.
    void RenderNext(float* out, size_t frames);
    // The frame the next sample rendered is heard as.
    int64_t Position() const { return s_.position; }
    static constexpr int64_t kKeepEvery = 512;
    static constexpr size_t kKept = 128;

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
    // A command on the timeline: the frame it applies at (in order: one not
    // due yet holds back those after it), for an end the frame it ends at,
    // the horizon it was taken at (it changes nothing before that frame, so
    // whatever was rendered before it stays as it was), how late it was
    // taken, the frame it was last applied at, and whether a fade at once
    // has cancelled it.
    struct Timed {
        Command command;
        int64_t due = 0;
        int64_t takenAt = 0;
        int64_t endFrame = 0;
        uint64_t lateBy = 0;
        int64_t appliedAt = std::numeric_limits<int64_t>::max();
        bool cancelled = false;
    };
    static constexpr int64_t kAtOnce = std::numeric_limits<int64_t>::min();

    uint64_t Post(Command command);

    // Render side.
    int64_t FrameOf(Moment at, const FrameMap& map) const;
    void Apply(const Timed& timed);
    size_t RenderSamples(float* out, size_t frames);
    void TakeTone(const Command& command, uint64_t lateBy = 0);
    void EndTone();
    void Keep();
    void Publish(bool soundedBefore, size_t frames);
    const Timed* NextOnTimeline() const;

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
    // The ticket of a fade asked for at once, 0 if none.
    std::atomic<uint64_t> fadeNow_{0};
    std::atomic<int64_t> lastSounded_{0}; // steady-clock ticks
    std::atomic<int64_t> soundedTo_{0};
    std::function<void()> listener_; // under post_

    // Render side only.
    double rate_ = 0.0;
    uint64_t taken_ = 0; // commands taken from the ring
    // The timeline: commands taken, in order; those from `next` on are still to apply.
    static constexpr size_t kTimeline = 1024;
    std::array<Timed, kTimeline> timeline_{};
    uint64_t timelineEnd_ = 0;
    uint64_t publishedEnded_ = 0;
    // Everything the samples to come depend on, kept every kKeepEvery frames.
    struct State {
        int64_t position = 0; // the stream frame of the next sample
        uint64_t next = 0;    // the timeline's next command to apply
        Command waiting;      // a follower waiting for the current tone's end
        bool hasWaiting = false;
        bool toneActive = false; // inside a tone's nominal length
        bool toneAudible = false;
        uint64_t toneLeft = 0;
        uint64_t toneTicket = 0;
        uint64_t holdArmed = 0;   // hold granted to the current tone at its end
        uint64_t holdLeft = 0;    // past the end, sounding on while a follower may come
        uint64_t holdGranted = 0; // the hold the current tone got at its end
        uint64_t behind = 0;      // samples the run of tones lags its clock by
        uint64_t endedThrough = 0;
        int64_t soundedTo = 0; // the frame after the last chunk rendered with sound
        ToneVoice voice;
    };
    State s_;
    std::array<State, kKept> kept_{};
    uint64_t keptCount_ = 0; // states kept so far; the newest at (keptCount_ - 1) % kKept
};

} // namespace ondrava
