#include "audio/pulse_stream.h"

#include "audio/steady_now.h"

#include <pulse/pulseaudio.h>

#include <pthread.h>
#include <sched.h>

#include <algorithm>

namespace ondrava {

namespace {

using Clock = std::chrono::steady_clock;

// PulseAudio runs its device threads at 5 by default.
constexpr int kRealtimePriority = 4;

pa_usec_t ToUsec(std::chrono::microseconds us) {
    return static_cast<pa_usec_t>(std::max<int64_t>(0, us.count()));
}

} // namespace

std::unique_ptr<PulseStream> PulseStream::Open(std::shared_ptr<ToneSynth> synth,
                                               const Settings& settings) {
    std::unique_ptr<PulseStream> stream(new PulseStream(std::move(synth), settings));
    if (!stream->Connect()) return nullptr;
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

bool PulseStream::Connect() {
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
    const bool ok = WaitUntilReady(false) && ConnectStream();
    pa_threaded_mainloop_unlock(loop_);
    return ok;
}

bool PulseStream::ConnectStream() {
    const pa_sample_spec format{PA_SAMPLE_FLOAT32NE, settings_.sampleRate, 1};
    // The server converts exactly to the device's rate, so the pitch stays exact.
    synth_->SetSampleRate(settings_.sampleRate);
    synth_->SetStartDelay(pa_usec_to_bytes(ToUsec(settings_.startDelay), &format) / sizeof(float));
    stream_ = pa_stream_new(context_, "Ondrava", &format, nullptr);
    if (!stream_) return false;

    pa_buffer_attr attr;
    attr.maxlength = static_cast<uint32_t>(-1);
    attr.tlength = static_cast<uint32_t>(pa_usec_to_bytes(ToUsec(settings_.bufferLength), &format));
    // After running dry the stream plays again as soon as a little is written,
    // not only once the whole buffer is full again.
    attr.prebuf =
        static_cast<uint32_t>(pa_usec_to_bytes(ToUsec(settings_.startDelay), &format) / 2);
    attr.minreq = static_cast<uint32_t>(pa_usec_to_bytes(ToUsec(settings_.requestLength), &format));
    attr.fragsize = static_cast<uint32_t>(-1);
    // Writing starts as soon as the stream is ready, before this call returns.
    writer_.emplace(*synth_, attr.tlength / sizeof(float));
    lastWrite_ = SteadyNow();
    pa_stream_set_state_callback(stream_, &PulseStream::OnStreamState, this);
    pa_stream_set_write_callback(stream_, &PulseStream::OnWrite, this);
    // The buffer length is the whole latency, the device's share included.
    const auto flags = static_cast<pa_stream_flags_t>(
        PA_STREAM_ADJUST_LATENCY | PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_AUTO_TIMING_UPDATE);
    if (pa_stream_connect_playback(stream_, nullptr, &attr, flags, nullptr, nullptr) < 0)
        return false;
    if (!WaitUntilReady(true)) return false;
    wake_ = pa_context_rttime_new(context_, PA_USEC_INVALID, &PulseStream::OnWake, this);
    Fill(); // the server's first request may have come and gone meanwhile
    return true;
}

bool PulseStream::WaitUntilReady(bool forStream) {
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
    bool ready = false;
    while (!alarm.rang) {
        if (forStream) {
            const pa_stream_state_t state = pa_stream_get_state(stream_);
            ready = state == PA_STREAM_READY;
            if (ready || !PA_STREAM_IS_GOOD(state)) break;
        } else {
            const pa_context_state_t state = pa_context_get_state(context_);
            ready = state == PA_CONTEXT_READY;
            if (ready || !PA_CONTEXT_IS_GOOD(state)) break;
        }
        pa_threaded_mainloop_wait(loop_);
    }
    if (timer) pa_threaded_mainloop_get_api(loop_)->time_free(timer);
    return ready;
}

void PulseStream::Kick(bool clockTimed) {
    pa_threaded_mainloop_lock(loop_);
    if (const auto frames = WritableFrames()) {
        // The speaker's gate opens the stream before it queues its tone.
        if (clockTimed)
            writer_->StartClockTimed(*frames, *this);
        else
            writer_->SetClockTimed(false);
    }
    Fill();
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
    if (wakeAt && wake_) {
        const auto delay =
            std::chrono::duration_cast<std::chrono::microseconds>(*wakeAt - Clock::now());
        pa_context_rttime_restart(context_, wake_, pa_rtclock_now() + ToUsec(delay));
    }
}

bool PulseStream::Write(const float* samples, size_t count) {
    if (count == 0) return true;
    if (pa_stream_write(stream_, samples, count * sizeof(float), nullptr, 0, PA_SEEK_RELATIVE) <
        0) {
        failed_ = true;
        return false;
    }
    return true;
}

// The server reads the last sample written when the latency to its playing,
// less the device's part, has run; the margin covers a late wake-up.
LeadWriter::Clock::time_point PulseStream::LastMomentToWrite() {
    const auto now = Clock::now();
    pa_usec_t latency = 0;
    int negative = 0;
    std::chrono::microseconds ahead{0};
    if (pa_stream_get_latency(stream_, &latency, &negative) == 0 && !negative) {
        const pa_timing_info* timing = pa_stream_get_timing_info(stream_);
        const pa_usec_t device = timing ? timing->sink_usec : 0;
        if (latency > device) ahead = std::chrono::microseconds(latency - device);
    } else if (const pa_buffer_attr* attr = pa_stream_get_buffer_attr(stream_)) {
        // No timing yet (a new stream): what the server holds, less the request's
        // worth the device may have read of it already.
        const size_t free = WritableFrames().value_or(0) * sizeof(float);
        const size_t held = attr->tlength - std::min<size_t>(attr->tlength, free);
        const size_t unread = held - std::min<size_t>(held, attr->minreq);
        ahead =
            std::chrono::microseconds(pa_bytes_to_usec(unread, pa_stream_get_sample_spec(stream_)));
    }
    return now + ahead - settings_.commitMargin;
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

void PulseStream::OnStreamState(pa_stream* s, void* self) {
    auto* stream = static_cast<PulseStream*>(self);
    if (!PA_STREAM_IS_GOOD(pa_stream_get_state(s))) stream->failed_ = true;
    pa_threaded_mainloop_signal(stream->loop_, 0);
}

void PulseStream::OnWrite(pa_stream*, size_t, void* self) {
    static_cast<PulseStream*>(self)->Fill();
}

void PulseStream::OnWake(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* self) {
    static_cast<PulseStream*>(self)->Fill();
}

} // namespace ondrava
