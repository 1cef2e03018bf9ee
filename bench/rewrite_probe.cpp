// SPDX-License-Identifier: GPL-3.0-or-later
// Measures how a PulseAudio-protocol server (PulseAudio or pipewire-pulse)
// treats a playback queue that is written ahead and then rewritten by a
// negative relative seek, how a corked stream starts again, and how often a
// stream's client wakes up. The sink's monitor is recorded by the same program
// and compared sample by sample with what was written. See rewrite_probe.md.
//
// usage: ondrava-rewrite-probe rewrite|cork|wake [options]
//   --tlength-ms N --minreq-ms N --adjust 0|1  playback buffer asked for
//   --ks a,b,c   rewrite depths in ms behind the write index (rewrite)
//   --gap-ms N   time between rewrites (rewrite)
//   --seconds N  length of the measurement (wake)
//   --rec-frag-ms N  fragment size of the monitor recording
//   --dump FILE  raw float32 recording of the monitor

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <string>
#include <thread>
#include <vector>

namespace {

// Plays a tone whose every sample can be computed again from its frame number, then looks for
// those samples in what the sink's monitor recorded. Timeline holds the rule from frame to sample;
// the write callback and the rewrites fill buffers from it, while the read callback stores the
// recording with arrival times. The loop thread and the main thread share one Probe, whose frame
// counter must stay in step with the content sent. The rewrite and cork runs record first, stop
// the loop and only then search the recording; the wake run records nothing and counts thread
// switches.
constexpr uint32_t kRate = 48000;
// With the noise added the peak stays near 0.502, well below full scale, so the tone itself never
// clips on its way to the recording.
constexpr double kAmplitude = 0.5;
constexpr double kTwoPi = 6.283185307179586;
// Neither frequency shares a factor with 48000, so the sampled sine repeats exactly only after a
// full second, not after one short period.
constexpr double kFreqA = 997.0;
constexpr double kFreqB = 1499.0;
// A faint noise, a function of the frame, makes every stretch of the signal
// unique, so that a stretch of recording matches one place of the stream only.
constexpr double kNoiseAmplitude = 2e-3;
// Largest difference between a recorded sample and the written one that still
// counts as the same sample (16-bit sinks quantise to 3e-5).
constexpr double kMatchTolerance = 3e-4;

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point origin, Clock::time_point t) {
    return std::chrono::duration<double>(t - origin).count();
}

// Rounds to the nearest frame: 7.3 ms is 350.4 frames and gives 350. Streams are mono float32, so
// callers get bytes by multiplying the result by four.
int64_t MsToFrames(double ms) {
    return static_cast<int64_t>(std::llround(ms * kRate / 1000.0));
}
double FramesToMs(double frames) {
    return frames * 1000.0 / kRate;
}

// A stream's content: piecewise sines, each segment phase-continuous with the
// one before it, starting at a stream frame.
struct Segment {
    int64_t start;
    double freq;
    double phase;
};

// The segments stay sorted by start and the list is never left empty, because both editing methods
// push a segment after dropping others. Copies are independent, which lets a trial keep the
// content as it was before its rewrite.
class Timeline {
  public:
    Timeline() { segments_.push_back({0, kFreqA, kTwoPi / 4}); } // first sample is 0.5
    // Gives the last segment that starts at or before n. A frame ahead of the first segment gets
    // the first one, so there is a result for any n.
    const Segment& At(int64_t n) const {
        const Segment* found = &segments_.front();
        for (const auto& s : segments_) {
            if (s.start > n) break;
            found = &s;
        }
        return *found;
    }
    double PhaseAt(int64_t n) const {
        const Segment& s = At(n);
        return s.phase + kTwoPi * s.freq * static_cast<double>(n - s.start) / kRate;
    }
    // The noise depends on the frame number alone and not on the tone, so the old and the new
    // content of a rewritten frame differ only in their sine.
    double Value(int64_t n) const { return kAmplitude * std::sin(PhaseAt(n)) + Noise(n); }
    // Scrambles the frame number and keeps 16 bits of the result: 0 gives -0.002, 32768 gives 0
    // and 65535 almost +0.002. Being static and without state, it yields the same value when
    // writing and when analysing.
    static double Noise(int64_t n) {
        auto x = static_cast<uint64_t>(n) * 0x9E3779B97F4A7C15ull;
        x ^= x >> 29;
        x *= 0xBF58476D1CE4E5B9ull;
        x ^= x >> 32;
        return kNoiseAmplitude * (static_cast<double>(x & 0xFFFF) / 32768.0 - 1.0);
    }
    // From frame n on the other tone plays, continuing the phase reached at n.
    void SwitchAt(int64_t n) {
        // The frequency and phase must be worked out before segments are dropped: s refers into
        // the vector, and PhaseAt needs the segment that covered n.
        const Segment& s = At(n);
        const double freq = s.freq == kFreqA ? kFreqB : kFreqA;
        // Only the part within one turn matters. From the initial 997 Hz segment, frame 4800 is
        // 99.7 turns on from a quarter turn, 99.95 in all, so 0.95 of a turn is carried over.
        const double phase = std::fmod(PhaseAt(n), kTwoPi);
        // Anything starting at or after n is being overwritten, so a rewrite that reaches behind
        // an earlier switch replaces that switch instead of leaving it out of order.
        while (!segments_.empty() && segments_.back().start >= n)
            segments_.pop_back();
        segments_.push_back({n, freq, phase});
    }
    // From frame n on the stream restarts with a tone whose first sample is 0.5.
    void RestartAt(int64_t n, double freq) {
        // With n = 0 this removes the initial segment as well, which is how a fresh stream gets a
        // different first tone.
        while (!segments_.empty() && segments_.back().start >= n)
            segments_.pop_back();
        segments_.push_back({n, freq, kTwoPi / 4});
    }
    void Fill(int64_t n0, float* out, size_t count) const {
        for (size_t i = 0; i < count; ++i)
            out[i] = static_cast<float>(Value(n0 + static_cast<int64_t>(i)));
    }

  private:
    std::vector<Segment> segments_;
};

