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
    return command.ticket;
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
    return ticket;
}

void ToneSynth::Reset() {
    std::lock_guard lock(post_); // no producer pushes while the ring is emptied here
    while (commands_.Peek()) {
        commands_.Pop();
        ++applied_;
    }
    fadeNow_.store(0, std::memory_order_relaxed);
    hasWaiting_ = false;
    toneActive_ = false;
    toneAudible_ = false;
    envelope_ = 0.0;
    holdArmed_ = 0;
    holdLeft_ = 0;
    holdGranted_ = 0;
    behind_ = 0;
    glideLeft_ = 0;
    phase_ = 0.0;
    renderEndedThrough_ = nextTicket_ - 1;
    endedThrough_.store(renderEndedThrough_, std::memory_order_release);
    renderIdle_.store(true, std::memory_order_release);
    appliedSeen_.store(applied_, std::memory_order_release);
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

uint64_t ToneSynth::RenderedSamples() const {
    return rendered_.load(std::memory_order_acquire);
}

// --- Render side ----------------------------------------------------------------

int64_t ToneSynth::FrameOf(Moment at, const FrameMap& map) const {
    if (!map.timed) return std::numeric_limits<int64_t>::min();
    const std::chrono::duration<double> fromFirst = at + map.lead - map.firstFrameHeard;
    return map.firstFrame + static_cast<int64_t>(std::llround(fromFirst.count() * rate_));
}

// An end is given as soon as it is known: the tone's length counts to its moment.
int64_t ToneSynth::DueFrame(const Command& command, const FrameMap& map) const {
    if (command.kind == Kind::kEndAt) return std::numeric_limits<int64_t>::min();
    return FrameOf(command.at, map);
}

void ToneSynth::Apply(const Command& command, const FrameMap& map) {
    switch (command.kind) {
    case Kind::kPlay:
        // A follower waits for the end of the tone before; a tone asked for
        // while one waits takes its place there.
        if (hasWaiting_ || (command.joining == Joining::kInSequence && command.samples > 0 &&
                            toneActive_ && toneLeft_ != kEndless)) {
            waiting_ = command;
            hasWaiting_ = true;
            return;
        }
        TakeTone(command, map.timed ? std::max<int64_t>(0, position_ - DueFrame(command, map)) : 0);
        return;
    case Kind::kStop:
        TakeTone(command);
        return;
    case Kind::kEndAt: {
        if (!toneActive_ || toneTicket_ != command.ticket) return; // ended or superseded already
        fallStep_ = 1.0 / std::max(1.0, command.rampSeconds * rate_);
        const int64_t end = map.timed ? FrameOf(command.at, map) : position_;
        if (end > position_)
            toneLeft_ = static_cast<uint64_t>(end - position_);
        else
            EndTone(map);
        return;
    }
    case Kind::kRetune:
        if (hasWaiting_ && waiting_.ticket == command.ticket) waiting_.hz = command.hz;
        if (toneActive_ && toneTicket_ == command.ticket) {
            const int harmonics = HarmonicsOf(waveform_, command.hz);
            if (harmonics > 0) MovePitchTo(command.hz, harmonics); // out of the band: kept
        }
        return;
    case Kind::kReleaseHold:
        holdArmed_ = 0;
        holdLeft_ = 0;
        return;
    }
}

// How many partials a tone of that pitch has below Nyquist; 0: inaudible.
int ToneSynth::HarmonicsOf(Waveform waveform, double hz) const {
    if (waveform == Waveform::kSquare) return OddHarmonicsBelowNyquist(hz, rate_);
    return hz > 0.0 && hz < 0.5 * rate_ ? 1 : 0;
}

void ToneSynth::TakeTone(const Command& command, int64_t lateBy) {
    fallStep_ = 1.0 / std::max(1.0, command.rampSeconds * rate_);
    const bool follows = envelope_ >= 1.0; // takes over a tone still at full level
    // A follower taken during the hold starts as much later than its tick meant.
    if (!follows)
        behind_ = 0;
    else if (!toneActive_ && holdLeft_ > 0)
        behind_ += holdGranted_ - holdLeft_;
    // A tone from silence that starts late (its stream was opening, the
    // machine was held up) sounds its full length: a run it begins lags its
    // ticks by that lateness, and gives it back as it does a late follower's.
    if (!follows && lateBy > 0 && command.kind == Kind::kPlay)
        behind_ = static_cast<uint64_t>(lateBy);
    holdLeft_ = 0;
    holdArmed_ = 0;
    hasWaiting_ = false;
    if (command.kind == Kind::kStop || command.samples == 0) {
        toneActive_ = false;
        renderEndedThrough_ = command.ticket;
        return;
    }
    renderEndedThrough_ = command.ticket - 1; // anything older is superseded
    const int harmonics = HarmonicsOf(command.waveform, command.hz);
    toneActive_ = true;
    toneAudible_ = harmonics > 0;
    toneLeft_ = command.samples;
    toneTicket_ = command.ticket;
    // Only a tone that joined another is taken to be part of a run of tones.
    if (follows) holdArmed_ = command.holdSamples;
    if (holdArmed_ > 0 && behind_ > 0 && toneLeft_ != kEndless) {
        const auto catchUp = static_cast<uint64_t>(std::llround(kCatchUpSeconds * rate_));
        const uint64_t giveBack = std::min({behind_, catchUp, toneLeft_ / 2});
        toneLeft_ -= giveBack;
        behind_ -= giveBack;
    }
    // An inaudible tone leaves the oscillator alone so the previous tone fades out
    // at its own pitch instead of aliasing.
    if (!toneAudible_) return;
    if (envelope_ == 0.0) phase_ = 0.0; // from silence: start at a zero crossing
    waveform_ = command.waveform;
    MovePitchTo(command.hz, harmonics);
}

// The tone's last sample is rendered. A follower waiting for this end, or
// asked for within the tolerance after it, starts here; one that closes a gap
// has this tone sound on up to its own moment. Else the fade-out (or the
// hold) follows as a tail, so a tone measured at half level lasts exactly as
// long as asked.
void ToneSynth::EndTone(const FrameMap& map) {
    if (hasWaiting_) {
        TakeTone(waiting_);
        return;
    }
    if (const Command* next = commands_.Peek();
        next && next->kind == Kind::kPlay && next->joining != Joining::kNone) {
        const auto tolerance = static_cast<int64_t>(std::llround(
            std::chrono::duration<double>(timing::kFollowerTolerance).count() * rate_));
        const int64_t due = FrameOf(next->at, map);
        if (due <= position_ + tolerance) {
            if (next->joining == Joining::kClosesGap && due > position_) {
                toneLeft_ = static_cast<uint64_t>(due - position_);
                return;
            }
            const Command follower = *next;
            commands_.Pop();
            ++applied_;
            TakeTone(follower);
            return;
        }
    }
    toneActive_ = false;
    holdLeft_ = holdArmed_;
    holdGranted_ = holdArmed_;
    holdArmed_ = 0;
    renderEndedThrough_ = toneTicket_;
}

void ToneSynth::MovePitchTo(double hz, int harmonics) {
    const bool glides = envelope_ > 0.0 && std::abs(hz - hz_) > kGlideAboveHz;
    hz_ = hz;
    if (!glides) {
        glideLeft_ = 0;
        step_ = hz_ / rate_;
        harmonics_ = harmonics;
        SyncOscillator();
        return;
    }
    // Partials that fit below Nyquist at both ends of the glide.
    glideFrom_ = step_;
    glideTo_ = hz_ / rate_;
    glideLength_ =
        std::max<uint64_t>(2, static_cast<uint64_t>(std::llround(kGlideSeconds * rate_)));
    glideLeft_ = glideLength_;
    glideHarmonics_ = harmonics;
    harmonics_ = std::min(harmonics_, harmonics);
    // The glide gains (from - to)(N + 1) / 2 cycles on the new pitch; a
    // smooth bend, sin^2 over the glide (its sum N / 2), rounds that to whole
    // cycles, so the tones after it keep the phase an instant change would
    // give them (a loop of whole-cycle tones still closes on itself).
    const double n = static_cast<double>(glideLength_);
    const double gained = (glideFrom_ - glideTo_) * (n + 1.0) / 2.0;
    glideBend_ = (std::round(gained) - gained) / (n / 2.0);
}

// One sample further along the glide: the step follows a raised cosine from
// the old pitch to the new, so the pitch's rate of change starts and ends at 0.
void ToneSynth::AdvanceGlide() {
    --glideLeft_;
    const double done = 1.0 - static_cast<double>(glideLeft_) / static_cast<double>(glideLength_);
    const double bend = std::sin(std::numbers::pi * done);
    step_ = glideFrom_ + (glideTo_ - glideFrom_) * (0.5 - 0.5 * std::cos(std::numbers::pi * done)) +
            glideBend_ * bend * bend;
    if (glideLeft_ == 0) harmonics_ = glideHarmonics_;
    SyncOscillator();
}

void ToneSynth::SyncOscillator() {
    sinceSync_ = 0;
    sinPhase_ = std::sin(2.0 * std::numbers::pi * phase_);
    cosPhase_ = std::cos(2.0 * std::numbers::pi * phase_);
    sinStep_ = std::sin(2.0 * std::numbers::pi * step_);
    cosStep_ = std::cos(2.0 * std::numbers::pi * step_);
}

float ToneSynth::NextSample() {
    double value = 0.0;
    if (envelope_ > 0.0) {
        const double s = sinPhase_;
        value = s;
        if (waveform_ == Waveform::kSquare && harmonics_ > 1) {
            // sin((h+2)x) = 2cos(2x) sin(hx) - sin((h-2)x): every odd harmonic from
            // one sine, exact enough in double for thousands of steps.
            const auto& weight = HarmonicWeights();
            const double twoCos2x = 2.0 * (1.0 - 2.0 * s * s);
            double previous = -s;
            double current = s;
            for (int k = 1; k < harmonics_; ++k) {
                const double next = twoCos2x * current - previous;
                previous = current;
                current = next;
                value += next * weight[k];
            }
        }
        // At full level the fade's factor is exactly 1: one cosine a sample
        // less for all but the fades.
        if (envelope_ < 1.0) value *= 0.5 - 0.5 * std::cos(std::numbers::pi * envelope_);
    }
    // Snap the ends so that rounding leaves neither a faint residue nor a fade
    // that never quite finishes.
    constexpr double kSnap = 1e-9;
    if ((toneActive_ || holdLeft_ > 0) && toneAudible_)
        envelope_ = envelope_ + riseStep_ > 1.0 - kSnap ? 1.0 : envelope_ + riseStep_;
    else
        envelope_ = envelope_ - fallStep_ < kSnap ? 0.0 : envelope_ - fallStep_;
    phase_ += step_;
    if (phase_ >= 1.0) phase_ -= 1.0;
    if (glideLeft_ > 0) {
        AdvanceGlide();
    } else if (++sinceSync_ == kSyncEvery) {
        SyncOscillator();
    } else {
        const double turnedSin = sinPhase_ * cosStep_ + cosPhase_ * sinStep_;
        cosPhase_ = cosPhase_ * cosStep_ - sinPhase_ * sinStep_;
        sinPhase_ = turnedSin;
    }
    return static_cast<float>(kPeakLevel * value);
}

size_t ToneSynth::RenderSamples(float* out, size_t frames, const FrameMap& map) {
    for (size_t n = 0; n < frames; ++n) {
        out[n] = NextSample();
        ++position_;
        if (holdLeft_ > 0) --holdLeft_;
        if (toneActive_ && toneLeft_ != kEndless && --toneLeft_ == 0) {
            EndTone(map);
            return n + 1; // what comes next may be due from here
        }
    }
    return frames;
}

void ToneSynth::Render(float* out, size_t frames, const FrameMap& map) {
    const double rate = sampleRate_.load();
    if (rate != rate_) {
        rate_ = rate;
        riseStep_ = 1.0 / (kRampSeconds * rate_);
        fallStep_ = riseStep_;
        step_ = hz_ / rate_;
        glideLeft_ = 0;
        SyncOscillator();
    }
    if (map.timed) position_ = map.firstFrame;
    const bool soundedBefore = envelope_ > 0.0;
    if (const uint64_t ticket = fadeNow_.exchange(0, std::memory_order_acq_rel)) {
        // Commands behind one not due yet would wait for it: all go.
        while (commands_.Peek()) {
            commands_.Pop();
            ++applied_;
        }
        Command stop;
        stop.kind = Kind::kStop;
        stop.ticket = ticket;
        hasWaiting_ = false;
        TakeTone(stop);
    }
    size_t done = 0;
    while (done < frames) {
        int64_t nextDue = std::numeric_limits<int64_t>::max();
        while (const Command* next = commands_.Peek()) {
            const int64_t due = DueFrame(*next, map);
            if (due > position_) {
                nextDue = due;
                break;
            }
            const Command command = *next;
            commands_.Pop();
            ++applied_;
            Apply(command, map);
        }
        size_t chunk = frames - done;
        if (nextDue != std::numeric_limits<int64_t>::max())
            chunk = static_cast<size_t>(
                std::min<int64_t>(static_cast<int64_t>(chunk), nextDue - position_));
        done += RenderSamples(out + done, chunk, map);
    }
    if (soundedBefore || envelope_ > 0.0)
        lastSounded_.store(Now().time_since_epoch().count(), std::memory_order_release);
    endedThrough_.store(renderEndedThrough_, std::memory_order_release);
    renderIdle_.store(!toneActive_ && !hasWaiting_ && holdLeft_ == 0 && envelope_ == 0.0,
                      std::memory_order_release);
    rendered_.fetch_add(frames, std::memory_order_release);
    appliedSeen_.store(applied_, std::memory_order_release);
}

} // namespace ondrava
