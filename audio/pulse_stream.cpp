// SPDX-License-Identifier: GPL-3.0-or-later
#include "audio/pulse_stream.h"

#include "audio/audio_log.h"
#include "audio/report_moment.h"
#include "audio/steady_now.h"

#include <pulse/pulseaudio.h>

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>

namespace ondrava {

namespace {

using Clock = std::chrono::steady_clock;

// PulseAudio runs its device threads at 5 by default.
constexpr int kRealtimePriority = 4;

// PipeWire's usual quantum, a guess until its reads have been seen.
constexpr size_t kPipeWireBlockGuess = 1024;

// The block the last stream learned: the next one, on the same server most
// likely, starts from it instead of a guess.
std::atomic<size_t> learnedBlock{0};

void Say(const std::string& message) {
    if (audio_log::Enabled()) audio_log::Say(message);
}

pa_usec_t ToUsec(std::chrono::microseconds us) {
    return static_cast<pa_usec_t>(std::max<int64_t>(0, us.count()));
}

} // namespace

std::unique_ptr<PulseStream> PulseStream::Open(std::shared_ptr<ToneSynth> synth,
                                               const Settings& settings,
                                               const std::function<void()>& answered) {
    std::unique_ptr<PulseStream> stream(new PulseStream(std::move(synth), settings));
    if (!stream->Connect(answered)) return nullptr;
    return stream;
}

PulseStream::PulseStream(std::shared_ptr<ToneSynth> synth, const Settings& settings)
    : synth_(std::move(synth)), settings_(settings) {}

PulseStream::~PulseStream() {
    if (!loop_) return;
    pa_threaded_mainloop_lock(loop_);
    if (wake_) pa_threaded_mainloop_get_api(loop_)->time_free(wake_);
    if (stream_) {
        pa_stream_set_write_callback(stream_, nullptr, nullptr);
        pa_stream_set_state_callback(stream_, nullptr, nullptr);
        pa_stream_set_underflow_callback(stream_, nullptr, nullptr);
        pa_stream_disconnect(stream_);
        pa_stream_unref(stream_);
    }
    if (context_) {
        pa_context_set_state_callback(context_, nullptr, nullptr);
        pa_context_disconnect(context_);
        pa_context_unref(context_);
    }
    pa_threaded_mainloop_unlock(loop_);
    pa_threaded_mainloop_stop(loop_);
    pa_threaded_mainloop_free(loop_);
}

bool PulseStream::Connect(const std::function<void()>& answered) {
    opening_ = Clock::now();
    loop_ = pa_threaded_mainloop_new();
    if (!loop_) return false;
    context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), "Ondrava");
    if (!context_) return false;
    pa_context_set_state_callback(context_, &PulseStream::OnContextState, this);
    // Never start a server of our own: without one the program stays silent.
    if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) return false;
    if (pa_threaded_mainloop_start(loop_) < 0) return false;
    pa_threaded_mainloop_lock(loop_); // everything on the loop from here on goes under its lock
    pa_mainloop_api_once(pa_threaded_mainloop_get_api(loop_), &PulseStream::RaisePriority, nullptr);
    bool ok = WaitUntilReady(false);
    if (ok && answered) {
        pa_threaded_mainloop_unlock(loop_); // the caller takes locks of its own
        answered();
        pa_threaded_mainloop_lock(loop_);
    }
    // Which server it is decides how the stream is set up (its prebuffer).
    if (ok) {
        if (pa_operation* op =
                pa_context_get_server_info(context_, &PulseStream::OnServerInfo, this)) {
            WaitOnLoop([op]() -> std::optional<bool> {
                if (pa_operation_get_state(op) == PA_OPERATION_RUNNING) return std::nullopt;
                return true;
            });
            pa_operation_unref(op);
        }
    }
    ok = ok && ConnectStream();
    pa_threaded_mainloop_unlock(loop_);
    return ok;
}

