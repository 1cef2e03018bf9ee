// SPDX-License-Identifier: GPL-3.0-or-later
#include "audio/lead_writer.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <utility>

namespace ondrava {

namespace {

// Clocks of server and machine drift apart by far less than this; lets the
// phase follow a server whose reads come ever later by the machine's clock.
constexpr double kPhaseRelax = 0.0005;

// A top-up comes this long before half the queue has been read: only a
// wake-up, the other half still queued covers its lateness.
constexpr std::chrono::microseconds kTopUpEarly{4000};

// A read reckoned to have come less than this long ago (at most a quarter
// of a block) may still be to come: the server's driver woke late, or the
// phase, the earliest its reports allow, is a little early (2-4 ms seen).
// One reckoned to come as soon may come before a burst written now arrives.
constexpr std::chrono::microseconds kLandingGuard{4000};

// Priming silence: four reads even at 2048-frame blocks, and more at smaller
// ones, so that the reads' common divisor is the block. While it is read the
// writer wakes for a report this often.
constexpr std::chrono::milliseconds kPrimeLength{250};
constexpr std::chrono::milliseconds kPrimeReportEvery{10};

// A clock-timed tone is queued right after the stream was kicked for it: the
// writer looks for it this soon, as a server that was just refilled with
// silence may not ask again for a long while (PipeWire).
constexpr std::chrono::milliseconds kAnnouncedToneWait{2};

// Once the pace is known, reports only keep the phase from drifting, by far
// less than the margin over this long; each one is a round trip that wakes
// the stream's thread (at 100 ms, a tenth of its wake-ups).
constexpr std::chrono::milliseconds kReportInterval{250};

} // namespace

LeadWriter::LeadWriter(ToneSynth& synth, size_t streamQueue, const Timing& timing)
    : synth_(synth), timing_(timing), streamFrames_(std::max<size_t>(streamQueue, 1)),
      clockLead_(std::max(streamFrames_, FramesOf(timing.clockLead))),
      writeAhead_(std::max(streamFrames_, FramesOf(timing.writeAhead))),
      buffer_(std::max(clockLead_, writeAhead_)), block_(std::max(timing.initialBlock, kMinBlock)) {
}

size_t LeadWriter::FramesOf(std::chrono::microseconds duration) const {
    return static_cast<size_t>(std::llround(duration.count() * timing_.sampleRate / 1e6));
}

size_t LeadWriter::LeadInFrames() const {
    return block_ + FramesOf(timing_.margin) + FramesOf(timing_.followerLateness);
}

LeadWriter::Clock::time_point LeadWriter::ReadMoment(uint64_t frame) const {
    const double seconds = static_cast<double>(frame + 1) / timing_.sampleRate;
    return readPhase_ +
           std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

bool LeadWriter::BurstAtRead(Clock::time_point now) const {
    return ReadBy(now) >= audibleEnd_;
}

uint64_t LeadWriter::BurstLanding(Clock::time_point now) const {
    return BurstAtRead(now) ? std::max(written_, ReadBy(now)) : written_;
}

// A burst from silence goes where the server reads next. Right after a read
// as reckoned, that read may still be to come, and would take the burst a
// block sooner than reckoned: the tone would start a block early, and its
// followers would have a block less time to join. Right before one, the
// server may take it before the burst arrives, and the tone starts a block
// late. The burst waits until the read has surely come: the lead-in of a
// tone that waited is as long as ever.
std::optional<LeadWriter::Clock::time_point>
LeadWriter::LandingSettles(Clock::time_point now) const {
    if (!PaceKnownThroughSilence() || !BurstAtRead(now)) return std::nullopt;
    const auto quarterBlock = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::duration<double>(static_cast<double>(block_) / 4 / timing_.sampleRate));
    const auto guard = std::min(kLandingGuard, quarterBlock);
    const uint64_t read = ReadBy(now);
    if (read > 0 && now < ReadMoment(read - 1) + guard) return ReadMoment(read - 1) + guard;
    const auto next = ReadMoment(read + block_ - 1);
    if (now + guard > next) return next + guard;
    return std::nullopt;
}

bool LeadWriter::PaceKnownThroughSilence() const {
    return timing_.readsOnWhenDry && paced_ && !provisional_;
}

// A follower is asked for up to the lateness allowed after its tone's length
// has run out by the clock, and must come the margin before the server may
// take the block that holds that tone's end (wherever in its block the end
// falls). On a server that reads on through a silence at a known pace, the
// burst goes where it reads next, and the tone starts as far behind that as
// this asks and half a block more: heard a block and a half, the lateness and
// the margin after it was asked for, however long it waited for the server's
// next read. The half block is what that wait gave on average before: a
// follower later than the lateness joins in the hold, and on a server that
// plays whole blocks that lengthens the tone before it by up to a block (21
// ms at 1024 frames, for ticks 8-13 ms late seen now and then). Elsewhere the
// lead-in holds a block more than the wait may take.
size_t LeadWriter::LeadInFor(Clock::time_point now) const {
    const auto asked = askedAt_ && *askedAt_ < now ? *askedAt_ : now;
    if (!PaceKnownThroughSilence()) {
        const size_t lead = LeadInFrames();
        const auto waited = std::chrono::duration_cast<std::chrono::microseconds>(now - asked);
        return lead - std::min(lead, FramesOf(waited));
    }
    const auto due = asked + timing_.followerLateness + timing_.margin;
    if (due <= readPhase_) return 0;
    const double dueFrames =
        std::chrono::duration<double>(due - readPhase_).count() * timing_.sampleRate;
    const auto start = static_cast<uint64_t>(std::ceil(dueFrames)) + block_ / 2;
    const uint64_t lands = BurstLanding(now);
    return start > lands ? static_cast<size_t>(start - lands) : 0;
}

uint64_t LeadWriter::ReadAt(Clock::time_point now) const {
    if (now <= readPhase_) return 0;
    return static_cast<uint64_t>(std::chrono::duration<double>(now - readPhase_).count() *
                                 timing_.sampleRate);
}

uint64_t LeadWriter::ReadEstimate(Clock::time_point now) const {
    return std::max(lastRead_, ReadAt(now));
}

uint64_t LeadWriter::ReadBy(Clock::time_point now) const {
    if (!paced_ || now <= readPhase_) return lastRead_;
    const double frames =
        std::chrono::duration<double>(now - readPhase_).count() * timing_.sampleRate;
    const auto blocks = static_cast<uint64_t>(frames / static_cast<double>(block_));
    return std::max(lastRead_, blocks * block_);
}

void LeadWriter::ServerReport(uint64_t readFrames, uint64_t writtenFrames, Clock::time_point at) {
    if (readFrames > lastRead_) {
        // A read position may be a multiple of several blocks: the estimate
        // starts large and only shrinks.
        readGcd_ = std::gcd(readGcd_, readFrames);
        // Taken from reads on the grid of PulseAudio's requests, a first
        // report made it 120-140 ms, and a sweep's second tone, from
        // silence, started 15-35 ms late.
        if (timing_.readsInQuanta || readGcd_ < block_)
            block_ = std::max<size_t>(readGcd_, kMinBlock);
        lastRead_ = readFrames;
        ++readsSeen_;
    }
    const auto phase =
        at - std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(
                 static_cast<double>(readFrames) / timing_.sampleRate));
    if (!paced_ || provisional_) {
        readPhase_ = phase;
    } else {
        const auto relaxed = readPhase_ + std::chrono::duration_cast<Clock::duration>(
                                              (at - lastReport_) * kPhaseRelax);
        readPhase_ = std::min(relaxed, phase);
    }
    paced_ = true;
    // A stopped server has not read on yet. One that reads whole quanta
    // takes its first at once as the stream starts, not at the pace of the
    // reads that follow: taken as the phase, that read (or the count of none
    // before it) put every later read up to a block and more early, and a
    // burst from silence a block before where it was reckoned to go.
    provisional_ = readFrames < resumeFrom_ || (timing_.readsInQuanta && readsSeen_ < 2);
    lastReport_ = at;
    // Where the server put a burst is known now, not just guessed from below.
    if (audibleEnd_ > 0) audibleEnd_ += writtenFrames - written_;
    written_ = writtenFrames;
}