struct Options {
    std::string mode;
    double tlengthMs = 110, minreqMs = 50;
    bool adjust = true;
    // The defaults run from just behind the write index to well past the 110 ms default target
    // length, so they cover depths the queue should still hold and depths it should have played
    // already.
    std::vector<double> ks = {2,  5,  10, 15,  20,  30,  40,  50, 60,
                              70, 80, 90, 100, 110, 130, 160, 200};
    double gapMs = 700;
    double seconds = 10;
    double recFragMs = 10;
    std::string dump;
};

// Ties a moment to a position in the recording: framesAfter is the recording's length once the
// chunk was appended, so the chunk's last sample has index framesAfter - 1.
struct RecordChunk {
    Clock::time_point arrival;
    int64_t framesAfter;
};

// Holds all that is known about one rewrite at the time it is made; the verdict comes later, when
// the recording is complete. Positions are in frames, and fields ending in Us are microseconds
// kept as doubles so that they can be subtracted freely.
struct Trial {
    double kMs = 0;
    int64_t writeIndex = 0; // frames written before the rewrite
    int64_t seam = 0;       // first rewritten frame
    Timeline before;
    // Server's view at the last timing update before the write, in frames.
    int64_t serverWrite = 0, serverRead = 0;
    double sinkUs = 0, transportUs = 0, ageUs = 0;
    bool playing = false;
    double timeBeforeUs = 0, timeAfterUs = 0, timeUpdatedUs = 0, wallBetweenUs = 0;
    double latencyBeforeUs = 0, latencyUpdatedUs = 0;
    int64_t serverReadAfter = 0, serverWriteAfter = 0;
};

// Everything the main loop's callbacks touch; guarded by the main loop's lock.
struct Probe {
    Options opt;
    pa_threaded_mainloop* loop = nullptr;
    pa_context* context = nullptr;
    pa_stream* play = nullptr;
    pa_stream* record = nullptr;
    Timeline timeline;
    // Number of the next content frame to append. A rewrite leaves it alone, since it ends where
    // the write index already stood.
    int64_t written = 0;
    bool silenceAfterMarker = false;
    // First content frame that is silent while silenceAfterMarker is set; it counts in the same
    // numbering as written.
    int64_t markerEnd = 0;
    std::vector<float> recording;
    std::vector<RecordChunk> chunks;
    int64_t recordHoles = 0;
    int writeCallbacks = 0;
    int64_t underflows = 0;
    bool timingDone = false;
    // Shared by the operations that are waited for one at a time. Whoever waits clears it
    // afterwards, so it has to be false when the next operation starts.
    bool opDone = false;
    // Zero point for the times in seconds; chunk arrivals and call times are both measured from
    // it, so they can be subtracted.
    Clock::time_point origin = Clock::now();
};

// Ends the process with status 1 and does not return, so callers carry on as if the failing call
// had succeeded. It works before a context exists, when it prints an empty reason.
void Fail(const char* what, Probe& p) {
    std::fprintf(stderr, "rewrite-probe: %s: %s\n", what,
                 p.context ? pa_strerror(pa_context_errno(p.context)) : "");
    std::exit(1);
}

// Does no more than wake the waiting thread, which reads the state itself and decides. The same
// holds for the stream state callback below.
void OnContextState(pa_context* c, void* userdata) {
    auto* p = static_cast<Probe*>(userdata);
    (void)c;
    pa_threaded_mainloop_signal(p->loop, 0);
}

void OnStreamState(pa_stream* s, void* userdata) {
    auto* p = static_cast<Probe*>(userdata);
    (void)s;
    pa_threaded_mainloop_signal(p->loop, 0);
}

// Appends nbytes of content at the write index. It runs with the loop's lock held, either in the
// write callback or from the cork run, and both must go through the same counter to keep the
// content continuous.
void WriteContent(Probe& p, pa_stream* s, size_t nbytes) {
    const size_t frames = nbytes / sizeof(float);
    std::vector<float> buf(frames);
    if (p.silenceAfterMarker) {
        for (size_t i = 0; i < frames; ++i) {
            const int64_t n = p.written + static_cast<int64_t>(i);
            // The tone is cut at exactly markerEnd, even inside a buffer: with 100 frames left of
            // the marker, a 480-frame request gets 100 tone samples and 380 zeros.
            buf[i] = n < p.markerEnd ? static_cast<float>(p.timeline.Value(n)) : 0.0f;
        }
    } else {
        p.timeline.Fill(p.written, buf.data(), frames);
    }
    // Without a free callback the library copies the data before returning, so the local buffer
    // may go away.
    if (pa_stream_write(s, buf.data(), frames * sizeof(float), nullptr, 0, PA_SEEK_RELATIVE) < 0)
        Fail("write", p);
    // Moves on only after a successful write, so the next request starts at the frame after the
    // last one sent.
    p.written += static_cast<int64_t>(frames);
}

void OnWrite(pa_stream* s, size_t nbytes, void* userdata) {
    auto* p = static_cast<Probe*>(userdata);
    ++p->writeCallbacks;
    WriteContent(*p, s, nbytes);
}

void OnUnderflow(pa_stream*, void* userdata) {
    ++static_cast<Probe*>(userdata)->underflows;
}

// Empties the stream's buffer completely on each call. Every fragment taken by peek, holes
// included, has to be dropped before the next one can be seen.
void OnRead(pa_stream* s, size_t, void* userdata) {
    auto* p = static_cast<Probe*>(userdata);
    const void* data = nullptr;
    size_t nbytes = 0;
    while (pa_stream_readable_size(s) > 0) {
        if (pa_stream_peek(s, &data, &nbytes) < 0) Fail("peek", *p);
        // Zero bytes means the buffer is empty, and then there is nothing to drop.
        if (nbytes == 0) break;
        const size_t frames = nbytes / sizeof(float);
        // A null pointer with a length is a hole in the recording. Silence of the same length
        // takes its place, otherwise all later samples would shift and look like a jump in
        // playback.
        if (data == nullptr) {
            p->recording.insert(p->recording.end(), frames, 0.0f);
            p->recordHoles += static_cast<int64_t>(frames);
        } else {
            const auto* f = static_cast<const float*>(data);
            p->recording.insert(p->recording.end(), f, f + frames);
        }
        p->chunks.push_back({Clock::now(), static_cast<int64_t>(p->recording.size())});
        pa_stream_drop(s);
    }
}