bool PulseStream::ConnectStream() {
    const pa_sample_spec format{PA_SAMPLE_FLOAT32NE, settings_.sampleRate, 1};
    // The server converts exactly to the device's rate, so the pitch stays exact.
    synth_->SetSampleRate(settings_.sampleRate);
    stream_ = pa_stream_new(context_, "Ondrava", &format, nullptr);
    if (!stream_) return false;

    pa_buffer_attr attr;
    attr.maxlength = static_cast<uint32_t>(-1);
    const auto framesOf = [&format](std::chrono::microseconds length) {
        return pa_usec_to_bytes(ToUsec(length), &format) / sizeof(float);
    };
    const size_t requestFrames =
        framesOf(onPipeWire_ ? settings_.pipeWireRequest : settings_.requestLength);
    // With an adjusted latency the server gives the device half of what the
    // buffer leaves past two requests, and keeps the rest as the buffer.
    const size_t bufferFrames = onPipeWire_ ? 2 * (requestFrames + settings_.pipeWireBlock)
                                            : framesOf(settings_.bufferLength);
    attr.tlength = static_cast<uint32_t>(bufferFrames * sizeof(float));
    // On PipeWire no prebuffering: pipewire-pulse plays a block it cannot fill
    // whole as silence and, with a prebuffer, holds the part it has back and
    // plays it later, behind the clock. Without one it plays what it has and
    // reads on at the clock's pace, so a burst after a silence is written
    // where it reads next. PulseAudio plays whatever it has, and its count of
    // what it may be sent goes wrong when it reads on through a silence:
    // there the stream stops when it runs dry and starts again at the burst.
    prebuffer_ = !onPipeWire_;
    attr.prebuf = prebuffer_ ? static_cast<uint32_t>(LeadWriter::kMinBlock * sizeof(float)) : 0;
    attr.minreq = static_cast<uint32_t>(requestFrames * sizeof(float));
    attr.fragsize = static_cast<uint32_t>(-1);
    lastWrite_ = SteadyNow();
    pa_stream_set_state_callback(stream_, &PulseStream::OnStreamState, this);
    pa_stream_set_write_callback(stream_, &PulseStream::OnWrite, this);
    pa_stream_set_underflow_callback(stream_, &PulseStream::OnUnderflow, this);
    // The buffer length is the whole latency, the device's share included.
    const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY);
    if (pa_stream_connect_playback(stream_, nullptr, &attr, flags, nullptr, nullptr) < 0)
        return false;
    if (!WaitUntilReady(true)) return false;

    // What the server keeps queued for itself, and endless tones with it:
    // PulseAudio asks for more when its buffer is down by a request; on
    // PipeWire the whole buffer, which holds a quantum or two.
    const pa_buffer_attr* granted = pa_stream_get_buffer_attr(stream_);
    const pa_buffer_attr& kept = granted ? *granted : attr;
    const size_t queueFrames =
        (kept.tlength - (onPipeWire_ ? 0 : std::min(kept.minreq, kept.tlength))) / sizeof(float);
    LeadWriter::Timing timing;
    timing.sampleRate = settings_.sampleRate;
    timing.margin = settings_.margin;
    timing.followerLateness = settings_.followerLateness;
    timing.writeAhead = settings_.writeAhead;
    timing.clockLead = settings_.clockLead;
    timing.readsOnWhenDry = !prebuffer_;
    timing.readsInQuanta = onPipeWire_;
    timing.initialBlock = learnedBlock.load();
    if (timing.initialBlock == 0)
        timing.initialBlock = onPipeWire_ ? kPipeWireBlockGuess : LeadWriter::kMinBlock;
    writer_.emplace(*synth_, queueFrames, timing);
    reportedBlock_ = writer_->BlockFrames();
    if (audio_log::Enabled()) {
        const auto took =
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - opening_);
        Say(std::string("stream opened on ") + (onPipeWire_ ? "PipeWire" : "PulseAudio") + " in " +
            std::to_string(took.count()) + " ms: buffer " +
            std::to_string(kept.tlength / sizeof(float)) + " frames, queue " +
            std::to_string(queueFrames) + " frames, server block taken as " +
            std::to_string(reportedBlock_) + " frames until its reads are seen");
    }
    writer_->ToneAskedAt(opening_);
    wake_ = pa_context_rttime_new(context_, PA_USEC_INVALID, &PulseStream::OnWake, this);
    // A server that reads on through a silence (PipeWire) may read in blocks
    // far larger than the guess; opened ahead, the stream learns them first.
    if (!prebuffer_ && synth_->IsIdle()) writer_->Prime(Clock::now(), *this);
    Fill(); // the server's first request may have come and gone meanwhile
    return true;
}

