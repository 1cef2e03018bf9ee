// SPDX-License-Identifier: GPL-3.0-or-later
// The writer between the synth and a server-driven stream: when it writes, how
// much, and what it leaves unwritten while a tone's follower may still come,
// against a server that takes whole blocks at a steady pace, as PulseAudio
// (small blocks) and PipeWire (one quantum, up to 2048 frames) do.
#include "audio/lead_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "signal_analysis.h"

namespace ondrava::testing {
namespace {

using Clock = LeadWriter::Clock;
using namespace std::chrono_literals;

constexpr double kRate = 48000.0;
constexpr double kHz = 1000.0;
constexpr uint64_t kHold = 1200;                              // 25 ms, as the tone service holds
constexpr auto kStep = std::chrono::microseconds(100);        // the simulation's resolution
constexpr auto kReportDelay = std::chrono::microseconds(500); // a report follows a read
constexpr auto kSpeakerLead = std::chrono::milliseconds(80);  // as the stream on a server sets it

Clock::duration FramesToTime(double frames) {
    return std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(frames / kRate));
}

// Stands for the server: takes `block` frames at a time at a steady pace (the
// first read `phase` into the run), plays what a block holds and silence for
// what it lacks, never holds back (no prebuffering) once started by a first
// write. Once it misses at least `request` frames it asks for them, and the
// writer asks for a report of its read and write positions, which comes
// shortly after. Like libpulse, its count of what it may be sent only grows
// when it asks. With stopsWhenDry, it is PulseAudio with a prebuffer: a read
// that finds nothing queued stops it, and says so, until it is written to.
class BlockServer final : public LeadWriter::Target {
  public:
    BlockServer(size_t blockFrames, double phase, size_t requestFrames, size_t bufferFrames = 0)
        : block(blockFrames), request(requestFrames),
          buffer(bufferFrames > 0 ? bufferFrames : std::max<size_t>(2160, 2 * blockFrames)),
          granted(buffer),
          nextRead(start + FramesToTime(phase * static_cast<double>(blockFrames))) {}

    bool Write(const float* samples, size_t count, bool atReadPosition) override {
        const bool starts = sent == 0;
        sent += count;
        if (atReadPosition) written = read;
        for (size_t i = 0; i < count; ++i, ++written) {
            if (written < read) {
                lost += samples[i] != 0.0f;
                continue;
            }
            if (stream.size() <= written) stream.resize(written + 1, 0.0f);
            stream[written] = samples[i];
        }
        if (starts && takesABlockAtStart) { // and none at its next read
            read += block;
            if (stream.size() < read) stream.resize(read, 0.0f);
            skipsARead = true;
        }
        return true;
    }

    size_t Writable() const { return granted > sent ? granted - sent : 0; }

    // Runs the server up to `now`: reads due, and the reports after them.
    void RunUntil(Clock::time_point now, LeadWriter& writer) {
        while (nextRead + lateRead <= now) {
            const auto readAt = nextRead + std::exchange(lateRead, Clock::duration{});
            if (sent == 0 || std::exchange(skipsARead, false)) { // not started, or read ahead
                nextRead += FramesToTime(static_cast<double>(block));
                continue;
            }
            if (stopsWhenDry && written < read + block) {
                read = std::max(read, written); // what there is; no silence counts as read
                if (stream.size() < read) stream.resize(read, 0.0f);
                if (!stopped) {
                    ++underruns;
                    writer.ServerStopped();
                }
                stopped = true;
                nextRead += FramesToTime(static_cast<double>(block));
                continue;
            }
            stopped = false;
            if (written < read + block && written > read && stream[written - 1] != 0.0f)
                ++shortBlocks;
            read += block;
            if (stream.size() < read) stream.resize(read, 0.0f);
            missing += block;
            if (missing >= request) {
                granted += missing;
                missing = 0;
                reportAt = readAt + kReportDelay;
            }
            nextRead += FramesToTime(static_cast<double>(block));
        }
        if (reportAt && *reportAt <= now) {
            writer.ServerReport(read, written, *reportAt);
            reportAt.reset();
            // A report the writer asked for by itself comes without a request.
            asks = asks || !reportAsked;
            reportAsked = false;
        }
    }

    // The writer asks where the server reads, at any moment of its cycle.
    void AskForReport(Clock::time_point now) {
        if (reportAt) return;
        reportAt = now + kReportDelay;
        reportAsked = true;
    }

    // What was played: every block read, with silence where it was short.
    Samples Played() const { return Samples(stream.begin(), stream.begin() + read); }

    const size_t block;
    const size_t request;
    const size_t buffer;
    uint64_t granted;     // frames it asked for in all
    uint64_t sent = 0;    // frames written to it in all
    uint64_t missing = 0; // read since it last asked
    const Clock::time_point start = Clock::now();
    Clock::time_point nextRead;
    Clock::duration lateRead{}; // the next read comes this late, later ones on time
    // PipeWire: the first write starts the stream, and a block is taken at
    // once, ahead of the pace of the reads that follow.
    bool takesABlockAtStart = false;
    bool skipsARead = false;
    std::optional<Clock::time_point> reportAt;
    bool reportAsked = false; // the report on the way was asked for by the writer
    bool asks = false;
    uint64_t read = 0;
    uint64_t written = 0;
    Samples stream;
    int lost = 0;        // audible samples written where the server had read
    int shortBlocks = 0; // blocks taken with a sound cut off by missing samples
    bool stopsWhenDry = false;
    bool stopped = false;
    int underruns = 0;
};

// One simulated run: the writer answers the server's requests, its own
// wake-ups and tones queued by a caller at given moments.
class Simulation {
  public:
    explicit Simulation(size_t block, double phase = 0.37, size_t request = 0,
                        std::chrono::microseconds writeAhead = 0us, size_t guessedBlock = 0,
                        std::chrono::microseconds clockLead = 0us, bool readsOnWhenDry = false,
                        size_t serverBuffer = 0, bool readsInQuanta = true)
        : server(block, phase, request, serverBuffer),
          writer(synth, server.buffer,
                 TimingWith(writeAhead, guessedBlock, clockLead, readsOnWhenDry, readsInQuanta)),
          now(server.start) {}