void OnTiming(pa_stream*, int, void* userdata) {
    auto* p = static_cast<Probe*>(userdata);
    p->timingDone = true;
    pa_threaded_mainloop_signal(p->loop, 0);
}

void OnSuccess(pa_stream*, int, void* userdata) {
    auto* p = static_cast<Probe*>(userdata);
    p->opDone = true;
    pa_threaded_mainloop_signal(p->loop, 0);
}

// Called with the lock held.
void UpdateTiming(Probe& p) {
    // Cleared before the request. The callback cannot run until the wait below releases the lock,
    // so its answer is not lost.
    p.timingDone = false;
    pa_operation* op = pa_stream_update_timing_info(p.play, OnTiming, &p);
    if (!op) Fail("update timing", p);
    // Other callbacks signal the same loop, so a wake-up alone proves nothing and the flag is
    // tested again. While waiting the lock is free, and the write callback may append content.
    while (!p.timingDone)
        pa_threaded_mainloop_wait(p.loop);
    pa_operation_unref(op);
}

// Needs the lock held and an operation whose callback sets opDone; with a null callback it would
// wait for good.
void WaitOp(Probe& p, pa_operation* op) {
    if (!op) Fail("operation", p);
    while (!p.opDone)
        pa_threaded_mainloop_wait(p.loop);
    p.opDone = false;
    pa_operation_unref(op);
}

// Call with the lock held, after connecting the stream. Each state change signals the loop and
// leads to another look; a stream that failed or was terminated ends the program.
void WaitStreamReady(Probe& p, pa_stream* s) {
    for (;;) {
        const pa_stream_state_t st = pa_stream_get_state(s);
        if (st == PA_STREAM_READY) return;
        if (!PA_STREAM_IS_GOOD(st)) Fail("stream", p);
        pa_threaded_mainloop_wait(p.loop);
    }
}

pa_sample_spec StreamFormat() {
    return pa_sample_spec{PA_SAMPLE_FLOAT32LE, kRate, 1};
}

void Connect(Probe& p) {
    p.loop = pa_threaded_mainloop_new();
    p.context = pa_context_new(pa_threaded_mainloop_get_api(p.loop), "rewrite-probe");
    pa_context_set_state_callback(p.context, OnContextState, &p);
    if (pa_context_connect(p.context, nullptr, PA_CONTEXT_NOFLAGS, nullptr) < 0) Fail("connect", p);
    // The lock is taken before the loop thread starts, so no state change can slip by between
    // reading the state and waiting for the next one.
    pa_threaded_mainloop_lock(p.loop);
    pa_threaded_mainloop_start(p.loop);
    for (;;) {
        const pa_context_state_t st = pa_context_get_state(p.context);
        if (st == PA_CONTEXT_READY) break;
        if (!PA_CONTEXT_IS_GOOD(st)) Fail("context", p);
        pa_threaded_mainloop_wait(p.loop);
    }
    std::printf("server: %s %s\n", pa_context_get_server(p.context),
                pa_context_get_server_protocol_version(p.context) ? "" : "");
    pa_threaded_mainloop_unlock(p.loop);
}

void ServerInfo(pa_context*, const pa_server_info* info, void* userdata) {
    auto* p = static_cast<Probe*>(userdata);
    std::printf("server_name: %s %s; default sink %s\n", info->server_name, info->server_version,
                info->default_sink_name);
    p->opDone = true;
    pa_threaded_mainloop_signal(p->loop, 0);
}

// Records the default sink's monitor; returns once samples arrive and the
// sink plays no further ahead than the recording asks for.
void StartRecording(Probe& p) {
    // The server info callback prints its line on the loop thread and sets opDone; waiting here
    // keeps that line ahead of the measurements.
    pa_threaded_mainloop_lock(p.loop);
    pa_operation* op = pa_context_get_server_info(p.context, ServerInfo, &p);
    while (!p.opDone)
        pa_threaded_mainloop_wait(p.loop);
    p.opDone = false;
    pa_operation_unref(op);
    const pa_sample_spec format = StreamFormat();
    p.record = pa_stream_new(p.context, "rewrite-probe monitor", &format, nullptr);
    // Room for two minutes, 5,760,000 samples, so that the read callback need not move the whole
    // recording while audio is arriving.
    p.recording.reserve(static_cast<size_t>(kRate) * 120);
    pa_stream_set_state_callback(p.record, OnStreamState, &p);
    pa_stream_set_read_callback(p.record, OnRead, &p);
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<uint32_t>(-1);
    // The default of 10 ms is 480 frames or 1920 bytes. Smaller fragments give more arrival times
    // and so a finer estimate of when a frame was made.
    attr.fragsize = static_cast<uint32_t>(MsToFrames(p.opt.recFragMs) * sizeof(float));
    // Playback names no device, so the sink given here has to be the one the server picks for it;
    // otherwise the tone is not in the recording.
    const char* sink = std::getenv("ONDRAVA_TEST_SINK");
    const std::string monitor = sink ? std::string(sink) + ".monitor" : "@DEFAULT_MONITOR@";
    if (pa_stream_connect_record(p.record, monitor.c_str(), &attr, PA_STREAM_ADJUST_LATENCY) < 0)
        Fail("record", p);
    WaitStreamReady(p, p.record);
    pa_threaded_mainloop_unlock(p.loop);
    // An idle null sink renders up to two seconds ahead; that must play out.
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
}

// Shows what the server settled on, which may differ from what was asked. The attributes are in
// bytes, hence the division to frames before converting to milliseconds.
void PrintAttr(pa_stream* s, const char* label) {
    const pa_buffer_attr* a = pa_stream_get_buffer_attr(s);
    const double f = sizeof(float);
    std::printf("%s granted: maxlength %.1f ms, tlength %.1f ms, prebuf %.1f ms, minreq %.1f ms, "
                "fragsize %.1f ms\n",
                label, FramesToMs(a->maxlength / f), FramesToMs(a->tlength / f),
                FramesToMs(a->prebuf / f), FramesToMs(a->minreq / f), FramesToMs(a->fragsize / f));
}