bool PulseStream::WaitUntilReady(bool forStream) {
    return WaitOnLoop([this, forStream]() -> std::optional<bool> {
        if (forStream) {
            const pa_stream_state_t state = pa_stream_get_state(stream_);
            if (state == PA_STREAM_READY || !PA_STREAM_IS_GOOD(state))
                return state == PA_STREAM_READY;
        } else {
            const pa_context_state_t state = pa_context_get_state(context_);
            if (state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state))
                return state == PA_CONTEXT_READY;
        }
        return std::nullopt;
    });
}

bool PulseStream::WaitOnLoop(const std::function<std::optional<bool>()>& settled) {
    // The wait is bounded: a server that accepts the connection and then says
    // nothing must not hang the tone that asked for the stream.
    struct Alarm {
        bool rang = false;
        pa_threaded_mainloop* loop;
    } alarm{false, loop_};
    const auto ring = [](pa_mainloop_api*, pa_time_event*, const struct timeval*, void* data) {
        auto* a = static_cast<Alarm*>(data);
        a->rang = true;
        pa_threaded_mainloop_signal(a->loop, 0);
    };
    pa_time_event* timer = pa_context_rttime_new(
        context_, pa_rtclock_now() + ToUsec(settings_.connectTimeout), ring, &alarm);
    std::optional<bool> result;
    while (!alarm.rang && !(result = settled()))
        pa_threaded_mainloop_wait(loop_);
    if (timer) pa_threaded_mainloop_get_api(loop_)->time_free(timer);
    return result.value_or(false);
}

void PulseStream::Kick(ToneTiming timing) {
    pa_threaded_mainloop_lock(loop_);
    if (WritableFrames()) {
        // The speaker's gate kicks the stream before it queues its tone.
        if (timing == ToneTiming::kByLength)
            writer_->SetClockTimed(false);
        else
            writer_->StartClockTimed(Clock::now(), *this, timing == ToneTiming::kClockJoining);
    }
    // A tone that is to join the one sounding is not queued yet: a fill now
    // would only render the one sounding further, perhaps past the end the
    // new one is to join. The wake-up the sounding tone set writes it.
    if (timing != ToneTiming::kClockJoining || !writer_ || !writer_->Sounding()) Fill();
    pa_threaded_mainloop_unlock(loop_);
}

void PulseStream::Detach() {
    pa_threaded_mainloop_lock(loop_);
    detached_ = true;
    pa_threaded_mainloop_unlock(loop_);
}

bool PulseStream::Broken() const {
    if (failed_.load()) return true;
    // A server that stopped asking for samples while a tone waits is stuck.
    const auto stall = std::chrono::duration_cast<Clock::duration>(settings_.stallLimit).count();
    return SteadyNow() - lastWrite_.load() > stall && !synth_->IsIdle();
}

std::optional<size_t> PulseStream::WritableFrames() const {
    if (detached_ || !writer_ || !stream_ || pa_stream_get_state(stream_) != PA_STREAM_READY)
        return std::nullopt;
    const size_t writable = pa_stream_writable_size(stream_);
    if (writable == static_cast<size_t>(-1)) return std::nullopt;
    return writable / sizeof(float);
}

void PulseStream::Fill() {
    const auto frames = WritableFrames();
    if (!frames) return;
    lastWrite_ = SteadyNow(); // asked and answered, even with nothing to write
    const auto wakeAt = writer_->Fill(*frames, Clock::now(), *this);
    // Asked after the writes, so that the report counts them.
    if (asked_.empty() && writer_->WantsReport(Clock::now())) AskForReport();
    if (wakeAt && wake_) {
        const auto delay =
            std::chrono::duration_cast<std::chrono::microseconds>(*wakeAt - Clock::now());
        pa_context_rttime_restart(context_, wake_, pa_rtclock_now() + ToUsec(delay));
    }
}

bool PulseStream::Write(const float* samples, size_t count, bool atReadPosition) {
    if (count == 0) return true;
    const pa_seek_mode_t seek =
        atReadPosition && !prebuffer_ ? PA_SEEK_RELATIVE_ON_READ : PA_SEEK_RELATIVE;
    if (pa_stream_write(stream_, samples, count * sizeof(float), nullptr, 0, seek) < 0) {
        failed_ = true;
        return false;
    }
    return true;
}

// Where the server reads: every report tells the writer the pace and the
// block of the server's reads.
void PulseStream::AskForReport() {
    if (pa_operation* op = pa_stream_update_timing_info(stream_, &PulseStream::OnTiming, this)) {
        pa_operation_unref(op);
        asked_.push_back(Clock::now());
    }
}