// Its reads resume at a phase of their own: until they pass what had been
// written when it stopped, every report replaces the phase instead of only
// moving it earlier (the earliest phase seen would be the one before the stop,
// and the stream would be filled that much fuller for the next minutes).
void LeadWriter::ServerStopped() {
    if (!paced_) return;
    provisional_ = true;
    resumeFrom_ = written_;
}

void LeadWriter::Prime(Clock::time_point now, Target& target) {
    if (!WriteSilence(FramesOf(kPrimeLength), true, now, target)) return;
    primeEnd_ = written_;
    primeUntil_ = now + 2 * kPrimeLength;
}

bool LeadWriter::Priming(Clock::time_point now) const {
    return lastRead_ < primeEnd_ && now < primeUntil_;
}

bool LeadWriter::WantsReport(Clock::time_point now) const {
    if (!sounding_) return !paced_ || Priming(now);
    return !paced_ || provisional_ || waitingAtEnd_ || now - lastReport_ >= kReportInterval;
}

// The tone goes behind silence up to the full clock lead, the queue a
// sounding tone keeps: a tone placed nearer would have more rendered past the
// moment its gate closes than it had when its gate opened, and sound longer.
// A stream that has not run dry yet still holds the end of the tone before.
void LeadWriter::StartClockTimed(Clock::time_point now, Target& target, bool joinsSoundingTone) {
    clockTimed_ = true;
    toneAnnounced_ = true;
    // A tone that does not join would otherwise follow the fade of the one
    // before at once, nearer than the lead: its end, placed by the clock,
    // would be written before its gate closes, and no later gate could join.
    if (sounding_ && (joinsSoundingTone || !FinishEndedTone(now, target))) return;
    // The priming silence left is dropped: the server reads on from here.
    if (Priming(now) || Drained(now)) {
        primeEnd_ = 0;
        RestartWithSilence(now, target);
        return;
    }
    // Behind what is queued; where the server may have read past it already
    // (its report on the way), the silence that lands there is dropped, and
    // the tone lands at the full lead all the same.
    if (!paced_) return;
    const uint64_t lands = ReadEstimate(now) + clockLead_;
    if (written_ < lands) WriteSilence(lands - written_, false, now, target);
}

