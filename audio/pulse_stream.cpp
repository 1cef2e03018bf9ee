// SPDX-License-Identifier: GPL-3.0-or-later
#include "audio/pulse_stream.h"

#include "audio/audio_log.h"
#include "audio/render_priority.h"
#include "audio/steady_now.h"
#include "audio/timing_budget.h"

#include <pulse/pulseaudio.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <thread>

namespace ondrava {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::microseconds;

pa_usec_t ToUsec(microseconds us) {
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
    if (!loop_) {
        if (commandFd_ >= 0) close(commandFd_);
        return;
    }
    pa_threaded_mainloop_lock(loop_);
    if (commandEvent_) pa_threaded_mainloop_get_api(loop_)->io_free(commandEvent_);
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
    if (commandFd_ >= 0) close(commandFd_);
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
    // Which server it is decides how the stream asks for its buffer.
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

    const auto framesOf = [&format](microseconds length) {
        return pa_usec_to_bytes(ToUsec(length), &format) / sizeof(float);
    };
    // The server adjusts the device's latency to what is left past two
    // requests, halved.
    writesOver_ = settings_.writeOver && !onPipeWire_;
    const size_t requestFrames = framesOf(onPipeWire_   ? settings_.pipeWireRequest
                                          : writesOver_ ? settings_.writeOverRequest
                                                        : settings_.requestLength);
    const size_t bufferFrames =
        onPipeWire_ ? 2 * (requestFrames + settings_.pipeWireBlock)
                    : framesOf(writesOver_ ? settings_.writeOverBuffer : settings_.bufferLength);
    requestLength_ = microseconds(pa_bytes_to_usec(requestFrames * sizeof(float), &format));
    pa_buffer_attr attr;
    attr.maxlength = static_cast<uint32_t>(-1);
    attr.tlength = static_cast<uint32_t>(bufferFrames * sizeof(float));
    // Never held back: every request is answered in full, silence included,
    // so the server plays on at its own pace and its reported latency holds.
    attr.prebuf = 0;
    attr.minreq = static_cast<uint32_t>(requestFrames * sizeof(float));
    attr.fragsize = static_cast<uint32_t>(-1);
    lastRequest_ = SteadyNow();
    pa_stream_set_state_callback(stream_, &PulseStream::OnStreamState, this);
    pa_stream_set_write_callback(stream_, &PulseStream::OnWrite, this);
    pa_stream_set_underflow_callback(stream_, &PulseStream::OnUnderflow, this);
    // The buffer length is the whole latency, the device's share included;
    // the server's timing reports, asked for at requests and interpolated in
    // between, make the latency reported at each request its own clock's.
    const auto flags =
        static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_INTERPOLATE_TIMING);
    if (pa_stream_connect_playback(stream_, nullptr, &attr, flags, nullptr, nullptr) < 0)
        return false;
    if (!WaitUntilReady(true)) return false;
    PlaceOnceTimed(Clock::now());

    // Until the server has reported its latency, the buffer bounds it.
    const pa_buffer_attr* granted = pa_stream_get_buffer_attr(stream_);
    const uint32_t tlength = granted ? granted->tlength : attr.tlength;
    bufferLength_ = microseconds(pa_bytes_to_usec(tlength, &format));
    // Until the server's first report: no delay of its device, or the whole buffer.
    lead_ = timing::ScheduleLead(writesOver_ ? HorizonDelay(microseconds(0)) : bufferLength_);
    // From here on a command wakes the loop: always when the stream writes
    // over, else only while it is corked.
    commandFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (commandFd_ < 0) return false;
    commandEvent_ = pa_threaded_mainloop_get_api(loop_)->io_new(
        pa_threaded_mainloop_get_api(loop_), commandFd_, PA_IO_EVENT_INPUT,
        [](pa_mainloop_api*, pa_io_event*, int, pa_io_event_flags_t, void* self) {
            static_cast<PulseStream*>(self)->ReadCommandWake();
        },
        this);
    if (!commandEvent_) return false;
    synth_->SetCommandListener([this] { WakeForCommand(); });
    if (audio_log::Enabled()) {
        const auto took =
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - opening_);
        audio_log::Say(
            std::string("stream opened on ") + (onPipeWire_ ? "PipeWire" : "PulseAudio") + " in " +
            std::to_string(took.count()) + " ms: buffer " +
            std::to_string(tlength / sizeof(float)) + " frames, requests of " +
            std::to_string(granted ? granted->minreq / sizeof(float) : requestFrames) + " frames");
    }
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

void PulseStream::Detach() {
    if (commandFd_ >= 0) synth_->SetCommandListener({});
    pa_threaded_mainloop_lock(loop_);
    detached_ = true;
    pa_threaded_mainloop_unlock(loop_);
}

void PulseStream::WakeForCommand() {
    // Pairs with the fence in CorkWhenSilent: either the loop sees this
    // command before it corks, or this sees the stream corked.
    std::atomic_thread_fence(std::memory_order_seq_cst);
    if (!writesOver_ && !corked_.load(std::memory_order_relaxed)) return;
    const uint64_t one = 1;
    // A full counter already wakes the loop.
    [[maybe_unused]] const ssize_t n = write(commandFd_, &one, sizeof one);
}

