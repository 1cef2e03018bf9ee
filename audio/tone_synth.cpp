// SPDX-License-Identifier: GPL-3.0-or-later
#include "audio/tone_synth.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <thread>

namespace ondrava {

namespace {

// Odd harmonics h = 1, 3, 5, ... that lie strictly below Nyquist.
int OddHarmonicsBelowNyquist(double hz, double sampleRate) {
    if (!(hz > 0.0)) return 0;
    const double limit = 0.5 * sampleRate / hz; // harmonic numbers below this fit
    if (limit <= 1.0) return 0;
    const double highest = std::ceil(limit) - 1.0; // largest integer strictly below
    const double count = std::floor((highest + 1.0) / 2.0);
    return static_cast<int>(std::min<double>(count, ToneSynth::kMaxHarmonics));
}

} // namespace

const std::array<double, ToneSynth::kMaxHarmonics>& ToneSynth::HarmonicWeights() {
    static const auto weights = [] {
        std::array<double, kMaxHarmonics> w{};
        for (int k = 0; k < kMaxHarmonics; ++k)
            w[k] = 1.0 / (2.0 * k + 1.0);
        return w;
    }();
    return weights;
}

ToneSynth::ToneSynth(double sampleRate) : sampleRate_(sampleRate) {
    HarmonicWeights(); // build the table here, not in the render thread
}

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
    const double riseStep = s_.riseStep;
    s_ = State{};
    s_.riseStep = riseStep;
    s_.fallStep = riseStep;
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
        s_.riseStep = 1.0 / (kRampSeconds * rate_);
        s_.fallStep = s_.riseStep;
        s_.step = s_.hz / rate_;
        s_.glideLeft = 0;
        SyncOscillator();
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
        s_.fallStep = 1.0 / std::max(1.0, command.rampSeconds * rate_);
        const int64_t end = std::max(timed.endFrame, timed.takenAt);
        if (end > s_.position)
            s_.toneLeft = static_cast<uint64_t>(end - s_.position);
        else
            EndTone();
        return;
    }
    case Kind::kRetune:
        if (s_.hasWaiting && s_.waiting.ticket == command.ticket) s_.waiting.hz = command.hz;
        if (s_.toneActive && s_.toneTicket == command.ticket) {
            const int harmonics = HarmonicsOf(s_.waveform, command.hz);
            if (harmonics > 0) MovePitchTo(command.hz, harmonics); // out of the band: kept
        }
        return;
    case Kind::kReleaseHold:
        s_.holdArmed = 0;
        s_.holdLeft = 0;
        return;
    }
}

// How many partials a tone of that pitch has below Nyquist; 0: inaudible.
int ToneSynth::HarmonicsOf(Waveform waveform, double hz) const {
    if (waveform == Waveform::kSquare) return OddHarmonicsBelowNyquist(hz, rate_);
    return hz > 0.0 && hz < 0.5 * rate_ ? 1 : 0;
}