// Needs the lock held and returns before the stream is ready. The timeline, the frame counter and
// the marker fields must be set beforehand, because the first write request can arrive while the
// caller waits for readiness.
pa_stream* NewPlayback(Probe& p, pa_stream_flags_t extra) {
    const pa_sample_spec format = StreamFormat();
    pa_stream* s = pa_stream_new(p.context, "rewrite-probe", &format, nullptr);
    pa_stream_set_state_callback(s, OnStreamState, &p);
    pa_stream_set_write_callback(s, OnWrite, &p);
    pa_stream_set_underflow_callback(s, OnUnderflow, &p);
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<uint32_t>(-1);
    attr.tlength = static_cast<uint32_t>(MsToFrames(p.opt.tlengthMs) * sizeof(float));
    // Without prebuffering the server does not hold back playback until a certain fill is reached,
    // neither at the start nor after an underrun.
    attr.prebuf = 0;
    attr.minreq = static_cast<uint32_t>(MsToFrames(p.opt.minreqMs) * sizeof(float));
    attr.fragsize = static_cast<uint32_t>(-1);
    // Interpolation lets time and latency be read between server reports; the automatic updates
    // keep those reports coming.
    auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_INTERPOLATE_TIMING |
                                                PA_STREAM_AUTO_TIMING_UPDATE | extra);
    // With this flag the target length is meant to cover the sink's latency too, instead of the
    // stream's own queue alone.
    if (p.opt.adjust) flags = static_cast<pa_stream_flags_t>(flags | PA_STREAM_ADJUST_LATENCY);
    if (pa_stream_connect_playback(s, nullptr, &attr, flags, nullptr, nullptr) < 0)
        Fail("playback", p);
    return s;
}

// The stream frame that recorded frame 0 stands for, i.e. recorded frame
// m holds stream frame m - offset: searched near `guess` over a window of
// frames [from, from + len) of `timeline`; -1 when nothing matches.
int64_t FindOffset(const Probe& p, const Timeline& timeline, int64_t from, int64_t len,
                   int64_t guess, int64_t radius) {
    const auto& rec = p.recording;
    // Tries distances from the guess outwards, first later and then earlier, so the match returned
    // is the one nearest the guess. Guess 1000 is followed by 1001, 999, 1002, 998. A radius of 0
    // tests the guess alone.
    for (int64_t r = 0; r <= radius; ++r) {
        for (int sign : {1, -1}) {
            const int64_t d = guess + sign * r;
            // Skips offsets that would put part of the window outside the recording; the sample
            // access below relies on it.
            if (from + d < 0 || from + len + d > static_cast<int64_t>(rec.size())) continue;
            bool ok = true;
            for (int64_t n = from; n < from + len && ok; ++n)
                ok = std::fabs(rec[static_cast<size_t>(n + d)] - timeline.Value(n)) <
                     kMatchTolerance;
            if (ok) return d;
            if (r == 0) break;
        }
    }
    return -1;
}

// Earliest wall time at which recorded frame m can have been made, from the
// arrivals of the recording's chunks within two seconds of it.
double RecordedAt(const Probe& p, int64_t m) {
    // A chunk arrives no sooner than its last frame was made, so each gives an upper limit and the
    // smallest is the best. A chunk ending at frame 48000 that arrives at 1.030 s puts frame 47520
    // at 1.020 s or earlier.
    double best = 1e30;
    for (const auto& c : p.chunks) {
        // Distant chunks are left out because the sound clock and the steady clock drift apart
        // over time.
        if (std::llabs(c.framesAfter - m) > 2 * static_cast<int64_t>(kRate)) continue;
        best = std::min(best, SecondsSince(p.origin, c.arrival) -
                                  static_cast<double>(c.framesAfter - m) / kRate);
    }
    return best;
}

int64_t FirstSoundAfter(const Probe& p, int64_t m0) {
    // The tone starts at its peak of about 0.5, so its first sample already passes the threshold,
    // while the noise of 0.002 stays far below it.
    for (auto m = static_cast<size_t>(std::max<int64_t>(m0, 0)); m < p.recording.size(); ++m)
        if (std::fabs(p.recording[m]) > 0.05) return static_cast<int64_t>(m);
    return -1;
}

// The recorded frame made at wall time t (earliest-arrival estimate, as
// RecordedAt), less 20 ms so that nothing made at t is skipped.
int64_t RecordedFrameAt(const Probe& p, Clock::time_point t) {
    // Becomes the estimated time of recorded frame 0. With t = 3.0 s and zero = 0.5 s, 2.48 s
    // remain after the margin, which is frame 119040.
    double zero = 1e30;
    for (const auto& c : p.chunks) {
        if (std::fabs(SecondsSince(t, c.arrival)) > 2.0) continue;
        zero = std::min(zero, SecondsSince(p.origin, c.arrival) -
                                  static_cast<double>(c.framesAfter) / kRate);
    }
    return static_cast<int64_t>((SecondsSince(p.origin, t) - zero - 0.02) * kRate);
}

