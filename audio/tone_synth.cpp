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
    timeline_.Clear(nextTicket_ - 1);
    publishedEnded_ = nextTicket_ - 1;
    endedThrough_.store(publishedEnded_, std::memory_order_release);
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

int64_t ToneSynth::Take(const FrameMap& map, int64_t horizon) {
    const double rate = sampleRate_.load();
    if (rate != timeline_.SampleRate()) timeline_.SetSampleRate(rate);
    int64_t firstChange = kNoChange;
    if (const uint64_t ticket = fadeNow_.exchange(0, std::memory_order_acq_rel)) {
        // Commands still to apply would wait for the ones not due yet: all go,
        // and what sounds fades out from the horizon on.
        while (commands_.Peek()) {
            commands_.Pop();
            ++taken_;
        }
        firstChange = timeline_.FadeAtOnce(ticket, horizon);
    }
    while (const Command* next = commands_.Peek()) {
        // A full timeline holds commands not yet applied: the rest wait in the ring.
        if (timeline_.IsFull()) break;
        firstChange = std::min(firstChange, timeline_.Place(*next, map, horizon));
        commands_.Pop();
        ++taken_;
    }
    return firstChange;
}

int64_t ToneSynth::RewindTo(int64_t frame) {
    return timeline_.RewindTo(frame);
}

void ToneSynth::RenderNext(float* out, size_t frames) {
    // A whole tone may lie inside one call (a stream that writes ahead
    // renders its queue's length at once).
    const bool soundedBefore = !timeline_.IsSilent();
    const int64_t soundedTo = timeline_.SoundedTo();
    timeline_.Render(out, frames);
    Publish(soundedBefore || timeline_.SoundedTo() != soundedTo, frames);
}

void ToneSynth::Render(float* out, size_t frames, const FrameMap& map) {
    if (map.timed) timeline_.SetPosition(map.firstFrame);
    Take(map, timeline_.Position());
    RenderNext(out, frames);
}

void ToneSynth::Publish(bool soundedBefore, size_t frames) {
    if (soundedBefore || !timeline_.IsSilent())
        lastSounded_.store(Now().time_since_epoch().count(), std::memory_order_release);
    // A rewrite may render a tone's end again: what has ended stays ended.
    publishedEnded_ = std::max(publishedEnded_, timeline_.EndedThrough());
    endedThrough_.store(publishedEnded_, std::memory_order_release);
    renderIdle_.store(timeline_.IsIdle(), std::memory_order_release);
    rendered_.fetch_add(frames, std::memory_order_release);
    soundedTo_.store(timeline_.SoundedTo(), std::memory_order_release);
    appliedSeen_.store(taken_, std::memory_order_release);
}

} // namespace ondrava