bool LeadWriter::FinishEndedTone(Clock::time_point now, Target& target) {
    const auto longestFade =
        static_cast<size_t>(std::ceil(ToneSynth::kRampSeconds * timing_.sampleRate));
    for (size_t left = longestFade + 1; !synth_.IsIdle() && left > 0;) {
        const auto chunk =
            synth_.RenderUntilToneEnd(buffer_.data(), std::min(left, buffer_.size()));
        if (chunk.frames == 0 || !WriteOut(chunk.frames, false, now, target)) return false;
        audibleEnd_ = written_;
        left -= chunk.frames;
    }
    if (!synth_.IsIdle()) return false;
    sounding_ = false;
    return true;
}

// A clock-timed tone sounds with this much less queued than the lead it
// started at, so that its end, placed by the clock when the gate closes, is
// that far ahead of what was rendered: a gate opened again within it joins
// the tone without a gap. At most the join window, and never at the cost of
// the block and the margin the server needs queued.
size_t LeadWriter::ClockJoinSlack() const {
    const size_t keep = block_ + FramesOf(timing_.margin);
    const size_t spare = clockLead_ > keep ? clockLead_ - keep : 0;
    return std::min(spare, FramesOf(kClockJoinWindow));
}

size_t LeadWriter::QueueTarget() const {
    if (clockTimed_) return clockLead_;
    return synth_.EndlessAhead() ? streamFrames_ : writeAhead_;
}

size_t LeadWriter::Room(size_t frames, Clock::time_point now) const {
    if (!paced_) return frames;
    const uint64_t read = ReadEstimate(now);
    const uint64_t queued = written_ > read ? written_ - read : 0;
    const size_t target = QueueTarget();
    return target - std::min<uint64_t>(queued, target);
}

// A burst of the tone itself would run ahead of the caller's clock.
// The whole lead, whatever the server's own count offers (it may not have
// been heard from yet): a tone nearer than that would be rendered ahead of
// its gate, its end before the gate closed, and no gate could join it.
// The server takes the burst's first block at once or up to a block later,
// which is learned only from its reports; one block more of silence keeps
// the tone from starting nearer than the lead.
void LeadWriter::RestartWithSilence(Clock::time_point now, Target& target) {
    WriteSilence(clockLead_ + block_, true, now, target);
}

// In pieces of the buffer's size; only the first may restart a dry stream.
bool LeadWriter::WriteSilence(uint64_t count, bool fromSilence, Clock::time_point now,
                              Target& target) {
    std::fill_n(buffer_.begin(), std::min<uint64_t>(count, buffer_.size()), 0.0f);
    for (bool first = true; count > 0; first = false) {
        const size_t piece = std::min<uint64_t>(count, buffer_.size());
        if (!WriteOut(piece, fromSilence && first, now, target)) return false;
        count -= piece;
    }
    return true;
}

bool LeadWriter::Drained(Clock::time_point now) const {
    return ReadBy(now) >= written_;
}

// The margin before the server may take the first frame not written yet, and
// with it the block it cannot take whole.
LeadWriter::Clock::time_point LeadWriter::EndDeadline() const {
    return ReadMoment(written_) - timing_.margin;
}