// Finds where the untouched content lies in the recording, then judges each rewritten frame at
// that same offset. The offset passed in is the first guess and is replaced by the one found, so
// the next trial starts close; on failure it stays as it was.
void AnalyseTrial(const Probe& p, const Trial& t, int64_t& offset) {
    // The reference window runs from 300 to 200 ms before the seam, clear of the rewrite. At the
    // default depths and gap it also lies after the previous rewrite.
    const int64_t lead = MsToFrames(100);
    const int64_t d =
        FindOffset(p, t.before, t.seam - MsToFrames(300), lead, offset, MsToFrames(900));
    if (d < 0) {
        std::printf("k=%6.1f ms: old content before the seam not found in the recording\n", t.kMs);
        return;
    }
    offset = d;
    const auto& rec = p.recording;
    // The 50 ms after the old write index were written normally in the new tone, so they are
    // expected there even if the entire rewrite came too late.
    const int64_t end = t.writeIndex + MsToFrames(50);
    if (end + d >= static_cast<int64_t>(rec.size())) {
        std::printf("k=%6.1f ms: recording too short\n", t.kMs);
        return;
    }
    auto matches = [&](const Timeline& tl, int64_t n) {
        return std::fabs(rec[static_cast<size_t>(n + d)] - tl.Value(n)) < kMatchTolerance;
    };
    // The new content heard from `heard` on, to the end of the window.
    int64_t heard = end;
    while (heard > t.seam && matches(p.timeline, heard - 1))
        --heard;
    int64_t oldBefore = 0, other = 0, silent = 0;
    for (int64_t n = t.seam; n < heard; ++n) {
        if (matches(t.before, n))
            ++oldBefore;
        else if (std::fabs(rec[static_cast<size_t>(n + d)]) < kMatchTolerance)
            ++silent;
        else
            ++other;
    }
    int64_t shift = 0;
    // Not even two frames at the end fit. INT64_MIN stands for nothing found, because 0 means no
    // shift and negative values are real shifts.
    if (heard >= end - 1) {
        // Not heard where it belongs: look for it elsewhere (a gap or a repeat).
        const int64_t d2 =
            FindOffset(p, p.timeline, t.writeIndex, MsToFrames(20), d, MsToFrames(300));
        shift = d2 < 0 ? INT64_MIN : d2 - d;
    }
    // The jump between old and new content at the point where the change is heard. It is zero when
    // the change is heard from the seam itself, where the phase continues.
    const double step = heard > t.seam && heard < end
                            ? std::fabs(p.timeline.Value(heard) - t.before.Value(heard))
                            : 0.0;
    // Play position estimates at the write: the server's read index moved on
    // by the age of its report, and that minus the sink's latency.
    const double readAtWrite = static_cast<double>(t.serverRead) + t.ageUs * 1e-6 * kRate;
    // For example, a read index of 48000 reported 2 ms ago has moved to 48096; with 20 ms of sink
    // latency, frame 47136 is being heard.
    const double playedAtWrite = readAtWrite - t.sinkUs * 1e-6 * kRate;
    std::printf(
        "k=%6.1f ms | queued(W-R) %6.1f ms sink %5.1f ms transport %5.1f ms age %5.1f ms | "
        "seam-R %7.1f ms | lost %6.1f ms (old %5.1f silent %5.1f other %5.1f) | "
        "heard from W-%6.1f ms = R%+7.1f ms = P%+7.1f ms | step %.3f | shift %s | "
        "get_time jump %+.1f ms, after update %+.1f ms | latency %.1f -> %.1f ms | "
        "queue after %.1f ms\n",
        t.kMs, FramesToMs(static_cast<double>(t.writeIndex) - readAtWrite), t.sinkUs / 1000.0,
        t.transportUs / 1000.0, t.ageUs / 1000.0,
        FramesToMs(static_cast<double>(t.seam) - readAtWrite),
        FramesToMs(static_cast<double>(heard - t.seam)), FramesToMs(static_cast<double>(oldBefore)),
        FramesToMs(static_cast<double>(silent)), FramesToMs(static_cast<double>(other)),
        FramesToMs(static_cast<double>(t.writeIndex - heard)),
        FramesToMs(static_cast<double>(heard) - readAtWrite),
        FramesToMs(static_cast<double>(heard) - playedAtWrite), step,
        shift == 0           ? "none"
        : shift == INT64_MIN ? "new content not found"
                             : std::to_string(FramesToMs(static_cast<double>(shift))).c_str(),
        (t.timeAfterUs - t.timeBeforeUs - t.wallBetweenUs) / 1000.0,
        (t.timeUpdatedUs - t.timeBeforeUs) / 1000.0, t.latencyBeforeUs / 1000.0,
        t.latencyUpdatedUs / 1000.0,
        FramesToMs(static_cast<double>(t.serverWriteAfter - t.serverReadAfter)));
}

// Walks the whole recording in 20 ms windows and reports every place where
// the stream's frames stop following each other (a gap or a repeat), with the
// distance to the nearest rewrite.
void CheckContinuity(const Probe& p, const std::vector<Trial>& trials, int64_t offset,
                     int64_t last) {
    const int64_t window = MsToFrames(20);
    int64_t d = offset, jumps = 0, unmatched = 0;
    // Leaves out the first 50 ms; the caller's limit does the same for content at the end that may
    // not have been recorded.
    for (int64_t n = MsToFrames(50); n + window < last; n += window) {
        bool nearRewrite = false;
        // Windows touching a rewrite, widened by 20 ms on both sides, are skipped: there the
        // recording may rightly hold old content, which the final timeline no longer knows.
        for (const auto& t : trials)
            nearRewrite =
                nearRewrite || (n + window > t.seam - window && n < t.writeIndex + window);
        if (nearRewrite) continue;
        // Checks the current offset alone first, which settles the usual case without the wide
        // search.
        if (FindOffset(p, p.timeline, n, window, d, 0) == d) continue;
        const int64_t found = FindOffset(p, p.timeline, n, window, d, MsToFrames(300));
        if (found < 0) {
            ++unmatched;
            continue;
        }
        double nearest = 1e9;
        for (const auto& t : trials)
            nearest =
                std::min(nearest, std::fabs(FramesToMs(static_cast<double>(n - t.writeIndex))));
        std::printf("continuity: stream frame %lld (%.3f s) heard %+.2f ms later than before; "
                    "nearest rewrite %.0f ms away\n",
                    static_cast<long long>(n), static_cast<double>(n) / kRate,
                    FramesToMs(static_cast<double>(found - d)), nearest);
        // Adopts the new offset, so a lasting shift is reported once and not again for each later
        // window.
        d = found;
        ++jumps;
    }
    std::printf("continuity: %lld jumps, %lld windows matching nowhere (outside rewrites)\n",
                static_cast<long long>(jumps), static_cast<long long>(unmatched));
}

// Writes bare samples with no header: mono float32 at 48000 Hz, in the machine's byte order.
void DumpRecording(const Probe& p) {
    if (p.opt.dump.empty()) return;
    if (FILE* f = std::fopen(p.opt.dump.c_str(), "wb")) {
        std::fwrite(p.recording.data(), sizeof(float), p.recording.size(), f);
        std::fclose(f);
    }
}

// Returns microseconds, or -1 when the library has no time to give, for instance before any timing
// report.
double TimeUs(pa_stream* s) {
    pa_usec_t t = 0;
    return pa_stream_get_time(s, &t) < 0 ? -1.0 : static_cast<double>(t);
}

double LatencyUs(pa_stream* s) {
    pa_usec_t t = 0;
    int negative = 0;
    if (pa_stream_get_latency(s, &t, &negative) < 0) return -1.0;
    return negative ? -static_cast<double>(t) : static_cast<double>(t);
}

