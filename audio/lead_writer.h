// SPDX-License-Identifier: GPL-3.0-or-later
// What a stream that the server asks for samples writes, and when.
//
// How far ahead a stream writes decides both how late a tone starts and
// whether a hiccup of the machine starves the server, so the lead changes:
// - while a tone sounds, everything the server asks for is written;
// - when nothing sounds, nothing is written and the stream runs dry;
// - a tone from silence then goes out at once, in one burst placed where the
//   server reads next, behind the synth's lead-in of silence, which gives a
//   follower time to be asked for;
// - at the end of a tone with no follower queued yet, writing stops until the
//   server is about to run short, so that a follower asked for a little late
//   still joins right there, neither after a gap nor after a stretch of the
//   tone's hold (which would put every later tone behind the clock); only
//   then come the hold or the fade.
// Servers take samples in blocks, all at once (PulseAudio a few milliseconds,
// PipeWire one quantum of up to 2048 frames or more), and play a block they
// cannot fill as silence. So "about to run short" is a margin before the
// server takes the block that holds the tone's last sample, and the lead-in
// is one block, the margin and the lateness a follower is allowed. The block
// and the moments of the reads are learned from the read positions the server
// reports: every read ends on a multiple of the block, and a read seen by a
// moment happened by then. Where the server reads on through a silence at a
// pace so learned (PipeWire), the wait for its next read counts towards the
// lead-in, so a tone from silence is heard the same time after it was asked
// for whenever in the server's cycle that was.
// Tones timed by the clock (the speaker's gate) are written at a constant lead,
// past the stream's queue: the burst that restarts a dry stream is silence,
// and tone ends never wait.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "audio/tone_synth.h"

namespace ondrava {

class LeadWriter {
  public:
    using Clock = std::chrono::steady_clock;

    // The smallest block any server is taken to read in.
    static constexpr size_t kMinBlock = 256;
    // How soon after the speaker's gate closed it may open again and still
    // join the tone before without a gap (a tick that follows at once).
    static constexpr std::chrono::microseconds kClockJoinWindow{15000};

    struct Timing {
        double sampleRate = 48000.0;
        // The server's block until its reads say otherwise.
        size_t initialBlock = kMinBlock;
        // Left before the server takes the block that needs the next samples:
        // covers a late wake-up of the writer and a report that came late.
        std::chrono::microseconds margin{8000};
        // How late a follower may be asked for and still join at the end of
        // a tone from silence.
        std::chrono::microseconds followerLateness{6000};
        // While a tone with a known end sounds, the stream is written this
        // far ahead (at least the stream's queue): its samples are known,
        // and the fewer the writes, the fewer the wake-ups. Tones without a
        // known end keep to the buffer (endless ones) or to their lead (the
        // speaker's), so that the tone after them is not queued behind that much.
        std::chrono::microseconds writeAhead{0};
        // A tone timed by the clock (the speaker's) sounds this long after
        // its gate opened, and keeps this much queued less the join window
        // (at least the stream's queue): what is queued is what carries it
        // through a writer held up by the machine.
        std::chrono::microseconds clockLead{0};
        // The server reads on through a silence at the pace it kept (no
        // prebuffer): a burst after a silence lands where it reads, at the
        // same pace. Else it stopped when it ran dry and resumes at a new one.
        bool readsOnWhenDry = false;
        // The server reads whole quanta, which may be larger than the guess
        // (PipeWire): the reads' common divisor may raise the block. Else
        // (PulseAudio) it reads as its device needs, and the read positions
        // it reports fall on the grid of its requests, whose divisor is no
        // block: the block only shrinks from the guess.
        bool readsInQuanta = true;
    };

    class Target {
      public:
        virtual ~Target() = default;
        // False when the stream refused the samples (it broke). atReadPosition:
        // the stream ran dry, so the samples go where the server reads next,
        // not behind what it has read meanwhile (a server that stops reading
        // when it runs dry reads next right there anyway).
        virtual bool Write(const float* samples, size_t count, bool atReadPosition) = 0;
    };

    // streamQueue: what the server keeps queued for itself, the queue of
    // endless tones (the stream decides it from the buffer it was granted).
    LeadWriter(ToneSynth& synth, size_t streamQueue, const Timing& timing);

    // The server reported at `at` that it had read readFrames and been given
    // writtenFrames in all (every write before the report counted).
    void ServerReport(uint64_t readFrames, uint64_t writtenFrames, Clock::time_point at);
    // The server ran dry and stopped reading (PulseAudio with a prebuffer):
    // it reads on once written to, later than the pace it kept.
    void ServerStopped();
    // The block the server reads in, as learned so far.
    size_t BlockFrames() const { return block_; }
    // The silence a tone from silence starts behind (see the top); on a server
    // that reads on at a known pace, half a block more, less the wait for its
    // next read.
    size_t LeadInFrames() const;
    // Whether anything audible waits in the server, as far as the writer knows.
    bool Sounding() const { return sounding_; }
    // Whether a report of the server's positions is worth asking for now:
    // while the pace of its reads is unknown or guessed, while a tone's end
    // waits for its follower, and now and then while a tone sounds.
    bool WantsReport(Clock::time_point now) const;

    // The next tone from silence was asked for at `asked` (before the stream
    // was opened for it): the time since counts towards its lead-in. Dropped
    // when the writer finds no tone waiting (a stream opened ahead). The writer
    // sets it itself when a burst waits for a read (see LandingSettles).
    void ToneAskedAt(Clock::time_point asked) { askedAt_ = asked; }