    static LeadWriter::Timing TimingWith(std::chrono::microseconds writeAhead, size_t guessedBlock,
                                         std::chrono::microseconds clockLead, bool readsOnWhenDry,
                                         bool readsInQuanta) {
        LeadWriter::Timing timing;
        timing.writeAhead = writeAhead;
        timing.clockLead = clockLead;
        timing.readsOnWhenDry = readsOnWhenDry;
        timing.readsInQuanta = readsInQuanta;
        if (guessedBlock > 0) timing.initialBlock = guessedBlock;
        return timing;
    }

    // Queues a tone as the tone service does, then kicks the writer.
    void Tone(double hz, uint64_t samples) {
        synth.PlayInSequence(Waveform::kSine, hz, samples, kHold);
        Fill();
    }

    void Until(Clock::time_point end) {
        while (now < end) {
            now += kStep;
            server.RunUntil(now, writer);
            if (now < deafUntil) continue; // the writer's thread is held up
            if (server.asks || (wake && *wake <= now)) {
                wakeUps += !server.asks;
                server.asks = false;
                Fill();
            }
        }
    }
    void For(Clock::duration d) { Until(now + d); }

    void Fill() {
        wake = writer.Fill(server.Writable(), now, server);
        if (reportsWhenAsked && writer.WantsReport(now)) server.AskForReport(now);
    }

    // A stream opened ahead on PipeWire: primed with silence, reported on
    // whenever the writer asks, until its reads are known.
    void PrimeAsPipeWire() {
        reportsWhenAsked = true;
        writer.Prime(now, server);
        Fill();
        For(300ms);
    }

    // A sweep's ticks from `first`: tones of `length` at 2, 3, 4 ... kHz,
    // `interval` apart, each asked for `late(i)` after its tick.
    template <class Lateness>
    void Sweep(Clock::time_point first, int tones, uint64_t length, Clock::duration interval,
               Lateness late) {
        for (int i = 0; i < tones; ++i) {
            Until(first + i * interval + late(i));
            Tone(kHz * (2 + i), length);
        }
    }

    // Where the first audible sample from `from` on was played.
    size_t FirstSound(size_t from = 0) const {
        const auto& x = server.stream;
        for (size_t i = from; i < x.size(); ++i)
            if (x[i] != 0.0f) return i;
        return x.size();
    }