void PulseStream::ReadCommandWake() {
    uint64_t count = 0;
    [[maybe_unused]] const ssize_t n = read(commandFd_, &count, sizeof count);
    if (detached_ || failed_) return;
    if (corked_.load())
        Uncork();
    else if (writesOver_)
        Update(0);
}

void PulseStream::CorkWhenSilent(Clock::time_point now) {
    // pipewire-pulse reports the latency of a node it has just activated
    // again tens of milliseconds astray, which would misplace the first tones.
    // A stream opened for a tone is not corked before the tone comes.
    if (onPipeWire_ || detached_ || !synth_->IsIdle() ||
        now - std::max(synth_->LastSounded(), opening_) < settings_.corkAfter)
        return;
    corked_.store(true, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_seq_cst);
    if (!synth_->IsIdle()) {
        corked_.store(false);
        return;
    }
    // What is queued (silence) stays: uncorked, the stream goes on as if it
    // had never stopped, its latency what the server reports.
    if (pa_operation* op = pa_stream_cork(stream_, 1, nullptr, nullptr)) pa_operation_unref(op);
    audio_log::Note(audio_log::RenderEvent::kCorked, now);
}

void PulseStream::Uncork() {
    const auto now = Clock::now();
    lastRequest_ = SteadyNow(); // the stall watch starts again
    if (pa_operation* op = pa_stream_cork(stream_, 0, nullptr, nullptr)) pa_operation_unref(op);
    corked_.store(false);
    audio_log::Note(audio_log::RenderEvent::kUncorked, now);
    // The latency interpolated across the cork is milliseconds astray.
    PlaceOnceTimed(now);
}

// The run of tones to come joins its first, so the first is placed only by a
// timing report of the server's own, never by a guess: until one comes (a
// stream just connected, or just uncorked) the requests are answered with
// silence and commands wait.
void PulseStream::PlaceOnceTimed(Clock::time_point now) {
    awaitingTiming_ = true;
    lastTimingAsk_ = now;
    if (pa_operation* op = pa_stream_update_timing_info(
            stream_,
            [](pa_stream*, int, void* self) {
                auto* stream = static_cast<PulseStream*>(self);
                stream->awaitingTiming_ = false;
                if (!stream->detached_ && !stream->failed_) stream->Update(0);
            },
            this))
        pa_operation_unref(op);
    else
        awaitingTiming_ = false;
}

bool PulseStream::Broken() const {
    if (failed_.load()) return true;
    // Corked, the server asks for nothing by design.
    if (corked_.load()) return false;
    // A server that stopped asking for samples is stuck: a running stream is
    // asked for more every request length.
    const auto stall = std::chrono::duration_cast<Clock::duration>(settings_.stallLimit).count();
    return SteadyNow() - lastRequest_.load() > stall;
}

// Just ahead, what was rendered last is heard within the latency and a
// buffer more (PipeWire's graph holds a quantum or two past what
// pipewire-pulse reports). Written over, the last frame with sound is heard as
// the server reckoned at the last request or command, and a device block later.
bool PulseStream::WaitUntilHeard(Clock::time_point deadline) {
    pa_threaded_mainloop_lock(loop_);
    Clock::time_point heard;
    if (writesOver_) {
        const int64_t before = written_ - synth_->LastSoundedFrame();
        heard = lastHeard_ + std::chrono::duration_cast<Clock::duration>(settings_.pulseBlock) -
                std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(
                    static_cast<double>(before) / settings_.sampleRate));
    } else {
        heard = Clock::now() + recentHorizonDelay_.Get() + bufferLength_;
    }
    pa_threaded_mainloop_unlock(loop_);
    std::this_thread::sleep_until(std::min(heard, deadline));
    return heard <= deadline;
}

// From the frame playing to the first one that may be written over: the
// device's delay before the frame playing (where the server's read index is),
// a block of the device (the read index moves a block at a time) and the
// write's way to the server.
microseconds PulseStream::HorizonDelay(microseconds deviceDelay) const {
    return deviceDelay + std::max(deviceDelay, settings_.pulseBlock) + settings_.horizonMargin;
}