bool LeadWriter::WriteOut(size_t count, bool fromSilence, Clock::time_point now, Target& target) {
    // Once the server has read all that sounded, the rest of the queue is
    // silence: the burst goes where it reads next, not behind it.
    const bool atRead = fromSilence && BurstAtRead(now);
    askedAt_.reset(); // only the first burst after it was asked for
    if (!target.Write(buffer_.data(), count, atRead)) return false;
    if (atRead) {
        // The server says exactly where in its next report.
        written_ = BurstLanding(now);
        // A server that read on through the silence keeps the pace its reports
        // pinned down. Taken afresh from the next report alone, which may come
        // up to a block after a read, the reads seemed up to a block later than
        // they came, and a 2048-frame server found the tone's next part
        // unwritten. One that stopped when it ran dry resumes at a new pace.
        if (!timing_.readsOnWhenDry || !paced_ || provisional_) {
            readPhase_ =
                now - std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(
                          static_cast<double>(written_ + block_) / timing_.sampleRate));
            paced_ = provisional_ = true;
        }
    }
    written_ += count;
    return true;
}

std::optional<LeadWriter::Clock::time_point> LeadWriter::Fill(size_t frames, Clock::time_point now,
                                                              Target& target) {
    if (synth_.IsIdle()) {
        sounding_ = false; // silence written now would only delay the next tone
        waitingAtEnd_ = false;
        askedAt_.reset(); // the stream was opened ahead, for no tone waiting
        if (std::exchange(toneAnnounced_, false)) return now + kAnnouncedToneWait;
        if (Priming(now)) return now + kPrimeReportEvery;
        return std::nullopt;
    }
    toneAnnounced_ = false;
    // Once the pace of its reads is known, the server's room is reckoned
    // here: its own count lags behind its reads until it asks again (at a
    // wake-up it may offer nothing though a block waits to be completed), and
    // after a silence it is off by all it read meanwhile (a burst that large
    // would run a tone timed by the clock far ahead of it).
    frames = Room(frames, now);
    if (clockTimed_ && sounding_) frames -= std::min(frames, ClockJoinSlack());
    while (frames > 0) {
        size_t piece = std::min(frames, buffer_.size());
        if (waitingAtEnd_ && synth_.HasQueuedCommand()) waitingAtEnd_ = false;
        if (waitingAtEnd_) {
            // What the server said since may have moved the deadline.
            const auto writeBy = EndDeadline();
            if (now < writeBy) return writeBy;
            // No follower yet: only the block the server is about to take is
            // completed (with the hold or the fade), so that a follower that
            // comes during the hold still joins at the next block.
            piece = std::min<size_t>(piece, (written_ / block_ + 1) * block_ - written_);
        }
        if (synth_.IsIdle()) {
            sounding_ = false;
            waitingAtEnd_ = false;
            return std::nullopt;
        }
        const bool fromSilence = !sounding_;
        if (fromSilence && clockTimed_ && Drained(now)) {
            RestartWithSilence(now, target);
            return TopUpMoment();
        }
        if (fromSilence && !clockTimed_) {
            if (const auto settled = LandingSettles(now)) {
                if (!askedAt_) askedAt_ = now; // the wait counts towards its lead-in
                return settled;
            }
        }
        if (fromSilence) {
            primeEnd_ = 0; // its burst takes the place of the priming silence left
            // A clock-timed tone's lead is the silence queued before it.
            synth_.SetStartDelay(clockTimed_ ? 0 : LeadInFor(now));
        }
        sounding_ = true;
        const auto chunk = synth_.RenderUntilToneEnd(buffer_.data(), piece);
        // A clock-timed tone follows the silence that restarted the stream.
        if (!WriteOut(chunk.frames, fromSilence && !clockTimed_, now, target)) return std::nullopt;
        audibleEnd_ = written_;
        frames -= chunk.frames;
        // An endless tone asked for meanwhile keeps to the stream's queue.
        frames = std::min(frames, Room(frames, now));
        // Not for a tone whose end the caller's clock decided: its follower
        // is timed by that clock too.
        if (chunk.endedTone && !clockTimed_) waitingAtEnd_ = true;
    }
    return TopUpMoment();
}

// While a tone sounds, the writer also wakes itself once half its queue has
// been read: a server that ran short may stop asking (PipeWire does).
std::optional<LeadWriter::Clock::time_point> LeadWriter::TopUpMoment() const {
    // A tone waiting behind the silence that restarted the stream counts.
    if (!paced_ || (!sounding_ && synth_.IsIdle())) return std::nullopt;
    // Half of what a fill leaves queued: a clock-timed tone keeps its join
    // window unwritten, and a top-up at half the full queue would come
    // after every few milliseconds of reading.
    const size_t filled = QueueTarget() - (clockTimed_ ? ClockJoinSlack() : 0);
    const uint64_t half = filled / 2;
    // Never past the margin before the server takes the block that the
    // queue's end leaves short.
    return std::min(ReadMoment(written_ > half ? written_ - half : 0) - kTopUpEarly, EndDeadline());
}

} // namespace ondrava