// A report tells what the server had read when it answered.
void PulseStream::TakeReport() {
    if (asked_.empty()) return;
    const auto asked = asked_.front();
    const auto arrived = Clock::now();
    const auto systemAtArrival = std::chrono::system_clock::now();
    asked_.pop_front();
    if (detached_ || !writer_) return;
    const pa_timing_info* timing = pa_stream_get_timing_info(stream_);
    // After a write placed at the read position, the write index is known
    // again only from a report asked for after it.
    if (!timing || timing->read_index_corrupt || timing->write_index_corrupt ||
        timing->read_index < 0 || timing->write_index < 0)
        return;
    std::optional<std::chrono::system_clock::time_point> serverTime;
    if (timing->synchronized_clocks) {
        serverTime = std::chrono::system_clock::time_point(
            std::chrono::duration_cast<std::chrono::system_clock::duration>(
                std::chrono::seconds(timing->timestamp.tv_sec) +
                std::chrono::microseconds(timing->timestamp.tv_usec)));
    }
    writer_->ServerReport(static_cast<uint64_t>(timing->read_index) / sizeof(float),
                          static_cast<uint64_t>(timing->write_index) / sizeof(float),
                          ReportMoment(asked, arrived, serverTime, systemAtArrival));
    const size_t block = writer_->BlockFrames();
    learnedBlock = block;
    if (block != reportedBlock_ && audio_log::Enabled()) {
        Say("server reads in blocks of " + std::to_string(block) + " frames (" +
            std::to_string(block * 1000 / settings_.sampleRate) + " ms); lead-in now " +
            std::to_string(writer_->LeadInFrames()) + " frames");
    }
    reportedBlock_ = block;
}

// The loop's thread renders and writes every sample; a few milliseconds late
// and the server runs dry. Where the system lets us (a real-time limit, or
// root), it runs at a real-time priority below the server's own; elsewhere
// it stays as it is.
void PulseStream::RaisePriority(pa_mainloop_api*, void*) {
    sched_param param{};
    param.sched_priority = std::min(kRealtimePriority, sched_get_priority_max(SCHED_RR));
    pthread_setschedparam(pthread_self(), SCHED_RR | SCHED_RESET_ON_FORK, &param);
}

void PulseStream::OnContextState(pa_context* context, void* self) {
    auto* stream = static_cast<PulseStream*>(self);
    if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(context))) stream->failed_ = true;
    pa_threaded_mainloop_signal(stream->loop_, 0);
}

void PulseStream::OnServerInfo(pa_context*, const pa_server_info* info, void* self) {
    auto* stream = static_cast<PulseStream*>(self);
    if (info && info->server_name && std::strstr(info->server_name, "PipeWire"))
        stream->onPipeWire_ = true;
    pa_threaded_mainloop_signal(stream->loop_, 0);
}

void PulseStream::OnStreamState(pa_stream* s, void* self) {
    auto* stream = static_cast<PulseStream*>(self);
    if (!PA_STREAM_IS_GOOD(pa_stream_get_state(s))) stream->failed_ = true;
    pa_threaded_mainloop_signal(stream->loop_, 0);
}

void PulseStream::OnWrite(pa_stream*, size_t, void* self) {
    static_cast<PulseStream*>(self)->Fill();
}

void PulseStream::OnTiming(pa_stream*, int success, void* self) {
    auto* stream = static_cast<PulseStream*>(self);
    if (success)
        stream->TakeReport();
    else if (!stream->asked_.empty())
        stream->asked_.pop_front();
}

// Only worth a word while a tone sounds: a stream runs dry by design after
// the last tone's fade.
void PulseStream::OnUnderflow(pa_stream*, void* self) {
    auto* stream = static_cast<PulseStream*>(self);
    // With a prebuffer the server stops until it is written to again.
    if (stream->writer_ && stream->prebuffer_) stream->writer_->ServerStopped();
    if (stream->writer_ && stream->writer_->Sounding() && !stream->synth_->IsIdle())
        audio_log::SayAt("underrun: the server ran short while a tone sounded", Clock::now());
}

void PulseStream::OnWake(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* self) {
    static_cast<PulseStream*>(self)->Fill();
}

} // namespace ondrava
