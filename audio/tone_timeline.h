// SPDX-License-Identifier: GPL-3.0-or-later
// The stream's timeline of tones: every command is placed at the frame its
// moment is heard at, none before the horizon it was taken at, and applied
// there by the rules of a run of tones (a follower joins the tone before, a
// joined tone holds for a late follower, a run that fell behind its ticks
// catches up, a gate opened again closes its gap). It drives one voice, and
// keeps its whole state every kKeepEvery frames so that it can go back and
// render again the samples it rendered before.
//
// Used by one thread only (the synth's render side).
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <limits>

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

// What a caller asked for, and the moment it asked.
struct ToneCommand {
    enum class Kind : uint8_t { kPlay, kStop, kEndAt, kRetune, kReleaseHold };
    // How a tone meets the one before it: not at all, as the next in a run
    // (it waits for that tone's end), or as the gate opened again (it closes
    // the gap since that tone's end).
    enum class Joining : uint8_t { kNone, kInSequence, kClosesGap };
    Kind kind = Kind::kPlay;
    Joining joining = Joining::kNone;
    Waveform waveform = Waveform::kSine;
    double hz = 0.0;
    uint64_t samples = 0;
    uint64_t holdSamples = 0;
    double rampSeconds = timing::kFadeSeconds;
    uint64_t ticket = 0; // a tone's or stop's own; the tone an end or a retune is for
    std::chrono::steady_clock::time_point at{};
};

class ToneTimeline {
  public:
    static constexpr uint64_t kEndless = std::numeric_limits<uint64_t>::max();
    static constexpr int64_t kNoChange = std::numeric_limits<int64_t>::max();
    static constexpr int64_t kKeepEvery = 512;
    static constexpr size_t kKept = 128;
    // Commands placed and not yet applied, at most.
    static constexpr size_t kCapacity = 1024;

    // Where the timeline stands between two samples (README.md beside this
    // file has the transitions between them).
    enum class Stage {
        kSilent,          // no tone, nothing heard
        kSounding,        // inside a tone's length
        kBehind,          // inside a tone of a run that lags its ticks
        kFollowerWaiting, // inside a tone's length, the next in its run waiting for its end
        kHeld,            // past a joined tone's end, sounding on for a late follower
        kFading,          // past a tone's end, stop or fade at once, fading out
    };

    // Kept states rendered at another rate are not gone back to.
    void SetSampleRate(double sampleRate);
    double SampleRate() const { return rate_; }
    // Silent at frame 0, nothing to apply, every ticket up to `endedThrough` ended.
    void Clear(uint64_t endedThrough);
    // The frame the next sample is heard as, for a stream that renders each
    // frame once and says where it stands.
    void SetPosition(int64_t frame) { s_.position = frame; }

    // Whether another command would overwrite one not yet applied.
    bool IsFull() const { return end_ - s_.next >= kCapacity; }
    // Places the command at the frame its moment maps to, none before
    // `horizon`: one due earlier starts there, faded in from silence, and a
    // run it begins gives that lateness back as it gives back a late
    // follower's. An end is applied right after the commands before it and
    // ends its tone at its own frame. Returns the first frame the command may
    // change (a follower may join a tone up to the follower tolerance before
    // its due frame).
    int64_t Place(const ToneCommand& command, const FrameMap& map, int64_t horizon);
    // Everything placed and not yet heard by `horizon` is dropped, and what
    // sounds fades out from there; the fade's ticket ends with it. Returns
    // the first frame changed.
    int64_t FadeAtOnce(uint64_t ticket, int64_t horizon);
    // Goes back to the latest kept state at or before `frame` and returns its
    // frame: rendering on from there gives the samples rendered before up to
    // the first frame the commands placed since change. kNoChange, and
    // nothing changed, when no kept state is that old.
    int64_t RewindTo(int64_t frame);
    // Exactly `frames` samples from where the timeline stands.
    void Render(float* out, size_t frames);

    int64_t Position() const { return s_.position; }
    Stage CurrentStage() const;
    // Samples the run of tones lags its ticks by.
    uint64_t Behind() const { return s_.behind; }
    // The pitch the voice sounds or glides to.
    double Pitch() const { return s_.voice.Pitch(); }
    // Every ticket up to this one has ended or was superseded, as rendered so far.
    uint64_t EndedThrough() const { return s_.endedThrough; }
    // Nothing sounding, held, waiting, fading or still to apply.
    bool IsIdle() const;
    bool IsSilent() const { return s_.voice.IsSilent(); }
    // The frame after the last chunk rendered with sound.
    int64_t SoundedTo() const { return s_.soundedTo; }

  private:
    static constexpr int64_t kAtOnce = std::numeric_limits<int64_t>::min();
    // A command on the timeline: the frame it applies at (in order: one not
    // due yet holds back those after it, unless a fade at once dropped it),
    // for an end the frame it ends at, the horizon it was taken at (it
    // changes nothing before that frame, so whatever was rendered before it
    // stays as it was), how late it was taken, the frame it was last applied
    // at, and whether a fade at once has dropped it.
    struct Placed {
        ToneCommand command;
        int64_t due = 0;
        int64_t takenAt = 0;
        int64_t endFrame = 0;
        uint64_t lateBy = 0;
        int64_t appliedAt = std::numeric_limits<int64_t>::max();
        bool cancelled = false;
    };
    // Everything the samples to come depend on.
    struct State {
        int64_t position = 0; // the stream frame of the next sample
        uint64_t next = 0;    // the next command to apply
        ToneCommand waiting;  // a follower waiting for the current tone's end
        bool hasWaiting = false;
        bool toneActive = false; // inside a tone's nominal length
        bool toneAudible = false;
        uint64_t toneLeft = 0;
        uint64_t toneTicket = 0;
        uint64_t holdArmed = 0;   // hold granted to the current tone at its end
        uint64_t holdLeft = 0;    // past the end, sounding on while a follower may come
        uint64_t holdGranted = 0; // the hold the current tone got at its end
        uint64_t behind = 0;      // samples the run of tones lags its ticks by
        uint64_t endedThrough = 0;
        int64_t soundedTo = 0; // the frame after the last chunk rendered with sound
        ToneVoice voice;
    };

    int64_t FrameOf(std::chrono::steady_clock::time_point at, const FrameMap& map) const;
    const Placed* NextToApply() const;
    void Apply(const Placed& placed);
    void TakeTone(const ToneCommand& command, uint64_t lateBy = 0);
    void EndTone();
    size_t RenderSamples(float* out, size_t frames);
    void Keep();

    double rate_ = 0.0;
    int64_t toleranceFrames_ = 0; // the follower tolerance
    uint64_t catchUpFrames_ = 0;  // given back by each tone of a run that lags
    // Commands placed, in order; those from s_.next on are still to apply.
    std::array<Placed, kCapacity> placed_{};
    uint64_t end_ = 0; // commands placed so far
    State s_;
    std::array<State, kKept> kept_{};
    uint64_t keptCount_ = 0; // states kept so far; the newest at (keptCount_ - 1) % kKept
};

} // namespace ondrava
