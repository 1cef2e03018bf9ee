// SPDX-License-Identifier: GPL-3.0-or-later
#include "audio/tone_synth.h"

#include <algorithm>
#include <cmath>
#include <numbers>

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
    SetSampleRate(sampleRate);
}

void ToneSynth::SetSampleRate(double sampleRate) {
    std::lock_guard lock(mutex_);
    sampleRate_ = sampleRate;
}

void ToneSynth::SetStartDelay(uint64_t samples) {
    std::lock_guard lock(mutex_);
    startDelay_ = samples;
}

double ToneSynth::SampleRate() const {
    std::lock_guard lock(mutex_);
    return sampleRate_;
}

uint64_t ToneSynth::Queue(Command command) {
    std::lock_guard lock(mutex_);
    // A tone queued behind a scheduled end keeps that place when a newer
    // command replaces it before it started.
    if (hasPending_ && pending_.afterCurrent && !command.stop) command.afterCurrent = true;
    command.ticket = nextTicket_++;
    pending_ = command;
    hasPending_ = true;
    if (!command.stop) idle_ = false;
    return command.ticket;
}

uint64_t ToneSynth::Play(Waveform waveform, double hz, uint64_t samples) {
    return Queue(Command{false, waveform, hz, samples, kRampSeconds, 0, false, 0});
}

uint64_t ToneSynth::PlayAfterCurrent(Waveform waveform, double hz, uint64_t samples) {
    return Queue(Command{false, waveform, hz, samples, kRampSeconds, 0, true, 0});
}

void ToneSynth::EndAfter(uint64_t ticket, uint64_t totalSamples, double rampSeconds) {
    std::lock_guard lock(mutex_);
    totalSamples = std::max<uint64_t>(totalSamples, 1);
    if (hasPending_ && pending_.ticket == ticket && !pending_.stop) {
        pending_.samples = totalSamples; // not started yet: it simply gets that length
        pending_.rampSeconds = rampSeconds;
        return;
    }
    limit_ = Limit{ticket, totalSamples, rampSeconds};
    hasLimit_ = true;
}

void ToneSynth::ChangePitch(uint64_t ticket, double hz) {
    std::lock_guard lock(mutex_);
    if (hasPending_ && pending_.ticket == ticket && !pending_.stop) {
        pending_.hz = hz; // not started yet: it simply starts at that pitch
        return;
    }
    retune_ = Retune{ticket, hz};
    hasRetune_ = true;
}

uint64_t ToneSynth::PlayInSequence(Waveform waveform, double hz, uint64_t samples,
                                   uint64_t holdSamples) {
    return Queue(Command{false, waveform, hz, samples, kRampSeconds, 0, true, holdSamples});
}

void ToneSynth::ReleaseHold() {
    std::lock_guard lock(mutex_);
    releaseHold_ = true;
}

uint64_t ToneSynth::Stop(double rampSeconds) {
    return Queue(Command{true, Waveform::kSine, 0.0, 0, rampSeconds, 0, false, 0});
}

bool ToneSynth::WaitUntilEnded(uint64_t ticket, std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(mutex_);
    return ended_.wait_until(lock, deadline, [&] { return endedThrough_ >= ticket; });
}

bool ToneSynth::WaitUntilNearEnd(uint64_t ticket, uint64_t samples,
                                 std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(mutex_);
    ++nearEndWaiters_;
    nearEndSamples_ = samples;
    const bool reached = ended_.wait_until(lock, deadline, [&] {
        return endedThrough_ >= ticket || (activeTicket_ == ticket && activeLeft_ <= samples);
    });
    --nearEndWaiters_;
    return reached;
}

bool ToneSynth::HasEnded(uint64_t ticket) const {
    std::lock_guard lock(mutex_);
    return endedThrough_ >= ticket;
}

bool ToneSynth::IsIdle() const {
    std::lock_guard lock(mutex_);
    return idle_;
}

bool ToneSynth::HasQueuedCommand() const {
    std::lock_guard lock(mutex_);
    return hasPending_;
}

