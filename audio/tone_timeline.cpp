// SPDX-License-Identifier: GPL-3.0-or-later
#include "audio/tone_timeline.h"

#include <algorithm>
#include <cmath>

namespace ondrava {

void ToneTimeline::SetSampleRate(double sampleRate) {
    rate_ = sampleRate;
    s_.voice.SetSampleRate(rate_);
    toleranceFrames_ = static_cast<int64_t>(
        std::llround(std::chrono::duration<double>(timing::kFollowerTolerance).count() * rate_));
    catchUpFrames_ = static_cast<uint64_t>(std::llround(timing::kCatchUpSeconds * rate_));
    keptCount_ = 0; // nothing kept at another rate is rendered again
}

void ToneTimeline::Clear(uint64_t endedThrough) {
    ToneVoice voice = s_.voice;
    voice.Silence();
    s_ = State{};
    s_.voice = voice;
    s_.next = end_;
    s_.endedThrough = endedThrough;
    keptCount_ = 0;
}

int64_t ToneTimeline::FrameOf(std::chrono::steady_clock::time_point at, const FrameMap& map) const {
    if (!map.timed) return kAtOnce;
    const std::chrono::duration<double> fromFirst = at + map.lead - map.firstFrameHeard;
    return map.firstFrame + static_cast<int64_t>(std::llround(fromFirst.count() * rate_));
}

int64_t ToneTimeline::Place(const ToneCommand& command, const FrameMap& map, int64_t horizon) {
    Placed placed;
    placed.command = command;
    placed.takenAt = horizon;
    int64_t firstChange = kNoChange;
    if (command.kind == ToneCommand::Kind::kEndAt) {
        // Applied in order, right after the tone it ends; its length counts to its moment.
        placed.due = kAtOnce;
        placed.endFrame = FrameOf(command.at, map);
        firstChange = std::max(placed.endFrame, horizon);
    } else {
        placed.due = FrameOf(command.at, map);
        if (map.timed && placed.due < horizon) {
            placed.lateBy = static_cast<uint64_t>(horizon - placed.due);
            placed.due = horizon;
        }
        const bool mayJoinEarlier = command.kind == ToneCommand::Kind::kPlay &&
                                    command.joining != ToneCommand::Joining::kNone;
        const int64_t changes = placed.due == kAtOnce ? kAtOnce
                                : mayJoinEarlier      ? placed.due - toleranceFrames_
                                                      : placed.due;
        firstChange = std::max(changes, horizon);
    }
    placed_[end_++ % kCapacity] = placed;
    return firstChange;
}

int64_t ToneTimeline::FadeAtOnce(uint64_t ticket, int64_t horizon) {
    // Whatever the timeline holds from the horizon on goes, also what was
    // rendered ahead from it and would be rendered again.
    for (uint64_t k = end_ > kCapacity ? end_ - kCapacity : 0; k < end_; ++k) {
        Placed& placed = placed_[k % kCapacity];
        if (k >= s_.next || placed.appliedAt >= horizon) placed.cancelled = true;
    }
    Placed stop;
    stop.takenAt = horizon;
    stop.command.kind = ToneCommand::Kind::kStop;
    stop.command.ticket = ticket;
    stop.due = horizon;
    placed_[end_++ % kCapacity] = stop;
    return horizon;
}

int64_t ToneTimeline::RewindTo(int64_t frame) {
    const uint64_t oldest = keptCount_ > kKept ? keptCount_ - kKept : 0;
    for (uint64_t k = keptCount_; k > oldest; --k) {
        const State& kept = kept_[(k - 1) % kKept];
        // A state whose commands the timeline has overwritten since cannot be gone back to.
        if (end_ - kept.next > kCapacity) break;
        if (kept.position > frame) continue;
        s_ = kept;
        keptCount_ = k; // the states after it are rendered anew
        return s_.position;
    }
    return kNoChange;
}

const ToneTimeline::Placed* ToneTimeline::NextToApply() const {
    return s_.next < end_ ? &placed_[s_.next % kCapacity] : nullptr;
}

void ToneTimeline::Apply(const Placed& placed) {
    if (placed.cancelled) return;
    const ToneCommand& command = placed.command;
    switch (command.kind) {
    case ToneCommand::Kind::kPlay:
        // A tone of a counted length that lay wholly before the horizon it
        // was taken at (the server asked for nothing all that while) is past:
        // it is dropped, not sounded late and glued to the tones after it.
        // One waiting behind a sounding tone still takes its turn.
        if (command.samples > 0 && command.samples != kEndless &&
            placed.lateBy >= command.samples && !s_.toneActive && !s_.hasWaiting) {
            s_.endedThrough = std::max(s_.endedThrough, command.ticket);
            return;
        }
        // A follower waits for the end of the tone before; a tone asked for
        // while one waits takes its place there.
        if (s_.hasWaiting || (command.joining == ToneCommand::Joining::kInSequence &&
                              command.samples > 0 && s_.toneActive && s_.toneLeft != kEndless)) {
            s_.waiting = command;
            s_.hasWaiting = true;
            return;
        }
        TakeTone(command, placed.lateBy);
        return;
    case ToneCommand::Kind::kStop:
        TakeTone(command);
        return;
    case ToneCommand::Kind::kEndAt: {
        if (!s_.toneActive || s_.toneTicket != command.ticket) return; // ended or superseded
        s_.voice.SetFadeOut(command.rampSeconds);
        const int64_t end = std::max(placed.endFrame, placed.takenAt);
        if (end > s_.position)
            s_.toneLeft = static_cast<uint64_t>(end - s_.position);
        else
            EndTone();
        return;
    }
    case ToneCommand::Kind::kRetune:
        if (s_.hasWaiting && s_.waiting.ticket == command.ticket) s_.waiting.hz = command.hz;
        if (s_.toneActive && s_.toneTicket == command.ticket) s_.voice.MovePitch(command.hz);
        return;
    case ToneCommand::Kind::kReleaseHold:
        s_.holdArmed = 0;
        s_.holdLeft = 0;
        return;
    }
}

void ToneTimeline::TakeTone(const ToneCommand& command, uint64_t lateBy) {
    s_.voice.SetFadeOut(command.rampSeconds);
    const bool follows = s_.voice.IsAtFullLevel(); // takes over a tone still at full level
    // A follower taken during the hold starts as much later than its tick meant.
    if (!follows)
        s_.behind = 0;
    else if (!s_.toneActive && s_.holdLeft > 0)
        s_.behind += s_.holdGranted - s_.holdLeft;
    // A tone from silence that starts late (its stream was opening, the
    // machine was held up) sounds its full length: a run it begins lags its
    // ticks by that lateness, and gives it back as it does a late follower's.
    if (!follows && command.kind == ToneCommand::Kind::kPlay) s_.behind = lateBy;
    s_.holdLeft = 0;
    s_.holdArmed = 0;
    s_.hasWaiting = false;
    if (command.kind == ToneCommand::Kind::kStop || command.samples == 0) {
        s_.toneActive = false;
        s_.endedThrough = command.ticket;
        return;
    }
    s_.endedThrough = command.ticket - 1; // anything older is superseded
    s_.toneActive = true;
    s_.toneAudible = s_.voice.CanSound(command.waveform, command.hz);
    s_.toneLeft = command.samples;
    s_.toneTicket = command.ticket;
    // Only a tone that joined another is taken to be part of a run of tones.
    if (follows) s_.holdArmed = command.holdSamples;
    if (s_.holdArmed > 0 && s_.behind > 0 && s_.toneLeft != kEndless) {
        const uint64_t giveBack = std::min({s_.behind, catchUpFrames_, s_.toneLeft / 2});
        s_.toneLeft -= giveBack;
        s_.behind -= giveBack;
    }
    s_.voice.Start(command.waveform, command.hz);
}

// The tone's last sample is rendered. A follower waiting for this end, or
// due within the tolerance after it, starts here; one that closes a gap has
// this tone sound on up to its own frame. Else the fade-out (or the hold)
// follows as a tail, so a tone measured at half level lasts exactly as long
// as asked.
void ToneTimeline::EndTone() {
    if (s_.hasWaiting) {
        TakeTone(s_.waiting);
        return;
    }
    if (const Placed* next = NextToApply(); next && !next->cancelled &&
                                            next->command.kind == ToneCommand::Kind::kPlay &&
                                            next->command.joining != ToneCommand::Joining::kNone) {
        if (s_.position >= next->takenAt && next->due <= s_.position + toleranceFrames_) {
            if (next->command.joining == ToneCommand::Joining::kClosesGap &&
                next->due > s_.position) {
                s_.toneLeft = static_cast<uint64_t>(next->due - s_.position);
                return;
            }
            placed_[s_.next % kCapacity].appliedAt = s_.position;
            const ToneCommand follower = next->command;
            ++s_.next;
            TakeTone(follower);
            return;
        }
    }
    s_.toneActive = false;
    s_.holdLeft = s_.holdArmed;
    s_.holdGranted = s_.holdArmed;
    s_.holdArmed = 0;
    s_.endedThrough = s_.toneTicket;
}

// Up to the tone's end, where what comes next may be due; the voice sustains
// its level while the tone, or the hold after it, lasts.
size_t ToneTimeline::RenderSamples(float* out, size_t frames) {
    const bool timedTone = s_.toneActive && s_.toneLeft != kEndless;
    if (timedTone) frames = static_cast<size_t>(std::min<uint64_t>(frames, s_.toneLeft));
    const size_t sustained = !s_.toneAudible ? 0
                             : s_.toneActive
                                 ? frames
                                 : static_cast<size_t>(std::min<uint64_t>(frames, s_.holdLeft));
    s_.voice.Render(out, frames, sustained);
    s_.position += static_cast<int64_t>(frames);
    s_.holdLeft -= std::min<uint64_t>(s_.holdLeft, frames);
    if (timedTone) {
        s_.toneLeft -= frames;
        if (s_.toneLeft == 0) EndTone();
    }
    return frames;
}

// The state at a frame on the grid of kKeepEvery, before the commands due there.
void ToneTimeline::Keep() {
    if (keptCount_ > 0 && kept_[(keptCount_ - 1) % kKept].position == s_.position) return;
    kept_[keptCount_++ % kKept] = s_;
}

void ToneTimeline::Render(float* out, size_t frames) {
    size_t done = 0;
    while (done < frames) {
        if (s_.position % kKeepEvery == 0) Keep();
        int64_t nextDue = kNoChange;
        while (const Placed* next = NextToApply()) {
            // A command a fade at once dropped holds back none after it.
            if (next->due > s_.position && !next->cancelled) {
                nextDue = next->due;
                break;
            }
            placed_[s_.next % kCapacity].appliedAt = s_.position;
            const Placed placed = *next;
            ++s_.next;
            Apply(placed);
        }
        const int64_t nextKeep = (s_.position / kKeepEvery + 1) * kKeepEvery;
        const auto chunk = static_cast<size_t>(std::min<int64_t>(
            {static_cast<int64_t>(frames - done), nextDue - s_.position, nextKeep - s_.position}));
        done += RenderSamples(out + done, chunk);
        if (!s_.voice.IsSilent()) s_.soundedTo = s_.position;
    }
}

ToneTimeline::Stage ToneTimeline::CurrentStage() const {
    if (s_.toneActive) {
        if (s_.hasWaiting) return Stage::kFollowerWaiting;
        return s_.behind > 0 ? Stage::kBehind : Stage::kSounding;
    }
    if (s_.holdLeft > 0) return Stage::kHeld;
    return s_.voice.IsSilent() ? Stage::kSilent : Stage::kFading;
}

bool ToneTimeline::IsIdle() const {
    return !s_.toneActive && !s_.hasWaiting && s_.holdLeft == 0 && s_.voice.IsSilent() &&
           s_.next == end_;
}

} // namespace ondrava