// Collects all trials while the stream plays and analyses them only after the loop has stopped, so
// that the heavy searching does not delay the callbacks.
void RunRewrite(Probe& p) {
    StartRecording(p);
    pa_threaded_mainloop_lock(p.loop);
    p.play = NewPlayback(p, PA_STREAM_NOFLAGS);
    WaitStreamReady(p, p.play);
    PrintAttr(p.play, "playback");
    PrintAttr(p.record, "record");
    pa_threaded_mainloop_unlock(p.loop);
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));

    std::vector<Trial> trials;
    int index = 0;
    for (double k : p.opt.ks) {
        // Vary the moment within the request cycle from one trial to the next.
        std::this_thread::sleep_for(
            std::chrono::microseconds(static_cast<int64_t>((p.opt.gapMs + 7.3 * index) * 1000)));
        ++index;
        pa_threaded_mainloop_lock(p.loop);
        UpdateTiming(p);
        Trial t;
        t.kMs = k;
        // The structure belongs to the stream and changes with each update, so its values are
        // copied into the trial and it is fetched again after the write.
        const pa_timing_info* ti = pa_stream_get_timing_info(p.play);
        t.serverWrite = ti->write_index / static_cast<int64_t>(sizeof(float));
        t.serverRead = ti->read_index / static_cast<int64_t>(sizeof(float));
        t.sinkUs = static_cast<double>(ti->sink_usec);
        t.transportUs = static_cast<double>(ti->transport_usec);
        t.playing = ti->playing;
        timeval now{};
        pa_gettimeofday(&now);
        // The report carries a wall-clock timestamp, so its age has to be taken with the same
        // clock and not with the steady one.
        t.ageUs = static_cast<double>(pa_timeval_diff(&now, &ti->timestamp));
        // Read after the timing update, during which the write callback may have run. From here to
        // the rewrite the lock is not released, so the write index cannot move.
        t.writeIndex = p.written;
        t.seam = p.written - MsToFrames(k);
        // Copied before the switch; afterwards the old content of the rewritten frames could no
        // longer be computed.
        t.before = p.timeline;
        t.timeBeforeUs = TimeUs(p.play);
        t.latencyBeforeUs = LatencyUs(p.play);
        const auto before = Clock::now();
        p.timeline.SwitchAt(t.seam);
        const int64_t frames = t.writeIndex - t.seam;
        std::vector<float> buf(static_cast<size_t>(frames));
        p.timeline.Fill(t.seam, buf.data(), buf.size());
        const auto bytes = static_cast<int64_t>(buf.size() * sizeof(float));
        // Seeks back by the buffer's length and writes just as much, so the write index ends where
        // it was and the next request continues the new tone. For k = 10 that is 480 frames, 1920
        // bytes back.
        if (pa_stream_write(p.play, buf.data(), static_cast<size_t>(bytes), nullptr, -bytes,
                            PA_SEEK_RELATIVE) < 0)
            Fail("rewrite", p);
        t.timeAfterUs = TimeUs(p.play);
        t.wallBetweenUs = std::chrono::duration<double, std::micro>(Clock::now() - before).count();
        UpdateTiming(p);
        ti = pa_stream_get_timing_info(p.play);
        // The time elapsed since the first reading is taken off, so what remains is the jump
        // caused by the rewrite and the fresh report.
        t.timeUpdatedUs = TimeUs(p.play) -
                          std::chrono::duration<double, std::micro>(Clock::now() - before).count();
        t.latencyUpdatedUs = LatencyUs(p.play);
        t.serverReadAfter = ti->read_index / static_cast<int64_t>(sizeof(float));
        t.serverWriteAfter = ti->write_index / static_cast<int64_t>(sizeof(float));
        trials.push_back(t);
        pa_threaded_mainloop_unlock(p.loop);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    pa_threaded_mainloop_lock(p.loop);
    pa_stream_disconnect(p.play);
    pa_stream_disconnect(p.record);
    std::printf("write callbacks %d, underflows %lld, record holes %lld frames, recorded %.1f s\n",
                p.writeCallbacks, static_cast<long long>(p.underflows),
                static_cast<long long>(p.recordHoles),
                static_cast<double>(p.recording.size()) / kRate);
    pa_threaded_mainloop_unlock(p.loop);
    // Stopping joins the loop thread, so the lock must be free here; afterwards the shared fields
    // can be read without it.
    pa_threaded_mainloop_stop(p.loop);

    // Stream frame 0 is the first loud sample after the recording starts.
    int64_t offset = FirstSoundAfter(p, 0);
    std::printf("stream starts at recorded frame %lld\n", static_cast<long long>(offset));
    std::printf("columns: W write index, R server read index at the write, P = R - sink "
                "latency; lost = rewritten frames not heard\n");
    // Kept because the trials move offset along, while the continuity check has to begin at the
    // start of the stream.
    const int64_t start = offset;
    for (const auto& t : trials)
        AnalyseTrial(p, t, offset);
    CheckContinuity(p, trials, start, p.written - MsToFrames(200));
    DumpRecording(p);
}