    ToneSynth synth{kRate};
    BlockServer server;
    LeadWriter writer;
    Clock::time_point now;
    std::optional<Clock::time_point> wake;
    int wakeUps = 0; // fills the writer woke itself for
    Clock::time_point deafUntil{};
    // Reports come whenever the writer asks, as the stream asks after its
    // writes; else only with the server's requests, right after a read.
    bool reportsWhenAsked = false;
};

// Tones of `length` samples at 2, 3, 4 ... kHz, the first from `onset`, follow
// each other exactly: at full level on both sides of every join.
void ExpectExactJoins(const Samples& x, size_t onset, uint64_t length, int tones) {
    for (int i = 1; i < tones; ++i) {
        const size_t join = onset + i * length;
        EXPECT_NEAR(EnvelopeAt(x, join - 2, kRate, kHz * (1 + i)), ToneSynth::kPeakLevel, 1e-3)
            << "before join " << i;
        EXPECT_NEAR(EnvelopeAt(x, join + 2, kRate, kHz * (2 + i)), ToneSynth::kPeakLevel, 1e-3)
            << "after join " << i;
    }
}

// --- Writing ------------------------------------------------------------------------

TEST(LeadWriterTest, WritesNothingWhileNothingSounds) {
    Simulation run(1024);
    run.For(100ms);
    EXPECT_EQ(run.server.written, 0u);
}

TEST(LeadWriterTest, ToneFromSilenceGoesOutAtOnceWhereTheServerReadsBehindTheLeadIn) {
    Simulation run(1024);
    run.For(300ms); // the server has read on meanwhile
    const uint64_t readBefore = run.server.read;
    const uint64_t lead = run.writer.LeadInFrames();
    run.Tone(kHz, 4800);
    // One burst, placed at the read position, not behind what was read.
    EXPECT_EQ(run.server.written, readBefore + run.server.buffer);
    run.For(200ms);
    EXPECT_EQ(run.server.lost, 0);
    EXPECT_NEAR(run.FirstSound(), readBefore + lead, 1); // a sine starts at 0
}

// A stream opened ahead of any tone (at start-up): the time since its opening
// does not count towards the lead-in of a tone asked for much later.
TEST(LeadWriterTest, StreamOpenedAheadGivesALaterToneTheFullLeadIn) {
    Simulation run(256);
    run.writer.ToneAskedAt(run.now);
    run.Fill(); // nothing waits yet
    run.For(300ms);
    const uint64_t readBefore = run.server.read;
    const uint64_t lead = run.writer.LeadInFrames();
    run.Tone(kHz, 4800);
    run.For(200ms);
    EXPECT_EQ(run.server.lost, 0);
    EXPECT_NEAR(run.FirstSound(), readBefore + lead, 1);
}

TEST(LeadWriterTest, LearnsTheBlockFromTheReadsAndSizesTheLeadInByIt) {
    for (size_t block : {256u, 1024u, 2048u, 4096u}) {
        SCOPED_TRACE(block);
        Simulation run(block);
        run.Tone(kHz, 48000);
        run.For(300ms);
        EXPECT_EQ(run.writer.BlockFrames(), block);
        // One block, the 8 ms margin and the 6 ms a follower may be late.
        EXPECT_EQ(run.writer.LeadInFrames(), block + 384 + 288);
    }
}

// PulseAudio asks once a request's worth has been read, and the reports that
// follow its requests read on that grid: 40 ms requests put every read on a
// multiple of 2048 frames here. Its block stays the guess, so each tone of a
// sweep from silence starts behind the same lead-in.
TEST(LeadWriterTest, ReadsOnTheGridOfRequestsAreNoBlock) {
    Simulation run(256, 0.37, 1920, 400ms, 0, 0us, false, 4080, false);
    run.server.stopsWhenDry = true;
    for (int tick = 0; tick < 6; ++tick) {
        SCOPED_TRACE(tick);
        run.Tone(kHz, 7200); // 150 ms every 200 ms
        run.For(200ms);
        EXPECT_EQ(run.writer.BlockFrames(), 256u);
        EXPECT_EQ(run.writer.LeadInFrames(), 256u + 384 + 288);
    }
    EXPECT_EQ(run.server.lost, 0);
    EXPECT_EQ(run.server.shortBlocks, 0);
}

// The server's driver wakes late now and then (by 2-4 ms on this machine),
// and a reckoned read may still be to come when a tone is asked for right
// after it: a burst written then would go into that read, a block sooner
// than reckoned, and the tone would start a block early, its followers left
// a block less time to join. The burst waits until such a read has surely
// come.
TEST(LeadWriterTest, ToneFromSilenceRightAfterALateReadStillJoinsItsFollowers) {
    constexpr uint64_t kTone = 4800; // 100 ms
    for (size_t block : {1024u, 2048u}) {
        SCOPED_TRACE(block);
        Simulation run(block, 0.37, 960, 400ms, 1024, 0us, true);
        run.PrimeAsPipeWire();
        // The next read comes 3 ms late; the tone is asked for 1 ms after
        // its moment on the grid.
        run.Until(run.server.nextRead - 1ms);
        run.server.lateRead = 3ms;
        run.Until(run.server.nextRead + 1ms);
        const uint64_t readBefore = run.server.read;
        run.Sweep(run.now, 5, kTone, 100ms,
                  [](int i) { return i > 0 ? Clock::duration{5500us} : Clock::duration{}; });
        run.For(400ms);
        EXPECT_EQ(run.server.lost, 0);
        EXPECT_EQ(run.server.shortBlocks, 0);
        const Samples x = run.server.Played();
        const size_t onset = run.FirstSound(readBefore);
        ASSERT_LT(onset, x.size());
        EXPECT_GE(onset, readBefore + block) << "taken by the read that came late";
        ExpectExactJoins(x, onset, kTone, 5);
    }
}

// --- Joins on any block size ------------------------------------------------------------

struct JoinCase {
    size_t block;
    double phase; // of the server's reads, in blocks
    std::chrono::microseconds late;
    size_t request = 0; // the server asks once it misses this much (PipeWire: 960)
    std::chrono::microseconds writeAhead = 0us; // past the server's buffer, as the stream does
    bool readsOnWhenDry = false;                // no prebuffer: PipeWire
};

class LeadWriterJoinTest : public ::testing::TestWithParam<JoinCase> {};

// A sweep's ticks: each asks for a tone of the tick's length, the next one up
// to the lateness allowed after the length has run out by the clock. The
// first tone of a stream already knows the block (a later stream starts with
// what the one before learned). Every join must be sample-exact, the server
// never short of a block.
TEST_P(LeadWriterJoinTest, FollowersJoinAtTheEndWithoutAShortBlock) {
    const auto [block, phase, late, request, writeAhead, readsOnWhenDry] = GetParam();
    constexpr uint64_t kTone = 9600; // 200 ms
    // A first stream learns the block, then runs dry.
    Simulation run(block, phase, request, writeAhead, 0, 0us, readsOnWhenDry);
    run.Tone(kHz, 2400);
    run.For(400ms);
    // Reads seen only every few blocks may leave it a multiple of the block.
    ASSERT_EQ(run.writer.BlockFrames() % block, 0u);
    run.server.lost = run.server.shortBlocks = 0;
    const size_t before = run.server.stream.size();
    const auto tick = run.now;
    for (int i = 0; i < 4; ++i) {
        run.Until(tick + i * 200ms + (i > 0 ? late : 0us));
        run.Tone(kHz * (2 + i), kTone);
    }
    run.For(400ms);
    EXPECT_EQ(run.server.lost, 0);
    EXPECT_EQ(run.server.shortBlocks, 0);

    const Samples x = run.server.Played();
    const size_t onset = run.FirstSound(before);
    ASSERT_LT(onset, x.size());
    ExpectExactJoins(x, onset, kTone, 4);
}

INSTANTIATE_TEST_SUITE_P(
    BlockSizes, LeadWriterJoinTest,
    ::testing::Values(JoinCase{256, 0.37, 0us}, JoinCase{256, 0.9, 5500us},
                      JoinCase{1024, 0.37, 0us}, JoinCase{1024, 0.05, 5500us},
                      JoinCase{1024, 0.9, 5500us}, JoinCase{2048, 0.37, 0us},
                      JoinCase{2048, 0.05, 5500us}, JoinCase{2048, 0.9, 5500us},
                      // Asked for and reported on every fourth block only.
                      JoinCase{256, 0.5, 5500us, 960}, JoinCase{512, 0.1, 5500us, 960},
                      // Written 180 ms ahead while a tone sounds.
                      JoinCase{256, 0.9, 5500us, 0, 180ms}, JoinCase{1024, 0.05, 5500us, 0, 180ms},
                      JoinCase{2048, 0.9, 5500us, 0, 180ms}, JoinCase{256, 0.5, 5500us, 960, 180ms},
                      // A server that reads on through a silence, as PipeWire:
                      // its first tones start a fixed time after they were asked for.
                      JoinCase{256, 0.5, 5500us, 960, 400ms, true},
                      JoinCase{1024, 0.05, 5500us, 960, 400ms, true},
                      JoinCase{1024, 0.9, 5500us, 960, 400ms, true},
                      JoinCase{2048, 0.37, 5500us, 960, 400ms, true},
                      JoinCase{2048, 0.9, 0us, 0, 400ms, true}));

// A tone from silence on a server that reads on through a silence at a known
// pace (PipeWire): the wait for the server's next read counts towards its
// lead-in, so it is heard a block and a half and the follower's allowance
// (lateness and margin) after it was asked for, whenever in the server's
// cycle that was, where the whole lead-in came on top of that wait (from a
// block to two blocks and the allowance).
// Every follower of the run it starts, asked for up to the lateness allowed
// and half a block, still joins exactly, wherever in its block each tone's
// end falls: joined in the hold, a tone would sound up to a block longer. Also
// where the server took a block at once when the stream started, ahead of
// the pace of its later reads: that read tells nothing of the pace, and
// taken for it, the burst went a block before where it was reckoned.
TEST(LeadWriterTest, ToneFromSilenceIsHeardAFixedTimeAfterItWasAskedFor) {
    constexpr uint64_t kTone = 4800;     // 100 ms
    constexpr uint64_t kAllowance = 672; // lateness 6 ms and margin 8 ms
    for (bool takesABlockAtStart : {false, true})
        for (size_t block : {256u, 1024u, 2048u})
            for (double askedInBlock : {0.1, 0.5, 0.9}) {
                SCOPED_TRACE(takesABlockAtStart ? "a block taken at the start" : "");
                SCOPED_TRACE(block);
                SCOPED_TRACE(askedInBlock);
                Simulation run(block, 0.37, 960, 400ms, 1024, 0us, true);
                run.server.takesABlockAtStart = takesABlockAtStart;
                run.PrimeAsPipeWire();
                run.Until(run.server.nextRead + FramesToTime(askedInBlock * block));
                const uint64_t readBefore = run.server.read;
                const auto untilRead = run.server.nextRead - run.now;
                // The fourth follower comes half a block later still.
                run.Sweep(run.now, 5, kTone, 100ms, [block](int i) {
                    return i == 0   ? Clock::duration{}
                           : i == 3 ? 5500us + FramesToTime(static_cast<double>(block / 2))
                                    : Clock::duration{5500us};
                });
                run.For(400ms);
                EXPECT_EQ(run.writer.BlockFrames(), block);
                EXPECT_EQ(run.server.lost, 0);
                EXPECT_EQ(run.server.shortBlocks, 0);

                const Samples x = run.server.Played();
                const size_t onset = run.FirstSound(readBefore);
                ASSERT_LT(onset, x.size());
                // Played from the next read on, a sample a frame.
                const double latency = std::chrono::duration<double>(untilRead).count() * kRate +
                                       static_cast<double>(onset - readBefore);
                EXPECT_NEAR(latency, static_cast<double>(block + block / 2 + kAllowance), 48.0);
                ExpectExactJoins(x, onset, kTone, 5);
            }
}

// A stream opened ahead on PipeWire guesses a block of 1024 frames; its
// quantum may be 2048, and a first tone whose lead-in holds less than one
// block misses its first join (the end's deadline comes before the next
// tick). Primed with silence, the stream learns the block from the reads
// before the first tone. That tone goes where the server reads, in place of
// the silence left, and a speaker tone likewise.
TEST(LeadWriterTest, PrimedStreamLearnsTheBlockBeforeTheFirstTone) {
    constexpr uint64_t kTone = 9600; // 200 ms
    for (const auto openedAhead : {100ms, 400ms}) {
        SCOPED_TRACE(openedAhead.count());
        Simulation run(2048, 0.6, 960, 180ms, 1024);
        run.writer.Prime(run.now, run.server);
        run.Fill();
        run.For(openedAhead);
        EXPECT_EQ(run.writer.BlockFrames(), 2048u) << "learned before the first tone";
        const uint64_t readBefore = run.server.read;
        const auto tick = run.now;
        for (int i = 0; i < 3; ++i) {
            run.Until(tick + i * 200ms + (i > 0 ? 5500us : 0us));
            run.Tone(kHz * (2 + i), kTone);
        }
        run.For(500ms);
        EXPECT_EQ(run.writer.BlockFrames(), 2048u);
        EXPECT_EQ(run.server.lost, 0);
        EXPECT_EQ(run.server.shortBlocks, 0);
        const Samples x = run.server.Played();
        const size_t onset = run.FirstSound();
        // Not behind the priming silence: within a block of where the server read.
        EXPECT_LE(onset, readBefore + 2048 + run.writer.LeadInFrames());
        ExpectExactJoins(x, onset, kTone, 3);
    }
}

TEST(LeadWriterTest, SpeakerToneReplacesThePrimingSilence) {
    Simulation run(2048, 0.6, 960, 180ms, 1024);
    run.writer.Prime(run.now, run.server);
    run.Fill();
    run.For(50ms);
    const uint64_t readBefore = run.server.read;
    run.writer.StartClockTimed(run.now, run.server, false);
    run.synth.PlaySquare(kHz, ToneSynth::kEndless);
    run.Fill();
    run.For(300ms);
    EXPECT_EQ(run.server.lost, 0);
    // At the stream's lead, and a block more, from where the server read.
    EXPECT_LE(run.FirstSound(), readBefore + 2 * 2048 + run.server.buffer);
}

// A follower later than the lead-in allows still joins: a tone that joined
// its predecessor holds on past its end for it.
TEST(LeadWriterTest, FollowerLaterThanAllowedJoinsInTheHold) {
    for (size_t block : {256u, 2048u}) {
        SCOPED_TRACE(block);
        Simulation run(block);
        run.Tone(kHz, 2400);
        run.For(400ms);
        const size_t before = run.server.stream.size();
        const auto tick = run.now;
        run.Tone(kHz, 9600);
        run.Until(tick + 200ms);
        run.Tone(2 * kHz, 9600);
        run.Until(tick + 415ms); // 15 ms late
        run.Tone(3 * kHz, 9600);
        run.For(400ms);
        EXPECT_EQ(run.server.lost, 0);
        EXPECT_EQ(run.server.shortBlocks, 0);
        // Sounding throughout: a sine of these pitches is never near zero
        // for two samples running.
        const Samples x = run.server.Played();
        const size_t onset = run.FirstSound(before);
        int quiet = 0;
        for (size_t i = onset + 144; i < onset + 3 * 9600; ++i) { // past the fade-in
            quiet = std::abs(x[i]) < 1e-3f ? quiet + 1 : 0;
            ASSERT_LT(quiet, 2) << "silent at " << i - onset;
        }
    }
}

TEST(LeadWriterTest, ToneEndWithoutFollowerFadesBeforeTheServerRunsShort) {
    for (size_t block : {256u, 1024u, 2048u}) {
        SCOPED_TRACE(block);
        Simulation run(block);
        run.Tone(kHz, 4800);
        run.For(500ms);
        EXPECT_EQ(run.server.lost, 0);
        EXPECT_TRUE(run.synth.IsIdle());
        // The fade ran out to silence inside the stream, not cut off by a short block.
        const Samples x = run.server.Played();
        size_t last = x.size();
        while (last > 0 && x[last - 1] == 0.0f)
            --last;
        ASSERT_GT(last, 0u);
        EXPECT_LT(std::abs(x[last - 1]), 1e-3f);
    }
}

// A timed tone is written ahead past the server's buffer; an endless one,
// which the next tone supersedes, keeps to the buffer, so that the next tone
// is not queued behind more than that.
TEST(LeadWriterTest, WritesAheadOnlyWhatATimedToneKnows) {
    struct Case {
        const char* name;
        uint64_t samples;
        bool aheadOfBuffer;
    };
    for (const Case& c :
         {Case{"timed", 48000, true}, Case{"endless", ToneSynth::kEndless, false}}) {
        SCOPED_TRACE(c.name);
        Simulation run(256, 0.37, 0, 180ms);
        run.synth.PlaySine(kHz, c.samples);
        run.Fill();
        uint64_t mostQueued = 0;
        for (int i = 0; i < 40; ++i) {
            run.For(10ms);
            mostQueued = std::max(mostQueued, run.server.written - run.server.read);
        }
        EXPECT_EQ(run.server.lost, 0);
        EXPECT_EQ(run.server.shortBlocks, 0);
        if (c.aheadOfBuffer)
            EXPECT_GT(mostQueued, run.server.buffer + 4800); // 100 ms past it
        else
            EXPECT_LE(mostQueued, run.server.buffer + run.writer.LeadInFrames());
    }
}

// With a server that never asks, the writer keeps a tone going by its own
// wake-ups, each once half of what it queued has been read: a few a second
// for a tone written ahead, and for a clock-timed one, which keeps its join
// window unwritten, not one every few milliseconds.
TEST(LeadWriterTest, WakesItselfOnceHalfItsQueueHasBeenRead) {
    struct Case {
        const char* name;
        bool clockTimed;
        std::chrono::microseconds writeAhead;
        int mostPerSecond;
    };
    for (const Case& c :
         {Case{"speaker tone", true, 0us, 100}, Case{"timed tone", false, 180ms, 15}}) {
        SCOPED_TRACE(c.name);
        Simulation run(256, 0.37, std::numeric_limits<size_t>::max(), c.writeAhead);
        if (c.clockTimed) {
            run.writer.StartClockTimed(run.now, run.server, false);
            run.synth.PlaySquare(kHz, ToneSynth::kEndless);
        } else {
            run.synth.PlaySine(kHz, 96000); // 2 s
        }
        run.Fill();
        run.For(200ms);
        run.wakeUps = 0;
        run.For(1s);
        EXPECT_LE(run.wakeUps, c.mostPerSecond);
        EXPECT_EQ(run.server.lost, 0);
        EXPECT_EQ(run.server.shortBlocks, 0);
    }
}

// A report of the server's positions is a round trip: asked for while the
// pace is unknown or a guess, while a tone's end waits for its follower, and
// otherwise once 250 ms have passed since the last one while a tone sounds.
TEST(LeadWriterTest, AsksForReportsOnlyWhileItNeedsThem) {
    Simulation run(256, 0.37, 2400); // asks, and so reports, every 50 ms
    EXPECT_TRUE(run.writer.WantsReport(run.now)) << "pace unknown";
    run.Tone(kHz, 14400); // 300 ms
    EXPECT_TRUE(run.writer.WantsReport(run.now)) << "where the burst went is a guess";
    run.For(60ms);
    EXPECT_TRUE(run.writer.WantsReport(run.now)) << "one read seen: the first, at the start";
    run.For(50ms);
    EXPECT_FALSE(run.writer.WantsReport(run.now)) << "sounding, reported lately";
    run.For(190ms); // the end is written and waits for a follower
    EXPECT_TRUE(run.writer.WantsReport(run.now)) << "end waiting";
    run.For(200ms);
    EXPECT_FALSE(run.writer.WantsReport(run.now)) << "silent";

    Simulation rare(256, 0.37, 14400); // reports every 300 ms
    rare.Tone(kHz, 48000);
    rare.For(310ms); // the first report has come
    rare.For(260ms);
    EXPECT_TRUE(rare.writer.WantsReport(rare.now)) << "sounding, 260 ms since the last report";
}

// PipeWire stops asking once a stream ran short; the writer keeps a tone
// going by its own wake-ups, from the pace it has.
TEST(LeadWriterTest, ToneGoesOnWhenTheServerNeverAsks) {
    for (const auto writeAhead : {0us, 180000us})
        for (size_t block : {256u, 2048u}) {
            SCOPED_TRACE(block);
            SCOPED_TRACE(writeAhead.count());
            Simulation run(block, 0.37, std::numeric_limits<size_t>::max(), writeAhead);
            run.Tone(kHz, 24000); // 500 ms
            run.For(700ms);
            EXPECT_EQ(run.server.lost, 0);
            EXPECT_EQ(run.server.shortBlocks, 0);
            EXPECT_TRUE(run.synth.IsIdle());
        }
}

TEST(LeadWriterTest, ClockTimedToneRestartsDryStreamWithSilenceAndNeverWaits) {
    Simulation run(1024);
    // The gate starts the stream first, then queues its tone.
    run.writer.StartClockTimed(run.now, run.server, false);
    const uint64_t ticket = run.synth.PlaySquare(kHz, ToneSynth::kEndless);
    // A full buffer and a block (as guessed so far), as the server may take
    // the first at once.
    ASSERT_EQ(run.server.written, run.server.buffer + run.writer.BlockFrames());
    for (uint64_t i = 0; i < run.server.written; ++i)
        ASSERT_EQ(run.server.stream[i], 0.0f);
    run.For(50ms);
    // The tone is rendered only as the server reads, at the stream's constant
    // lead (reckoned from steady reads: up to a block more).
    EXPECT_LE(run.server.written, run.server.read + run.server.buffer + run.server.block);
    run.synth.EndAfter(ticket, 500, ToneSynth::kRampSeconds);
    run.For(100ms);
    EXPECT_TRUE(run.synth.IsIdle()); // the end and the fade were written at once
    EXPECT_EQ(run.server.lost, 0);
}

namespace gate_runs {

// Where each tone of the stream starts and ends: runs of sound apart by at
// least 10 ms of silence.
std::vector<std::pair<size_t, size_t>> Runs(const Samples& x) {
    std::vector<std::pair<size_t, size_t>> runs;
    size_t i = 0;
    while (i < x.size()) {
        while (i < x.size() && x[i] == 0.0f)
            ++i;
        if (i == x.size()) break;
        const size_t begin = i;
        size_t quiet = 0;
        for (; i < x.size() && quiet < 480; ++i)
            quiet = x[i] == 0.0f ? quiet + 1 : 0;
        runs.emplace_back(begin, i - quiet);
    }
    return runs;
}

} // namespace gate_runs

// The speaker's gate kicks the stream before it queues its tone, so the
// kick's own fill finds nothing to write; a server just refilled with silence
// may not ask again for a long while (PipeWire): the writer must come back
// for the tone by itself.
TEST(LeadWriterTest, ClockTimedToneQueuedAfterTheKickIsWrittenWhenTheServerNeverAsks) {
    for (size_t block : {256u, 2048u}) {
        SCOPED_TRACE(block);
        Simulation run(block, 0.37, std::numeric_limits<size_t>::max());
        run.writer.StartClockTimed(run.now, run.server, false);
        run.Fill(); // the kick
        const uint64_t ticket = run.synth.PlaySquare(kHz, ToneSynth::kEndless);
        run.For(200ms);
        run.synth.EndAfter(ticket, 9600, 0.0015); // the gate closes
        run.For(200ms);
        EXPECT_EQ(run.server.lost, 0);
        const auto runs = gate_runs::Runs(run.server.Played());
        ASSERT_EQ(runs.size(), 1u);
        EXPECT_NEAR(static_cast<double>(runs[0].second - runs[0].first), 9600 + 72, 48);
    }
}

// The speaker's gate opens every 200 ms for 150 ms: the silence between two
// tones is shorter than the stream's lead, so a gate opens while the tone
// before still waits in the server. Every tone still starts at the same lead
// after its gate opened and lasts as long as the gate was open.
TEST(LeadWriterTest, ClockTimedTonesKeepTheirLengthsAndSpacingWhenTheStreamHasNotRunDry) {
    for (size_t block : {256u, 1024u}) {
        SCOPED_TRACE(block);
        Simulation run(block);
        for (int tick = 0; tick < 8; ++tick) {
            run.writer.StartClockTimed(run.now, run.server, false);
            const uint64_t ticket = run.synth.PlaySquare(kHz, ToneSynth::kEndless);
            run.Fill();
            run.For(150ms);
            run.synth.EndAfter(ticket, 7200, ToneSynth::kRampSeconds);
            run.Fill();
            run.For(50ms);
        }
        run.For(200ms);
        EXPECT_EQ(run.server.lost, 0);
        const auto runs = gate_runs::Runs(run.server.Played());
        ASSERT_EQ(runs.size(), 8u);
        for (size_t i = 0; i < runs.size(); ++i) {
            SCOPED_TRACE(i);
            const auto [begin, end] = runs[i];
            EXPECT_NEAR(static_cast<double>(end - begin), 7200 + 144, 48); // with the fade
            // The first tone restarted a dry stream, whose reads come at a
            // phase learned only then: it may start up to a block early.
            if (i > 0) {
                EXPECT_NEAR(static_cast<double>(begin - runs[i - 1].first), 9600,
                            i == 1 ? static_cast<double>(block) : 48.0);
            }
        }
    }
}

// The speaker ports' side of a sweep timed by the clock: the gate opens,
// closes, and opens again, the new tone joining the one before if that one
// has not been rendered to its end yet, as the ports have it do.
struct SpeakerGate {
    explicit SpeakerGate(Simulation& simulation) : run(simulation) {}