uint64_t ToneSynth::RenderedSamples() const {
    std::lock_guard lock(mutex_);
    return rendered_;
}

// How many partials a tone of that pitch has below Nyquist; 0: inaudible.
int ToneSynth::HarmonicsOf(Waveform waveform, double hz) const {
    if (waveform == Waveform::kSquare) return OddHarmonicsBelowNyquist(hz, rate_);
    return hz > 0.0 && hz < 0.5 * rate_ ? 1 : 0;
}

void ToneSynth::TakeCommand(const Command& command, uint64_t startDelay) {
    fallStep_ = 1.0 / std::max(1.0, command.rampSeconds * rate_);
    const bool follows = envelope_ >= 1.0; // takes over a tone still at full level
    // A follower taken during the hold starts as much later than its tick meant.
    if (!follows)
        behind_ = 0;
    else if (!toneActive_ && holdLeft_ > 0)
        behind_ += holdGranted_ - holdLeft_;
    holdLeft_ = 0;
    holdArmed_ = 0;
    if (command.stop || command.samples == 0) {
        toneActive_ = false;
        delayLeft_ = 0;
        renderEndedThrough_ = command.ticket;
        return;
    }
    renderEndedThrough_ = command.ticket - 1; // anything older is superseded
    const int harmonics = HarmonicsOf(command.waveform, command.hz);
    toneActive_ = true;
    toneAudible_ = harmonics > 0;
    toneLeft_ = command.samples;
    toneElapsed_ = 0;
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
    delayLeft_ = envelope_ == 0.0 && toneAudible_ ? startDelay : 0;
    if (!toneAudible_) return;
    if (envelope_ == 0.0) phase_ = 0.0; // from silence: start at a zero crossing
    waveform_ = command.waveform;
    MovePitchTo(command.hz, harmonics);
}

void ToneSynth::MovePitchTo(double hz, int harmonics) {
    const bool glides = envelope_ > 0.0 && std::abs(hz - hz_) > kGlideAboveHz;
    hz_ = hz;
    if (!glides) {
        glideLeft_ = 0;
        step_ = hz_ / rate_;
        harmonics_ = harmonics;
        return;
    }
    // Partials that fit below Nyquist at both ends of the glide.
    glideFrom_ = step_;
    glideTo_ = hz_ / rate_;
    glideLength_ =
        std::max<uint64_t>(1, static_cast<uint64_t>(std::llround(kGlideSeconds * rate_)));
    glideLeft_ = glideLength_;
    glideHarmonics_ = harmonics;
    harmonics_ = std::min(harmonics_, harmonics);
}

// One sample further along the glide: the step follows a raised cosine from
// the old pitch to the new, so the pitch's rate of change starts and ends at 0.
void ToneSynth::AdvanceGlide() {
    --glideLeft_;
    const double done = 1.0 - static_cast<double>(glideLeft_) / static_cast<double>(glideLength_);
    step_ = glideFrom_ + (glideTo_ - glideFrom_) * (0.5 - 0.5 * std::cos(std::numbers::pi * done));
    if (glideLeft_ == 0) harmonics_ = glideHarmonics_;
    SyncOscillator();
}

void ToneSynth::ApplyRetune(const Retune& retune) {
    if (!toneActive_ || toneTicket_ != retune.ticket) return; // ended or superseded already
    const int harmonics = HarmonicsOf(waveform_, retune.hz);
    if (harmonics == 0) return; // out of the band: keeps sounding as it was
    MovePitchTo(retune.hz, harmonics);
}