    // A stream opened ahead of any tone, on a server that reads on through a
    // silence (no prebuffer): silence for it to read, so that its block and
    // the pace of its reads are learned from its reports before the first
    // tone's lead-in depends on them. A tone asked for meanwhile goes where
    // the server reads, in place of the silence left.
    void Prime(Clock::time_point now, Target& target);

    void SetClockTimed(bool clockTimed) { clockTimed_ = clockTimed; }
    // A clock-timed tone is about to be queued: silence fills the stream up
    // to its usual lead (a dry one restarts with it), so that the tone starts
    // that far behind this moment, as every clock-timed tone does. One that
    // joins the tone sounding starts where that one ends instead; one that
    // does not follows that one's fade, if still to be written.
    void StartClockTimed(Clock::time_point now, Target& target, bool joinsSoundingTone);

    // The server asks for `frames` more samples now (once its reads have
    // been seen, what they leave room for is written instead). Returns the
    // moment to be called again even if the server asks for nothing (a tone's
    // end that waits for its follower, or the buffer half read), if any.
    std::optional<Clock::time_point> Fill(size_t frames, Clock::time_point now, Target& target);

  private:
    bool WriteOut(size_t count, bool fromSilence, Clock::time_point now, Target& target);
    // Writes what is left of a tone that ended (its fade). False if the
    // synth still sounds after the longest fade, or the stream broke.
    bool FinishEndedTone(Clock::time_point now, Target& target);
    void RestartWithSilence(Clock::time_point now, Target& target);
    bool WriteSilence(uint64_t count, bool fromSilence, Clock::time_point now, Target& target);
    // The earliest moment the server may take `frame` (with the block that
    // holds it): reads come at a steady pace, and none is reported before it
    // happened, so the earliest report after a read pins the pace down (to
    // how soon reports follow reads). A block ends after the frame, so its
    // read comes no earlier than the read count's reaching the next frame.
    Clock::time_point ReadMoment(uint64_t frame) const;
    // The server reads on through a silence at a pace its reports pinned down.
    bool PaceKnownThroughSilence() const;
    // Whether a burst from silence goes where the server reads next (it has
    // read all that sounded), not behind what is queued.
    bool BurstAtRead(Clock::time_point now) const;
    // Where a burst from silence written now lands, as far as known: where
    // the server reads next (no earlier than now), else behind the queue.
    uint64_t BurstLanding(Clock::time_point now) const;
    // Where a read of the server is too near to tell whether a burst from
    // silence written now lands before or after it: the moment to wait for.
    std::optional<Clock::time_point> LandingSettles(Clock::time_point now) const;
    // The silence the tone from silence about to be written starts behind.
    size_t LeadInFor(Clock::time_point now) const;
    // The frames certainly read by `now`, in whole blocks.
    uint64_t ReadBy(Clock::time_point now) const;
    // The frames read by `now` had the server read steadily.
    uint64_t ReadAt(Clock::time_point now) const;
    // The same, never behind the last read the server reported.
    uint64_t ReadEstimate(Clock::time_point now) const;
    Clock::time_point EndDeadline() const;
    std::optional<Clock::time_point> TopUpMoment() const;
    bool Priming(Clock::time_point now) const;
    bool Drained(Clock::time_point now) const; // everything written has been read
    // How much the stream keeps queued for the tone being written.
    size_t QueueTarget() const;
    // What may be written now to fill that queue: reckoned from the pace of
    // the reads once it is known, else the server's own count.
    size_t Room(size_t serverFrames, Clock::time_point now) const;
    size_t ClockJoinSlack() const;
    size_t FramesOf(std::chrono::microseconds duration) const;

    ToneSynth& synth_;
    const Timing timing_;
    const size_t streamFrames_; // the queue the server keeps for itself
    const size_t clockLead_;    // the lead of a clock-timed tone, at least that queue
    const size_t writeAhead_;   // how far ahead a timed tone is written, at least that queue
    std::vector<float> buffer_; // as far ahead as a tone is written
    bool clockTimed_ = false;
    bool toneAnnounced_ = false; // a clock-timed tone is about to be queued
    bool sounding_ = false;      // a tone was written since the synth was last seen silent
    bool waitingAtEnd_ = false;
    std::optional<Clock::time_point> askedAt_;
    uint64_t primeEnd_ = 0;          // the end of the priming silence, as written
    Clock::time_point primeUntil_{}; // given up on after this, read or not

    // The server's count of frames given to it (ours, as far as we know).
    uint64_t written_ = 0;
    uint64_t audibleEnd_ = 0; // the end of the last audible sample written
    // The phase of the server's reads: the smallest (report time - read
    // frames / rate) seen; the server had read r frames by readPhase_ + r / rate.
    bool paced_ = false;
    bool provisional_ = false; // the phase is a guess from the first burst, or the server stopped
    uint64_t resumeFrom_ = 0;  // a server that stopped has read on once it reads past this
    Clock::time_point readPhase_{};
    Clock::time_point lastReport_{};
    uint64_t lastRead_ = 0;
    uint64_t readGcd_ = 0;
    int readsSeen_ = 0; // reports that showed a read not seen before
    size_t block_;
};

} // namespace ondrava