    void Open() {
        run.writer.StartClockTimed(run.now, run.server, false);
        ticket = run.synth.PlaySquare(kHz, ToneSynth::kEndless);
        opened = run.now;
        run.Fill();
    }
    void Close() {
        run.synth.EndAfter(ticket, 9600, 0.0015);
        run.Fill();
    }
    bool ToneEnded() const { return run.synth.HasEnded(ticket); }
    // False if the tone before had ended.
    bool Reopen() {
        const bool join = !ToneEnded();
        run.writer.StartClockTimed(run.now, run.server, join);
        if (join) {
            const auto held = std::chrono::duration<double>(run.now - opened).count() * kRate;
            run.synth.EndAfter(ticket, static_cast<uint64_t>(std::llround(held)), 0.0015);
            ticket = run.synth.PlayAfterCurrent(Waveform::kSquare, kHz, ToneSynth::kEndless);
        } else {
            ticket = run.synth.PlaySquare(kHz, ToneSynth::kEndless);
        }
        opened = run.now;
        run.Fill();
        return join;
    }
    void EndAfter(uint64_t samples) { run.synth.EndAfter(ticket, samples, 0.0015); }

    Simulation& run;
    uint64_t ticket = 0;
    Clock::time_point opened{};
};

// The gate opens again a few milliseconds after it closed (the next tick came
// at once): the tone before has not been rendered to its end yet, so the new
// one joins it as the speaker port does, without a gap.
TEST(LeadWriterTest, ClockTimedGateReopenedAtOnceJoinsWithoutAGap) {
    for (size_t block : {256u, 1024u}) {
        SCOPED_TRACE(block);
        Simulation run(block);
        SpeakerGate gate(run);
        gate.Open();
        for (int tick = 0; tick < 5; ++tick) {
            run.For(200ms);
            gate.Close();
            run.For(5ms);
            // It opens again, as the speaker ports do.
            ASSERT_FALSE(gate.ToneEnded()) << "no join window left at tick " << tick;
            gate.Reopen();
        }
        run.For(100ms);
        gate.EndAfter(4800);
        run.For(200ms);
        EXPECT_EQ(run.server.lost, 0);
        EXPECT_EQ(run.server.shortBlocks, 0);
        // One unbroken sound: 5 ticks of 205 ms and the last 100 ms.
        const auto runs = gate_runs::Runs(run.server.Played());
        ASSERT_EQ(runs.size(), 1u);
        EXPECT_NEAR(static_cast<double>(runs[0].second - runs[0].first), 5 * 9840 + 4800 + 72, 96);
    }
}

// One tick comes 40 ms late (the machine was busy): its gate finds the tone
// before ended, and a gap is due. The tone after it must start at the
// stream's full lead, as one from silence does; one placed at once behind the
// fade of the tone before would have its end written before its gate closes,
// and every later gate would find its tone ended too.
TEST(LeadWriterTest, ClockTimedToneAfterALateTickStartsAtTheFullLeadAndLaterOnesJoin) {
    for (size_t block : {256u, 1024u}) {
        SCOPED_TRACE(block);
        Simulation run(block);
        SpeakerGate gate(run);
        gate.Open();
        const auto firstOpened = gate.opened;
        Clock::time_point lateOpened{};
        std::vector<int> missed;
        for (int tick = 0; tick < 6; ++tick) {
            run.For(200ms);
            gate.Close();
            run.For(tick == 2 ? 40ms : 5ms);
            if (tick == 2) lateOpened = run.now;
            if (!gate.Reopen()) missed.push_back(tick);
        }
        run.For(100ms);
        gate.EndAfter(4800);
        run.For(200ms);
        EXPECT_EQ(missed, std::vector<int>{2});
        EXPECT_EQ(run.server.lost, 0);
        const auto runs = gate_runs::Runs(run.server.Played());
        ASSERT_EQ(runs.size(), 2u);
        // Both starts behind the same lead after their gates (the first
        // restarted a dry stream at a phase learned only then: up to a block).
        const double spacing =
            std::chrono::duration<double>(lateOpened - firstOpened).count() * kRate;
        EXPECT_NEAR(static_cast<double>(runs[1].first - runs[0].first), spacing,
                    static_cast<double>(block));
    }
}

// The writer's thread is held up in the middle of a speaker tone until the
// server runs dry and stops (PulseAudio, which then waits to be written to).
// It reads on later than the pace it kept: every later tone must still be
// placed by the reads as they come now, or each is rendered that much further
// ahead of its gate, and a gate that opens again at once finds the tone
// before it already ended (a gap at every tick).
TEST(LeadWriterTest, ClockTimedTonesStillJoinAfterTheServerRanDryAndStopped) {
    for (size_t block : {256u, 1024u}) {
        SCOPED_TRACE(block);
        Simulation run(block);
        run.server.stopsWhenDry = true;
        SpeakerGate gate(run);
        gate.Open();
        int missedJoins = 0;
        int underruns = 0;
        std::vector<uint64_t> queued; // at each gate's closing
        for (int tick = 0; tick < 6; ++tick) {
            if (tick == 1) run.deafUntil = run.now + 100ms;
            run.For(200ms);
            if (tick == 1) underruns = run.server.underruns;
            queued.push_back(run.server.written - run.server.read);
            gate.Close();
            run.For(5ms);
            missedJoins += gate.ToneEnded();
            gate.Reopen();
        }
        run.For(100ms);
        gate.EndAfter(4800);
        run.For(200ms);
        EXPECT_EQ(underruns, 1) << "the writer was not held up long enough";
        // No more queued than the stream's buffer, as before the stop: each
        // tone still sounds at the lead after its gate, not behind the time
        // the server spent stopped as well.
        for (size_t tick = 0; tick < queued.size(); ++tick)
            EXPECT_LE(queued[tick], run.server.buffer) << "at tick " << tick;
        EXPECT_EQ(missedJoins, 0);
        EXPECT_EQ(run.server.lost, 0);
        // One unbroken sound, however long the stall left it silent.
        EXPECT_EQ(gate_runs::Runs(run.server.Played()).size(), 1u);
    }
}

// PipeWire at a 2048-frame quantum reads on through a silence at the pace it
// kept, and asks for nothing once refilled. A speaker tone goes out after a
// long silence: its lead of silence lands where the server reads, and the
// tone is written behind it once the announced tone is queued. A report asked
// for then comes at any moment of the server's cycle, up to a block after its
// last read; taken as the pace, it put the reads up to a block late, and the
// tone's next part was written after the server had read past it.
TEST(LeadWriterTest, ClockTimedToneAfterASilenceKeepsThePaceOfAServerThatReadOn) {
    for (int step = 0; step < 40; ++step) {
        const double phase = step / 40.0;
        SCOPED_TRACE(phase);
        // The server's first read after the kick anywhere in a block; the
        // buffer PipeWire grants at that quantum (61.3 ms, less than the lead).
        Simulation run(2048, phase, std::numeric_limits<size_t>::max(), 180ms, 0, kSpeakerLead,
                       true, 2944);
        run.reportsWhenAsked = true;
        run.writer.Prime(run.now, run.server);
        run.Fill();
        run.For(1500ms);
        ASSERT_EQ(run.writer.BlockFrames(), 2048u);
        const uint64_t readBefore = run.server.read;
        // The kick comes before the tone is queued, as from the speaker's gate.
        run.writer.StartClockTimed(run.now, run.server, false);
        run.Fill();
        const uint64_t ticket = run.synth.PlaySquare(kHz, ToneSynth::kEndless);
        run.For(200ms);
        run.synth.EndAfter(ticket, 9600, ToneSynth::kRampSeconds);
        run.Fill();
        run.For(300ms);
        EXPECT_EQ(run.server.lost, 0) << "part of the tone was written after the server read it";
        EXPECT_EQ(run.server.shortBlocks, 0);
        const auto runs = gate_runs::Runs(run.server.Played());
        ASSERT_EQ(runs.size(), 1u);
        EXPECT_GT(runs[0].first, readBefore);
    }
}

// The writer's thread is held up for 30 ms (the host stopped its virtual CPU)
// at any moment of a speaker sweep on PulseAudio, which asks every 20 ms and
// stops when it runs dry. What a speaker tone keeps queued, its lead less the
// join window, must carry the server through: with the lead at the stream's
// buffer (45 ms, 30 queued) it ran dry at two moments in three.
TEST(LeadWriterTest, ClockTimedToneRidesOutAWriterHeldUpBelowItsQueue) {
    constexpr auto kHeldUp = 30ms;
    for (size_t block : {256u, 1024u}) {
        for (int offset = 0; offset < 40; offset += 3) {
            SCOPED_TRACE(::testing::Message() << block << "-frame block, held up " << offset
                                              << " ms into the second tick");
            Simulation run(block, 0.37, 960, 0us, 0, kSpeakerLead);
            run.server.stopsWhenDry = true;
            SpeakerGate gate(run);
            gate.Open();
            for (int tick = 0; tick < 3; ++tick) {
                if (tick == 1) {
                    run.For(std::chrono::milliseconds(offset));
                    run.deafUntil = run.now + kHeldUp;
                    run.For(200ms - std::chrono::milliseconds(offset));
                } else {
                    run.For(200ms);
                }
                gate.Close();
                run.For(1ms);
                ASSERT_TRUE(gate.Reopen()) << "join lost at tick " << tick;
            }
            run.For(100ms);
            const int underruns = run.server.underruns; // the last tone's end runs it dry
            gate.EndAfter(4800);
            run.For(200ms);
            EXPECT_EQ(underruns, 0);
            EXPECT_EQ(run.server.shortBlocks, 0);
            EXPECT_EQ(run.server.lost, 0);
            EXPECT_EQ(gate_runs::Runs(run.server.Played()).size(), 1u);
        }
    }
}

} // namespace
} // namespace ondrava::testing
