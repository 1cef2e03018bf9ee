// SPDX-License-Identifier: GPL-3.0-or-later
#include "audio/tone_synth.h"

#include <algorithm>
#include <cmath>
#include <thread>

namespace ondrava {

ToneSynth::ToneSynth(double sampleRate) : sampleRate_(sampleRate) {}

void ToneSynth::SetSampleRate(double sampleRate) {
    sampleRate_.store(sampleRate);
}

double ToneSynth::SampleRate() const {
    return sampleRate_.load();
}

// --- Control side ---------------------------------------------------------------

uint64_t ToneSynth::Post(Command command) {
    std::lock_guard lock(post_);
    if (command.kind == Kind::kPlay || command.kind == Kind::kStop) command.ticket = nextTicket_++;
    // A full ring means that nothing renders (a stream stuck or gone): the
    // command is lost, as its sound would be.
    if (commands_.Push(command)) posted_.fetch_add(1, std::memory_order_release);
    if (listener_) listener_();
    return command.ticket;
}

void ToneSynth::SetCommandListener(std::function<void()> listener) {
    std::lock_guard lock(post_);
    listener_ = std::move(listener);
}

uint64_t ToneSynth::Play(Waveform waveform, double hz, uint64_t samples, Moment at) {
    return Post({Kind::kPlay, Joining::kNone, waveform, hz, samples, 0, kRampSeconds, 0, at});
}

uint64_t ToneSynth::PlayInSequence(Waveform waveform, double hz, uint64_t samples,
                                   uint64_t holdSamples, Moment at) {
    return Post({Kind::kPlay, Joining::kInSequence, waveform, hz, samples, holdSamples,
                 kRampSeconds, 0, at});
}

void ToneSynth::ReleaseHold(Moment at) {
    Post({Kind::kReleaseHold, Joining::kNone, Waveform::kSine, 0.0, 0, 0, kRampSeconds, 0, at});
}

uint64_t ToneSynth::Stop(double rampSeconds, Moment at) {
    return Post({Kind::kStop, Joining::kNone, Waveform::kSine, 0.0, 0, 0, rampSeconds, 0, at});
}

uint64_t ToneSynth::FadeOutNow() {
    std::lock_guard lock(post_);
    const uint64_t ticket = nextTicket_++;
    fadeNow_.store(ticket, std::memory_order_release);
    if (listener_) listener_();
    return ticket;
}

void ToneSynth::Reset() {
    std::lock_guard lock(post_); // no producer pushes while the ring is emptied here
    while (commands_.Peek()) {
        commands_.Pop();
        ++taken_;
    }
    fadeNow_.store(0, std::memory_order_relaxed);
    ToneVoice voice = s_.voice;
    voice.Silence();
    s_ = State{};
    s_.voice = voice;
    s_.next = timelineEnd_;
    s_.endedThrough = nextTicket_ - 1;
    keptCount_ = 0;
    publishedEnded_ = s_.endedThrough;
    endedThrough_.store(s_.endedThrough, std::memory_order_release);
    renderIdle_.store(true, std::memory_order_release);
    appliedSeen_.store(taken_, std::memory_order_release);
}

void ToneSynth::EndAt(uint64_t ticket, Moment end, double rampSeconds) {
    Post({Kind::kEndAt, Joining::kNone, Waveform::kSine, 0.0, 0, 0, rampSeconds, ticket, end});
}

uint64_t ToneSynth::PlayClosingGap(Waveform waveform, double hz, uint64_t samples, Moment at) {
    return Post({Kind::kPlay, Joining::kClosesGap, waveform, hz, samples, 0, kRampSeconds, 0, at});
}

void ToneSynth::ChangePitch(uint64_t ticket, double hz, Moment at) {
    Post({Kind::kRetune, Joining::kNone, Waveform::kSine, hz, 0, 0, kRampSeconds, ticket, at});
}

bool ToneSynth::HasEnded(uint64_t ticket) const {
    return endedThrough_.load(std::memory_order_acquire) >= ticket;
}

bool ToneSynth::WaitUntilEnded(uint64_t ticket, Moment deadline) const {
    while (!HasEnded(ticket)) {
        if (Now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

bool ToneSynth::IsIdle() const {
    // Taken before the render's own state: it is published after that state.
    const uint64_t applied = appliedSeen_.load(std::memory_order_acquire);
    return applied == posted_.load(std::memory_order_acquire) &&
           fadeNow_.load(std::memory_order_acquire) == 0 &&
           renderIdle_.load(std::memory_order_acquire);
}

ToneSynth::Moment ToneSynth::LastSounded() const {
    return Moment(Moment::duration(lastSounded_.load(std::memory_order_acquire)));
}

int64_t ToneSynth::LastSoundedFrame() const {
    return soundedTo_.load(std::memory_order_acquire);
}

uint64_t ToneSynth::RenderedSamples() const {
    return rendered_.load(std::memory_order_acquire);
}

// --- Render side ----------------------------------------------------------------

int64_t ToneSynth::FrameOf(Moment at, const FrameMap& map) const {
    if (!map.timed) return kAtOnce;
    const std::chrono::duration<double> fromFirst = at + map.lead - map.firstFrameHeard;
    return map.firstFrame + static_cast<int64_t>(std::llround(fromFirst.count() * rate_));
}

int64_t ToneSynth::Take(const FrameMap& map, int64_t horizon) {
    const double rate = sampleRate_.load();
    if (rate != rate_) {
        rate_ = rate;
        s_.voice.SetSampleRate(rate_);
        keptCount_ = 0; // nothing kept at another rate is rendered again
    }
    int64_t firstChange = kNoChange;
    if (const uint64_t ticket = fadeNow_.exchange(0, std::memory_order_acq_rel)) {
        // Commands still to apply would wait for the ones not due yet: all go,
        // and what sounds fades out from the horizon on.
        while (commands_.Peek()) {
            commands_.Pop();
            ++taken_;
        }
        // Whatever the timeline holds from the horizon on goes too, also what
        // was rendered ahead from it and would be rendered again.
        for (uint64_t k = timelineEnd_ > kTimeline ? timelineEnd_ - kTimeline : 0; k < timelineEnd_;
             ++k) {
            Timed& timed = timeline_[k % kTimeline];
            if (k >= s_.next || timed.appliedAt >= horizon) timed.cancelled = true;
        }
        Timed stop;
        stop.takenAt = horizon;
        stop.command.kind = Kind::kStop;
        stop.command.ticket = ticket;
        stop.due = horizon;
        timeline_[timelineEnd_++ % kTimeline] = stop;
        firstChange = horizon;
    }
    const auto tolerance = static_cast<int64_t>(
        std::llround(std::chrono::duration<double>(timing::kFollowerTolerance).count() * rate_));
    while (const Command* next = commands_.Peek()) {
        // A full timeline holds commands not yet applied: the rest wait in the ring.
        if (timelineEnd_ - s_.next >= kTimeline) break;
        Timed timed;
        timed.command = *next;
        timed.takenAt = horizon;
        commands_.Pop();
        ++taken_;
        if (timed.command.kind == Kind::kEndAt) {
            // Applied in order, right after the tone it ends; its length counts to its moment.
            timed.due = kAtOnce;
            timed.endFrame = FrameOf(timed.command.at, map);
            firstChange = std::min(firstChange, std::max(timed.endFrame, horizon));
        } else {
            timed.due = FrameOf(timed.command.at, map);
            if (map.timed && timed.due < horizon) {
                timed.lateBy = static_cast<uint64_t>(horizon - timed.due);
                timed.due = horizon;
            }
            const bool mayJoinEarlier =
                timed.command.kind == Kind::kPlay && timed.command.joining != Joining::kNone;
            const int64_t changes = timed.due == kAtOnce ? kAtOnce
                                    : mayJoinEarlier     ? timed.due - tolerance
                                                         : timed.due;
            firstChange = std::min(firstChange, std::max(changes, horizon));
        }
        timeline_[timelineEnd_++ % kTimeline] = timed;
    }
    return firstChange;
}

int64_t ToneSynth::RewindTo(int64_t frame) {
    const uint64_t oldest = keptCount_ > kKept ? keptCount_ - kKept : 0;
    for (uint64_t k = keptCount_; k > oldest; --k) {
        const State& kept = kept_[(k - 1) % kKept];
        // A state whose commands the timeline has overwritten since cannot be gone back to.
        if (timelineEnd_ - kept.next > kTimeline) break;
        if (kept.position > frame) continue;
        s_ = kept;
        keptCount_ = k; // the states after it are rendered anew
        return s_.position;
    }
    return kNoChange;
}

const ToneSynth::Timed* ToneSynth::NextOnTimeline() const {
    return s_.next < timelineEnd_ ? &timeline_[s_.next % kTimeline] : nullptr;
}

void ToneSynth::Apply(const Timed& timed) {
    if (timed.cancelled) return;
    const Command& command = timed.command;
    switch (command.kind) {
    case Kind::kPlay:
        // A follower waits for the end of the tone before; a tone asked for
        // while one waits takes its place there.
        if (s_.hasWaiting || (command.joining == Joining::kInSequence && command.samples > 0 &&
                              s_.toneActive && s_.toneLeft != kEndless)) {
            s_.waiting = command;
            s_.hasWaiting = true;
            return;
        }
        TakeTone(command, timed.lateBy);
        return;
    case Kind::kStop:
        TakeTone(command);
        return;
    case Kind::kEndAt: {
        if (!s_.toneActive || s_.toneTicket != command.ticket) return; // ended or superseded
        s_.voice.SetFadeOut(command.rampSeconds);
        const int64_t end = std::max(timed.endFrame, timed.takenAt);
        if (end > s_.position)
            s_.toneLeft = static_cast<uint64_t>(end - s_.position);
        else
            EndTone();
        return;
    }
    case Kind::kRetune:
        if (s_.hasWaiting && s_.waiting.ticket == command.ticket) s_.waiting.hz = command.hz;
        if (s_.toneActive && s_.toneTicket == command.ticket) s_.voice.MovePitch(command.hz);
        return;
    case Kind::kReleaseHold:
        s_.holdArmed = 0;
        s_.holdLeft = 0;
        return;
    }
}

void ToneSynth::TakeTone(const Command& command, uint64_t lateBy) {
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
    if (!follows && command.kind == Kind::kPlay) s_.behind = lateBy;
    s_.holdLeft = 0;
    s_.holdArmed = 0;
    s_.hasWaiting = false;
    if (command.kind == Kind::kStop || command.samples == 0) {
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
        const auto catchUp = static_cast<uint64_t>(std::llround(kCatchUpSeconds * rate_));
        const uint64_t giveBack = std::min({s_.behind, catchUp, s_.toneLeft / 2});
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
void ToneSynth::EndTone() {
    if (s_.hasWaiting) {
        TakeTone(s_.waiting);
        return;
    }
    if (const Timed* next = NextOnTimeline(); next && !next->cancelled &&
                                              next->command.kind == Kind::kPlay &&
                                              next->command.joining != Joining::kNone) {
        const auto tolerance = static_cast<int64_t>(std::llround(
            std::chrono::duration<double>(timing::kFollowerTolerance).count() * rate_));
        if (s_.position >= next->takenAt && next->due <= s_.position + tolerance) {
            if (next->command.joining == Joining::kClosesGap && next->due > s_.position) {
                s_.toneLeft = static_cast<uint64_t>(next->due - s_.position);
                return;
            }
            timeline_[s_.next % kTimeline].appliedAt = s_.position;
            const Command follower = next->command;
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
size_t ToneSynth::RenderSamples(float* out, size_t frames) {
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
void ToneSynth::Keep() {
    if (keptCount_ > 0 && kept_[(keptCount_ - 1) % kKept].position == s_.position) return;
    kept_[keptCount_++ % kKept] = s_;
}

void ToneSynth::RenderNext(float* out, size_t frames) {
    const bool soundedBefore = !s_.voice.IsSilent();
    size_t done = 0;
    while (done < frames) {
        if (s_.position % kKeepEvery == 0) Keep();
        int64_t nextDue = kNoChange;
        while (const Timed* next = NextOnTimeline()) {
            if (next->due > s_.position) {
                nextDue = next->due;
                break;
            }
            timeline_[s_.next % kTimeline].appliedAt = s_.position;
            const Timed timed = *next;
            ++s_.next;
            Apply(timed);
        }
        const int64_t nextKeep = (s_.position / kKeepEvery + 1) * kKeepEvery;
        const auto chunk = static_cast<size_t>(std::min<int64_t>(
            {static_cast<int64_t>(frames - done), nextDue - s_.position, nextKeep - s_.position}));
        done += RenderSamples(out + done, chunk);
        if (!s_.voice.IsSilent()) s_.soundedTo = s_.position;
    }
    Publish(soundedBefore, frames);
}

void ToneSynth::Render(float* out, size_t frames, const FrameMap& map) {
    if (map.timed) s_.position = map.firstFrame;
    Take(map, s_.position);
    RenderNext(out, frames);
}

void ToneSynth::Publish(bool soundedBefore, size_t frames) {
    if (soundedBefore || !s_.voice.IsSilent())
        lastSounded_.store(Now().time_since_epoch().count(), std::memory_order_release);
    // A rewrite may render a tone's end again: what has ended stays ended.
    publishedEnded_ = std::max(publishedEnded_, s_.endedThrough);
    endedThrough_.store(publishedEnded_, std::memory_order_release);
    renderIdle_.store(!s_.toneActive && !s_.hasWaiting && s_.holdLeft == 0 && s_.voice.IsSilent() &&
                          s_.next == timelineEnd_,
                      std::memory_order_release);
    rendered_.fetch_add(frames, std::memory_order_release);
    soundedTo_.store(s_.soundedTo, std::memory_order_release);
    appliedSeen_.store(taken_, std::memory_order_release);
}

} // namespace ondrava