void ToneSynth::ApplyLimit(const Limit& limit) {
    if (!toneActive_ || toneTicket_ != limit.ticket) return; // ended or superseded already
    fallStep_ = 1.0 / std::max(1.0, limit.rampSeconds * rate_);
    if (toneElapsed_ < limit.totalSamples) {
        toneLeft_ = limit.totalSamples - toneElapsed_;
        return;
    }
    toneActive_ = false;
    renderEndedThrough_ = toneTicket_;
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

ToneSynth::Chunk ToneSynth::RenderUntilToneEnd(float* out, size_t maxFrames) {
    Command command;
    bool haveCommand = false;
    uint64_t startDelay = 0;
    bool release = false;
    Limit limit;
    bool haveLimit = false;
    Retune retune;
    bool haveRetune = false;
    bool rateChanged = false;
    {
        std::lock_guard lock(mutex_);
        rateChanged = sampleRate_ != rate_;
        if (rateChanged) {
            rate_ = sampleRate_;
            riseStep_ = 1.0 / (kRampSeconds * rate_);
            fallStep_ = riseStep_;
            step_ = hz_ / rate_;
            glideLeft_ = 0;
        }
        if (hasLimit_) {
            limit = limit_;
            hasLimit_ = false;
            haveLimit = true;
        }
        if (hasRetune_) {
            retune = retune_;
            hasRetune_ = false;
            haveRetune = true;
        }
        startDelay = startDelay_;
        release = releaseHold_;
        releaseHold_ = false;
        // A tone queued behind the current one waits for its end, if it has one.
        const bool hasEnd = toneLeft_ != kEndless || (haveLimit && limit.ticket == toneTicket_);
        const bool waits =
            hasPending_ && pending_.afterCurrent && toneActive_ && hasEnd &&
            !(haveLimit && limit.ticket == toneTicket_ && toneElapsed_ >= limit.totalSamples);
        if (hasPending_ && !waits) {
            command = pending_;
            hasPending_ = false;
            haveCommand = true;
        }
    }
    if (haveLimit) ApplyLimit(limit);
    if (haveCommand) TakeCommand(command, startDelay);
    if (haveRetune) ApplyRetune(retune);
    if (release) { // the tone taken just now included
        holdArmed_ = 0;
        holdLeft_ = 0;
    }
    if (rateChanged || haveCommand || haveRetune) SyncOscillator();

    Chunk chunk{0, false};
    while (chunk.frames < maxFrames) {
        if (delayLeft_ > 0) { // silence before a tone from silence; its length has not begun
            --delayLeft_;
            out[chunk.frames++] = 0.0f;
            continue;
        }
        out[chunk.frames++] = NextSample();
        if (toneActive_) ++toneElapsed_;
        if (holdLeft_ > 0) --holdLeft_;
        if (toneActive_ && toneLeft_ != kEndless && --toneLeft_ == 0) {
            // The fade-out follows the nominal end as a tail, so a tone measured at
            // half level lasts exactly as long as asked.
            toneActive_ = false;
            holdLeft_ = holdArmed_;
            holdGranted_ = holdArmed_;
            holdArmed_ = 0;
            renderEndedThrough_ = toneTicket_;
            chunk.endedTone = true;
            break;
        }
    }

    bool wake = false;
    {
        std::lock_guard lock(mutex_);
        rendered_ += chunk.frames;
        wake = endedThrough_ != renderEndedThrough_;
        endedThrough_ = renderEndedThrough_;
        idle_ = !hasPending_ && !toneActive_ && holdLeft_ == 0 && envelope_ == 0.0;
        activeTicket_ = toneActive_ ? toneTicket_ : 0;
        activeLeft_ = toneLeft_;
        // Wake a near-end waiter once, when its tone gets there, not at every chunk.
        const bool nearEnd = activeTicket_ != 0 && activeLeft_ <= nearEndSamples_;
        wake = wake || (nearEndWaiters_ > 0 && nearEnd && !wasNearEnd_);
        wasNearEnd_ = nearEnd;
    }
    if (wake) ended_.notify_all();
    return chunk;
}

bool ToneSynth::EndlessAhead() const {
    {
        std::lock_guard lock(mutex_);
        if (hasPending_) return !pending_.stop && pending_.samples == kEndless;
    }
    return toneActive_ && toneLeft_ == kEndless;
}

void ToneSynth::Render(float* out, size_t frames) {
    size_t done = 0;
    while (done < frames)
        done += RenderUntilToneEnd(out + done, frames - done).frames;
}

} // namespace ondrava