void ToneSynth::TakeTone(const Command& command, uint64_t lateBy) {
    s_.fallStep = 1.0 / std::max(1.0, command.rampSeconds * rate_);
    const bool follows = s_.envelope >= 1.0; // takes over a tone still at full level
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
    const int harmonics = HarmonicsOf(command.waveform, command.hz);
    s_.toneActive = true;
    s_.toneAudible = harmonics > 0;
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
    // An inaudible tone leaves the oscillator alone so the previous tone fades out
    // at its own pitch instead of aliasing.
    if (!s_.toneAudible) return;
    if (s_.envelope == 0.0) s_.phase = 0.0; // from silence: start at a zero crossing
    s_.waveform = command.waveform;
    MovePitchTo(command.hz, harmonics);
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

void ToneSynth::MovePitchTo(double hz, int harmonics) {
    const bool glides = s_.envelope > 0.0 && std::abs(hz - s_.hz) > kGlideAboveHz;
    s_.hz = hz;
    if (!glides) {
        s_.glideLeft = 0;
        s_.step = s_.hz / rate_;
        s_.harmonics = harmonics;
        SyncOscillator();
        return;
    }
    // Partials that fit below Nyquist at both ends of the glide.
    s_.glideFrom = s_.step;
    s_.glideTo = s_.hz / rate_;
    s_.glideLength =
        std::max<uint64_t>(2, static_cast<uint64_t>(std::llround(kGlideSeconds * rate_)));
    s_.glideLeft = s_.glideLength;
    s_.glideHarmonics = harmonics;
    s_.harmonics = std::min(s_.harmonics, harmonics);
    // The glide gains (from - to)(N + 1) / 2 cycles on the new pitch; a
    // smooth bend, sin^2 over the glide (its sum N / 2), rounds that to whole
    // cycles, so the tones after it keep the phase an instant change would
    // give them (a loop of whole-cycle tones still closes on itself).
    const double n = static_cast<double>(s_.glideLength);
    const double gained = (s_.glideFrom - s_.glideTo) * (n + 1.0) / 2.0;
    s_.glideBend = (std::round(gained) - gained) / (n / 2.0);
}

// One sample further along the glide: the step follows a raised cosine from
// the old pitch to the new, so the pitch's rate of change starts and ends at 0.
void ToneSynth::AdvanceGlide() {
    --s_.glideLeft;
    const double done =
        1.0 - static_cast<double>(s_.glideLeft) / static_cast<double>(s_.glideLength);
    const double bend = std::sin(std::numbers::pi * done);
    s_.step = s_.glideFrom +
              (s_.glideTo - s_.glideFrom) * (0.5 - 0.5 * std::cos(std::numbers::pi * done)) +
              s_.glideBend * bend * bend;
    if (s_.glideLeft == 0) s_.harmonics = s_.glideHarmonics;
    SyncOscillator();
}

void ToneSynth::SyncOscillator() {
    s_.sinceSync = 0;
    s_.sinPhase = std::sin(2.0 * std::numbers::pi * s_.phase);
    s_.cosPhase = std::cos(2.0 * std::numbers::pi * s_.phase);
    s_.sinStep = std::sin(2.0 * std::numbers::pi * s_.step);
    s_.cosStep = std::cos(2.0 * std::numbers::pi * s_.step);
}

float ToneSynth::NextSample() {
    State& s = s_;
    double value = 0.0;
    if (s.envelope > 0.0) {
        const double x = s.sinPhase;
        value = x;
        if (s.waveform == Waveform::kSquare && s.harmonics > 1) {
            // sin((h+2)x) = 2cos(2x) sin(hx) - sin((h-2)x): every odd harmonic from
            // one sine, exact enough in double for thousands of steps.
            const auto& weight = HarmonicWeights();
            const double twoCos2x = 2.0 * (1.0 - 2.0 * x * x);
            double previous = -x;
            double current = x;
            for (int k = 1; k < s.harmonics; ++k) {
                const double next = twoCos2x * current - previous;
                previous = current;
                current = next;
                value += next * weight[k];
            }
        }
        // At full level the fade's factor is exactly 1: one cosine a sample
        // less for all but the fades.
        if (s.envelope < 1.0) value *= 0.5 - 0.5 * std::cos(std::numbers::pi * s.envelope);
    }
    // Snap the ends so that rounding leaves neither a faint residue nor a fade
    // that never quite finishes.
    constexpr double kSnap = 1e-9;
    if ((s.toneActive || s.holdLeft > 0) && s.toneAudible)
        s.envelope = s.envelope + s.riseStep > 1.0 - kSnap ? 1.0 : s.envelope + s.riseStep;
    else
        s.envelope = s.envelope - s.fallStep < kSnap ? 0.0 : s.envelope - s.fallStep;
    s.phase += s.step;
    if (s.phase >= 1.0) s.phase -= 1.0;
    if (s.glideLeft > 0) {
        AdvanceGlide();
    } else if (++s.sinceSync == kSyncEvery) {
        SyncOscillator();
    } else {
        const double turnedSin = s.sinPhase * s.cosStep + s.cosPhase * s.sinStep;
        s.cosPhase = s.cosPhase * s.cosStep - s.sinPhase * s.sinStep;
        s.sinPhase = turnedSin;
    }
    return static_cast<float>(kPeakLevel * value);
}

size_t ToneSynth::RenderSamples(float* out, size_t frames) {
    for (size_t n = 0; n < frames; ++n) {
        out[n] = NextSample();
        ++s_.position;
        if (s_.holdLeft > 0) --s_.holdLeft;
        if (s_.toneActive && s_.toneLeft != kEndless && --s_.toneLeft == 0) {
            EndTone();
            return n + 1; // what comes next may be due from here
        }
    }
    return frames;
}

// The state at a frame on the grid of kKeepEvery, before the commands due there.
void ToneSynth::Keep() {
    if (keptCount_ > 0 && kept_[(keptCount_ - 1) % kKept].position == s_.position) return;
    kept_[keptCount_++ % kKept] = s_;
}

void ToneSynth::RenderNext(float* out, size_t frames) {
    const bool soundedBefore = s_.envelope > 0.0;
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
        if (s_.envelope > 0.0) s_.soundedTo = s_.position;
    }
    Publish(soundedBefore, frames);
}

void ToneSynth::Render(float* out, size_t frames, const FrameMap& map) {
    if (map.timed) s_.position = map.firstFrame;
    Take(map, s_.position);
    RenderNext(out, frames);
}

void ToneSynth::Publish(bool soundedBefore, size_t frames) {
    if (soundedBefore || s_.envelope > 0.0)
        lastSounded_.store(Now().time_since_epoch().count(), std::memory_order_release);
    // A rewrite may render a tone's end again: what has ended stays ended.
    publishedEnded_ = std::max(publishedEnded_, s_.endedThrough);
    endedThrough_.store(publishedEnded_, std::memory_order_release);
    renderIdle_.store(!s_.toneActive && !s_.hasWaiting && s_.holdLeft == 0 && s_.envelope == 0.0 &&
                          s_.next == timelineEnd_,
                      std::memory_order_release);
    rendered_.fetch_add(frames, std::memory_order_release);
    soundedTo_.store(s_.soundedTo, std::memory_order_release);
    appliedSeen_.store(taken_, std::memory_order_release);
}

} // namespace ondrava