// Where the next frame to be written stands on the timeline: heard after the
// latency the server reports now (it counts what is queued and the device's
// delay); without a report yet, it follows the frames before it. The horizon
// is the frame the server's read index is reckoned at now (the device's delay
// before the frame playing), a block of the device and the write's way past
// it: nothing before it may be written over.
FrameMap PulseStream::MapOfNextFrame(Clock::time_point now) {
    const double rate = settings_.sampleRate;
    pa_usec_t latency = 0;
    int negative = 0;
    if (pa_stream_get_latency(stream_, &latency, &negative) == 0) {
        const microseconds reported(static_cast<int64_t>(latency));
        lastHeard_ = negative ? now - reported : now + reported;
    } else if (lastHeard_ == Clock::time_point{}) {
        lastHeard_ = now + bufferLength_;
    }
    lastHeard_ = std::max(lastHeard_, now);
    microseconds horizonDelay{0};
    if (writesOver_) {
        // The device's delay is part of the latency reported, and no more
        // than the device was set to: right after a stream connects a server
        // may report the delay of a device not yet adjusted to the stream
        // (seconds, on an idle null sink).
        const pa_timing_info* timing = pa_stream_get_timing_info(stream_);
        microseconds deviceDelay{0};
        if (timing) {
            deviceDelay = microseconds(static_cast<int64_t>(timing->sink_usec));
            if (timing->configured_sink_usec > 0)
                deviceDelay = std::min(
                    deviceDelay, microseconds(static_cast<int64_t>(timing->configured_sink_usec)));
        }
        deviceDelay =
            std::min(deviceDelay, std::chrono::duration_cast<microseconds>(lastHeard_ - now));
        horizonDelay = HorizonDelay(deviceDelay);
        const auto playing =
            written_ - static_cast<int64_t>(std::llround(
                           std::chrono::duration<double>(lastHeard_ - now).count() * rate));
        horizon_ = std::clamp<int64_t>(
            playing + static_cast<int64_t>(std::llround(horizonDelay.count() * rate / 1e6)),
            horizon_, written_);
    } else {
        // Nothing written is written over: the request's last frame is
        // rendered this long before it is heard.
        horizonDelay = std::chrono::duration_cast<microseconds>(lastHeard_ - now) + requestLength_;
        horizon_ = written_;
    }
    recentHorizonDelay_.Add(horizonDelay, now);
    // A run of tones keeps the lead it started with.
    if (synth_->IsIdle()) lead_ = timing::ScheduleLead(recentHorizonDelay_.Get());
    FrameMap map;
    map.timed = true;
    map.firstFrame = written_;
    map.firstFrameHeard = lastHeard_;
    map.lead = lead_;
    leadUs_.store(lead_.count(), std::memory_order_relaxed);
    return map;
}

void PulseStream::AskForTimingReport(Clock::time_point now) {
    if (now - lastTimingAsk_ < settings_.timingReportAge) return;
    lastTimingAsk_ = now;
    if (pa_operation* op = pa_stream_update_timing_info(stream_, nullptr, nullptr))
        pa_operation_unref(op);
}

// Renders `frames` from frame `from` (the write index, or before it to write
// over what is queued) into the server's own memory: nothing is allocated here.
bool PulseStream::Write(int64_t from, size_t frames) {
    int64_t seek = from - written_; // 0, or back from the write index
    while (frames > 0) {
        void* data = nullptr;
        size_t size = frames * sizeof(float);
        if (pa_stream_begin_write(stream_, &data, &size) < 0 || !data) return false;
        const size_t chunk = std::min(size / sizeof(float), frames);
        auto* samples = static_cast<float*>(data);
        if (detached_)
            std::fill_n(samples, chunk, 0.0f);
        else
            synth_->RenderNext(samples, chunk);
        if (pa_stream_write(stream_, samples, chunk * sizeof(float), nullptr,
                            seek * static_cast<int64_t>(sizeof(float)), PA_SEEK_RELATIVE) < 0)
            return false;
        seek = 0;
        frames -= chunk;
    }
    return true;
}

void PulseStream::Update(size_t bytes) {
    const auto now = Clock::now();
    // A request is answered even while corked (one asked for just before
    // the cork): left unanswered, the server would run dry once uncorked and
    // play on past what is written.
    if (bytes > 0) {
        lastRequest_ = SteadyNow(); // asked and answered
        AskForTimingReport(now);
    }
    const FrameMap map = MapOfNextFrame(now);
    if (!detached_ && !awaitingTiming_) {
        const int64_t first = synth_->Take(map, horizon_);
        if (first < written_) {
            // Written over from the first frame the commands change.
            const int64_t kept = synth_->RewindTo(first);
            if (kept != ToneSynth::kNoChange) {
                synth_->RenderNext(discarded_.data(), static_cast<size_t>(first - kept));
                if (!Write(first, static_cast<size_t>(written_ - first))) {
                    failed_ = true;
                    return;
                }
            }
        }
    }
    const size_t frames = bytes / sizeof(float);
    if (frames == 0) return;
    if (!Write(written_, frames)) {
        failed_ = true;
        return;
    }
    written_ += static_cast<int64_t>(frames);
    lastHeard_ = map.firstFrameHeard +
                 std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(
                     static_cast<double>(frames) / settings_.sampleRate));
    if (!corked_.load(std::memory_order_relaxed)) CorkWhenSilent(now);
}

void PulseStream::RaisePriority(pa_mainloop_api*, void*) {
    RaiseRenderThreadPriority();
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

void PulseStream::OnWrite(pa_stream*, size_t bytes, void* self) {
    static_cast<PulseStream*>(self)->Update(bytes);
}

// Only worth a word while a tone sounds: the stream is answered in full, so
// an underrun means the machine held the thread up for longer than the buffer.
void PulseStream::OnUnderflow(pa_stream*, void* self) {
    auto* stream = static_cast<PulseStream*>(self);
    if (!stream->synth_->IsIdle()) audio_log::Note(audio_log::RenderEvent::kUnderrun, Clock::now());
}

} // namespace ondrava