// Cork / uncork against a fresh stream: both measured from the call to the
// first loud sample in the recording.
void RunCork(Probe& p) {
    StartRecording(p);
    struct Event {
        Clock::time_point call;
        const char* label;
        int64_t markerStart;
    };
    std::vector<Event> events;
    for (int i = 0; i < 3; ++i) {
        pa_threaded_mainloop_lock(p.loop);
        // A new stream counts from frame 0, so content and counter are reset before it is created
        // and can ask for data.
        p.timeline = Timeline();
        p.timeline.RestartAt(0, kFreqB);
        p.written = 0;
        p.silenceAfterMarker = true;
        p.markerEnd = MsToFrames(300);
        // Taken before the stream is created, so the delay includes connecting it and filling its
        // first buffer.
        const auto call = Clock::now();
        p.play = NewPlayback(p, PA_STREAM_NOFLAGS);
        WaitStreamReady(p, p.play);
        if (i == 0) PrintAttr(p.play, "playback");
        events.push_back({call, "fresh stream", 0});
        pa_threaded_mainloop_unlock(p.loop);
        std::this_thread::sleep_for(std::chrono::milliseconds(800));
        pa_threaded_mainloop_lock(p.loop);
        pa_stream_disconnect(p.play);
        pa_stream_unref(p.play);
        pa_threaded_mainloop_unlock(p.loop);
        // A pause in which the previous tone dies away, so that it is not taken for the next one.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    pa_threaded_mainloop_lock(p.loop);
    p.timeline = Timeline();
    p.written = 0;
    p.silenceAfterMarker = false;
    p.play = NewPlayback(p, PA_STREAM_NOFLAGS);
    WaitStreamReady(p, p.play);
    pa_threaded_mainloop_unlock(p.loop);
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    for (int i = 0; i < 6; ++i) {
        // The first three rounds flush the queue, the last three write over it from the read
        // index.
        const bool onRead = i >= 3;
        pa_threaded_mainloop_lock(p.loop);
        WaitOp(p, pa_stream_cork(p.play, 1, OnSuccess, &p));
        pa_threaded_mainloop_unlock(p.loop);
        // Gives audio already handed to the sink time to play out before the new tone is prepared.
        std::this_thread::sleep_for(std::chrono::milliseconds(1200));
        pa_threaded_mainloop_lock(p.loop);
        // The tone played before the cork is replaced by a new one: either the
        // queue is flushed and the tone written after it, or the tone is
        // written over the queue from the read index on.
        const int64_t markerStart = p.written;
        // Set before the flush, because the write callback may run while the flush is waited for
        // and must then already send the new tone.
        p.timeline.RestartAt(markerStart, kFreqB);
        p.silenceAfterMarker = true;
        p.markerEnd = markerStart + MsToFrames(300);
        if (onRead) {
            const pa_buffer_attr* a = pa_stream_get_buffer_attr(p.play);
            std::vector<float> buf(a->tlength / sizeof(float));
            p.timeline.Fill(markerStart, buf.data(), buf.size());
            // Offset 0 from the read index puts the tone where playback will resume, over whatever
            // is still queued. From here on written numbers the content, not the server's write
            // index.
            if (pa_stream_write(p.play, buf.data(), buf.size() * sizeof(float), nullptr, 0,
                                PA_SEEK_RELATIVE_ON_READ) < 0)
                Fail("write on read", p);
            p.written += static_cast<int64_t>(buf.size());
        } else {
            WaitOp(p, pa_stream_flush(p.play, OnSuccess, &p));
            const size_t writable = pa_stream_writable_size(p.play);
            if (writable > 0) WriteContent(p, p.play, writable);
        }
        pa_threaded_mainloop_unlock(p.loop);
        // Lets the new data reach the server, so that the uncork alone is measured.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        pa_threaded_mainloop_lock(p.loop);
        const auto call = Clock::now();
        // No callback is given, so this cannot set opDone and upset the wait in the next round.
        pa_operation_unref(pa_stream_cork(p.play, 0, nullptr, nullptr));
        events.push_back(
            {call, onRead ? "uncork, tone written on read" : "uncork after flush", markerStart});
        pa_threaded_mainloop_unlock(p.loop);
        std::this_thread::sleep_for(std::chrono::milliseconds(800));
        // The old tone again until the next cork.
        pa_threaded_mainloop_lock(p.loop);
        p.silenceAfterMarker = false;
        p.timeline.RestartAt(p.written, kFreqA);
        pa_threaded_mainloop_unlock(p.loop);
        std::this_thread::sleep_for(std::chrono::milliseconds(800));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    pa_threaded_mainloop_lock(p.loop);
    pa_stream_disconnect(p.play);
    pa_stream_disconnect(p.record);
    pa_threaded_mainloop_unlock(p.loop);
    pa_threaded_mainloop_stop(p.loop);
    for (const auto& e : events) {
        // Where the new tone is first heard: the recorded frame and the tone's
        // frame that match, searched from 300 ms before the call on.
        Timeline tone;
        // Only fresh streams start at frame 0, and their timeline was replaced since. The later
        // markers are all still in the shared timeline, since each restart came at a higher frame.
        if (e.markerStart == 0) tone.RestartAt(0, kFreqB);
        const Timeline& expected = e.markerStart == 0 ? tone : p.timeline;
        // Allows the tone to be picked up as late as 150 ms into its course; the 100 extra samples
        // let the last position be compared in full.
        std::vector<float> values(static_cast<size_t>(MsToFrames(150) + 100));
        expected.Fill(e.markerStart, values.data(), values.size());
        const int64_t from = std::max<int64_t>(RecordedFrameAt(p, e.call) - MsToFrames(300), 0);
        // The 100 frames held back at the end keep the comparison inside the recording.
        const int64_t to = std::min<int64_t>(from + MsToFrames(1000),
                                             static_cast<int64_t>(p.recording.size()) - 100);
        int64_t m = -1, first = -1;
        // Goes through the recording in order, so the first hit is the earliest sound of the tone.
        // Then j tells how much of the tone's start was missed: 0 means it was heard from its
        // first frame.
        for (int64_t r = from; r < to && m < 0; ++r) {
            for (size_t j = 0; j + 100 <= values.size() && m < 0; ++j) {
                bool ok = true;
                // A single sample may fit by chance; a run of 100, about 2 ms, has to fit
                // throughout.
                for (size_t i = 0; i < 100 && ok; ++i)
                    ok = std::fabs(p.recording[static_cast<size_t>(r) + i] - values[j + i]) <
                         kMatchTolerance;
                if (ok) {
                    m = r;
                    first = static_cast<int64_t>(j);
                }
            }
        }
        if (m < 0) {
            std::printf("%-30s new tone not found\n", e.label);
            continue;
        }
        // What sounded between the call and the new tone.
        const int64_t callFrame = RecordedFrameAt(p, e.call) + MsToFrames(20);
        // Becomes the rms of that stretch: about 0.354 if the 0.5 tone sounded all through it,
        // near 0 if it was silent. When the tone is found before the estimated call, the loop does
        // not run.
        double energy = 0;
        for (int64_t i = std::min(callFrame, m); i < m; ++i)
            energy += static_cast<double>(p.recording[static_cast<size_t>(i)]) *
                      p.recording[static_cast<size_t>(i)];
        const int64_t before = std::max<int64_t>(m - callFrame, 0);
        std::printf("%-30s call -> new tone recorded %6.1f ms (recording clock), from its frame "
                    "%lld; between call and tone %.1f ms of rms %.3f\n",
                    e.label, (RecordedAt(p, m) - SecondsSince(p.origin, e.call)) * 1000.0,
                    static_cast<long long>(first), FramesToMs(static_cast<double>(before)),
                    before > 0 ? std::sqrt(energy / static_cast<double>(before)) : 0.0);
    }
    DumpRecording(p);
}

struct Switches {
    long long voluntary = 0, involuntary = 0;
};

// Adds up the counters of all threads the process has at this moment. They only count upwards, so
// callers take the difference of two readings.
Switches ReadSwitches() {
    Switches s;
    DIR* dir = opendir("/proc/self/task");
    if (!dir) return s;
    while (dirent* e = readdir(dir)) {
        if (e->d_name[0] == '.') continue;
        const std::string path = std::string("/proc/self/task/") + e->d_name + "/status";
        FILE* f = std::fopen(path.c_str(), "r");
        // A thread may have ended since the directory was read, so a missing file is passed over.
        if (!f) continue;
        char line[256];
        while (std::fgets(line, sizeof line, f)) {
            long long v = 0;
            // The pattern must fit from the start of the line, so the nonvoluntary line is not
            // counted here too.
            if (std::sscanf(line, "voluntary_ctxt_switches: %lld", &v) == 1) s.voluntary += v;
            if (std::sscanf(line, "nonvoluntary_ctxt_switches: %lld", &v) == 1) s.involuntary += v;
        }
        std::fclose(f);
    }
    closedir(dir);
    return s;
}

// Starts no recording, since its fragments would wake the client as well and add to the figures.
void RunWake(Probe& p) {
    pa_threaded_mainloop_lock(p.loop);
    p.play = NewPlayback(p, PA_STREAM_NOFLAGS);
    WaitStreamReady(p, p.play);
    PrintAttr(p.play, "playback");
    pa_threaded_mainloop_unlock(p.loop);
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    pa_threaded_mainloop_lock(p.loop);
    const int callbacksBefore = p.writeCallbacks;
    pa_threaded_mainloop_unlock(p.loop);
    // Read after the lock is released and right before the sleep, to keep this function's own work
    // out of the interval.
    const Switches a = ReadSwitches();
    std::this_thread::sleep_for(std::chrono::duration<double>(p.opt.seconds));
    const Switches b = ReadSwitches();
    pa_threaded_mainloop_lock(p.loop);
    const int callbacks = p.writeCallbacks - callbacksBefore;
    // Corked: what the client costs while the stream is idle.
    WaitOp(p, pa_stream_cork(p.play, 1, OnSuccess, &p));
    pa_threaded_mainloop_unlock(p.loop);
    // Lets the activity caused by corking settle before the idle interval begins.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const Switches c = ReadSwitches();
    std::this_thread::sleep_for(std::chrono::duration<double>(p.opt.seconds));
    const Switches d = ReadSwitches();
    std::printf("playing: %.1f voluntary + %.1f involuntary switches/s (all threads; the "
                "sleeping main thread adds none), %.1f write callbacks/s, underflows %lld\n",
                static_cast<double>(b.voluntary - a.voluntary) / p.opt.seconds,
                static_cast<double>(b.involuntary - a.involuntary) / p.opt.seconds,
                callbacks / p.opt.seconds, static_cast<long long>(p.underflows));
    std::printf("corked:  %.1f voluntary + %.1f involuntary switches/s\n",
                static_cast<double>(d.voluntary - c.voluntary) / p.opt.seconds,
                static_cast<double>(d.involuntary - c.involuntary) / p.opt.seconds);
    pa_threaded_mainloop_lock(p.loop);
    pa_stream_disconnect(p.play);
    pa_threaded_mainloop_unlock(p.loop);
    pa_threaded_mainloop_stop(p.loop);
}

Options Parse(int argc, char** argv) {
    Options o;
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s rewrite|cork|wake [options]\n", argv[0]);
        std::exit(2);
    }
    o.mode = argv[1];
    // Options come as pairs of name and value, hence the step of two. Usage errors exit with
    // status 2, failures at run time with 1.
    for (int i = 2; i + 1 < argc; i += 2) {
        const std::string key = argv[i];
        const char* v = argv[i + 1];
        if (key == "--tlength-ms")
            o.tlengthMs = std::atof(v);
        else if (key == "--minreq-ms")
            o.minreqMs = std::atof(v);
        else if (key == "--adjust")
            o.adjust = std::atoi(v) != 0;
        else if (key == "--gap-ms")
            o.gapMs = std::atof(v);
        else if (key == "--seconds")
            o.seconds = std::atof(v);
        else if (key == "--rec-frag-ms")
            o.recFragMs = std::atof(v);
        else if (key == "--dump")
            o.dump = v;
        else if (key == "--ks") {
            // A given list replaces the default depths instead of adding to them.
            o.ks.clear();
            for (const char* s = v; *s;) {
                char* end = nullptr;
                o.ks.push_back(std::strtod(s, &end));
                s = *end == ',' ? end + 1 : end;
            }
        } else {
            std::fprintf(stderr, "unknown option %s\n", key.c_str());
            std::exit(2);
        }
    }
    return o;
}

} // namespace

int main(int argc, char** argv) {
    static Probe p;
    p.opt = Parse(argc, argv);
    std::printf("asked: tlength %.1f ms, minreq %.1f ms, prebuf 0, %s\n", p.opt.tlengthMs,
                p.opt.minreqMs, p.opt.adjust ? "ADJUST_LATENCY" : "no ADJUST_LATENCY");
    Connect(p);
    if (p.opt.mode == "rewrite")
        RunRewrite(p);
    else if (p.opt.mode == "cork")
        RunCork(p);
    else if (p.opt.mode == "wake")
        RunWake(p);
    else
        Fail("unknown mode", p);
    // _Exit does not flush stdio, so without this the results could be lost when the output goes
    // to a pipe or a file.
    std::fflush(stdout);
    // Leaves without running static destructors, so the Probe and the library objects it still
    // holds are left to the system to reclaim.
    std::_Exit(0);
}
