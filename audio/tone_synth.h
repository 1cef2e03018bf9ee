// SPDX-License-Identifier: GPL-3.0-or-later
// Tone generator for the speaker output: a sine or a band-limited square at an
// exact frequency, with click-free starts, stops and pitch changes, placed on
// the stream's timeline.
//
// Control threads (serialised among themselves by the synth) post commands,
// each with the moment it was asked for; the one render thread renders what
// the stream asks for and applies each command at the frame its moment maps
// to. The two sides meet only in a lock-free ring and a few atomics: the
// render thread never waits, allocates or takes a lock. On the render side
// the timeline (tone_timeline.h) places the commands and the voice
// (tone_voice.h) makes the signal.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>

#include "audio/command_ring.h"
#include "audio/timing_budget.h"
#include "audio/tone_timeline.h"
#include "audio/tone_voice.h"

namespace ondrava {

class ToneSynth {
  public:
    using Moment = std::chrono::steady_clock::time_point;
    static constexpr uint64_t kEndless = ToneTimeline::kEndless;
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
    static constexpr int64_t kNoChange = ToneTimeline::kNoChange;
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
    int64_t Position() const { return timeline_.Position(); }
    static constexpr int64_t kKeepEvery = ToneTimeline::kKeepEvery;
    static constexpr size_t kKept = ToneTimeline::kKept;

    static Moment Now() { return std::chrono::steady_clock::now(); }

  private:
    using Command = ToneCommand;
    using Kind = ToneCommand::Kind;
    using Joining = ToneCommand::Joining;

    uint64_t Post(Command command);
    void Publish(bool soundedBefore, size_t frames);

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
    uint64_t taken_ = 0; // commands taken from the ring
    uint64_t publishedEnded_ = 0;
    ToneTimeline timeline_;
};

} // namespace ondrava
