// SPDX-License-Identifier: GPL-3.0-or-later
#include "audio/pipewire_stream.h"

#include "audio/audio_log.h"
#include "audio/frame_clock.h"
#include "audio/graph_time.h"
#include "audio/steady_now.h"
#include "audio/timing_budget.h"

#include <pipewire/pipewire.h>
#include <spa/param/audio/format-utils.h>
#include <spa/utils/result.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

namespace ondrava {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::microseconds;

Clock::duration FramesToDuration(int64_t frames, double rate) {
    return std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(static_cast<double>(frames) / rate));
}

int64_t Ticks(std::chrono::milliseconds ms) {
    return std::chrono::duration_cast<Clock::duration>(ms).count();
}

void Say(const std::string& message) {
    if (audio_log::Enabled()) audio_log::Say(message);
}

bool IsSocket(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

} // namespace

struct PipeWireStream::Hooks {
    spa_hook core{};
    spa_hook stream{};
    pw_core_events coreEvents{};
    pw_stream_events streamEvents{};

    Hooks() {
        coreEvents.version = PW_VERSION_CORE_EVENTS;
        coreEvents.done = &Hooks::CoreDone;
        coreEvents.error = &Hooks::CoreError;
        streamEvents.version = PW_VERSION_STREAM_EVENTS;
        streamEvents.state_changed = &Hooks::StateChanged;
        streamEvents.process = &Hooks::Process;
    }

    static void CoreDone(void* data, uint32_t id, int seq) {
        auto* self = static_cast<PipeWireStream*>(data);
        if (id == PW_ID_CORE && seq == self->syncSeq_) self->synced_ = true;
        pw_thread_loop_signal(self->loop_, false);
    }

    // The server went away (the connection broke) or refused something of ours.
    static void CoreError(void* data, uint32_t id, int, int res, const char* message) {
        auto* self = static_cast<PipeWireStream*>(data);
        if (id == PW_ID_CORE || res == -EPIPE) {
            if (!self->failed_.exchange(true))
                self->error_ =
                    std::string(spa_strerror(res)) + (message ? std::string(": ") + message : "");
        }
        pw_thread_loop_signal(self->loop_, false);
    }

    static void StateChanged(void* data, pw_stream_state, pw_stream_state state,
                             const char* error) {
        auto* self = static_cast<PipeWireStream*>(data);
        if (state == PW_STREAM_STATE_ERROR || state == PW_STREAM_STATE_UNCONNECTED) {
            if (!self->failed_.exchange(true)) self->error_ = error ? error : "stream unconnected";
        }
        if (state == PW_STREAM_STATE_PAUSED || state == PW_STREAM_STATE_STREAMING)
            self->negotiated_ = true;
        if (state == PW_STREAM_STATE_STREAMING && !self->streaming_.exchange(true))
            self->lastRequest_ = SteadyNow();
        if (state != PW_STREAM_STATE_STREAMING) self->streaming_ = false;
        pw_thread_loop_signal(self->loop_, false);
    }

    static void Process(void* data) { static_cast<PipeWireStream*>(data)->Process(); }
};

bool PipeWireStream::ServerSocketPresent() {
    const char* remote = std::getenv("PIPEWIRE_REMOTE");
    std::string name = remote && *remote ? remote : "pipewire-0";
    if (name.front() == '/') return IsSocket(name);
    for (const char* dir : {std::getenv("PIPEWIRE_RUNTIME_DIR"), std::getenv("XDG_RUNTIME_DIR")}) {
        if (dir && *dir) return IsSocket(std::string(dir) + "/" + name);
    }
    return false;
}

std::unique_ptr<PipeWireStream> PipeWireStream::Open(std::shared_ptr<ToneSynth> synth,
                                                     const Settings& settings,
                                                     const std::function<void()>& answered) {
    static std::once_flag initialised;
    std::call_once(initialised, [] { pw_init(nullptr, nullptr); });
    std::unique_ptr<PipeWireStream> stream(new PipeWireStream(std::move(synth), settings));
    if (!stream->Connect(answered)) return nullptr;
    return stream;
}

PipeWireStream::PipeWireStream(std::shared_ptr<ToneSynth> synth, const Settings& settings)
    : synth_(std::move(synth)), settings_(settings), hooks_(std::make_unique<Hooks>()) {}

// Detached already, or never rendered: the synth's listener is not ours.
PipeWireStream::~PipeWireStream() {
    if (!loop_) return;
    pw_thread_loop_lock(loop_);
    pw_loop* loop = pw_thread_loop_get_loop(loop_);
    if (commandEvent_) pw_loop_destroy_source(loop, commandEvent_);
    if (idleEvent_) pw_loop_destroy_source(loop, idleEvent_);
    // Destroying the stream takes its node off the data thread first: no
    // process callback runs after it.
    if (stream_) pw_stream_destroy(stream_);
    if (core_) {
        spa_hook_remove(&hooks_->core);
        pw_core_disconnect(core_);
    }
    pw_thread_loop_unlock(loop_);
    pw_thread_loop_stop(loop_);
    if (context_) pw_context_destroy(context_);
    pw_thread_loop_destroy(loop_);
}

bool PipeWireStream::Connect(const std::function<void()>& answered) {
    const auto opening = Clock::now();
    loop_ = pw_thread_loop_new("ondrava-pipewire", nullptr);
    if (!loop_) return false;
    pw_thread_loop_lock(loop_); // everything on the loop from here on goes under its lock
    context_ = pw_context_new(pw_thread_loop_get_loop(loop_),
                              pw_properties_new(PW_KEY_APP_NAME, "Ondrava", nullptr), 0);
    bool ok = context_ && pw_thread_loop_start(loop_) == 0;
    // Never starts a server: without one this fails at once.
    if (ok) core_ = pw_context_connect(context_, nullptr, 0);
    ok = ok && core_;
    if (ok) {
        pw_core_add_listener(core_, &hooks_->core, &hooks_->coreEvents, this);
        // The server has answered once it answers a round trip: one that took
        // the connection and never answers runs out the connect timeout.
        syncSeq_ = pw_core_sync(core_, PW_ID_CORE, 0);
        ok = WaitOnLoop([this] { return synced_; });
    }
    if (ok && answered) {
        pw_thread_loop_unlock(loop_); // the caller takes locks of its own
        answered();
        pw_thread_loop_lock(loop_);
    }
    ok = ok && ConnectStream();
    pw_thread_loop_unlock(loop_);
    if (ok) {
        const auto took =
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - opening);
        Say("stream opened on PipeWire (native) in " + std::to_string(took.count()) +
            " ms: blocks of " + std::to_string(settings_.blockFrames) + " frames at " +
            std::to_string(settings_.sampleRate) + " Hz");
    } else if (!error_.empty()) {
        Say("PipeWire: " + error_);
    }
    return ok;
}

bool PipeWireStream::ConnectStream() {
    // The server converts exactly to the device's rate, so the pitch stays exact.
    synth_->SetSampleRate(settings_.sampleRate);
    const std::string latency =
        std::to_string(settings_.blockFrames) + "/" + std::to_string(settings_.sampleRate);
    // Tones a user leaves playing, as a music player's: the desktop's volume
    // for music applies, and calls may lower it.
    pw_properties* props = pw_properties_new(
        PW_KEY_MEDIA_TYPE, "Audio", PW_KEY_MEDIA_CATEGORY, "Playback", PW_KEY_MEDIA_ROLE, "Music",
        PW_KEY_MEDIA_NAME, "Tones", PW_KEY_NODE_NAME, "Ondrava", PW_KEY_NODE_DESCRIPTION, "Ondrava",
        PW_KEY_APP_NAME, "Ondrava", PW_KEY_NODE_LATENCY, latency.c_str(), nullptr);
    stream_ = pw_stream_new(core_, "Ondrava", props);
    if (!stream_) return false;
    pw_stream_add_listener(stream_, &hooks_->stream, &hooks_->streamEvents, this);

    // Until the first report: a block's delay to the device, and the block.
    recentLatency_.Add(std::chrono::duration_cast<microseconds>(
                           FramesToDuration(2 * settings_.blockFrames, settings_.sampleRate)),
                       Clock::now());
    lead_ = timing::ScheduleLead(recentLatency_.Get());
    recentLatencyNs_ = std::chrono::nanoseconds(recentLatency_.Get()).count();

    pw_loop* loop = pw_thread_loop_get_loop(loop_);
    commandEvent_ = pw_loop_add_event(
        loop, [](void* self, uint64_t) { static_cast<PipeWireStream*>(self)->Resume(); }, this);
    idleEvent_ = pw_loop_add_event(
        loop, [](void* self, uint64_t) { static_cast<PipeWireStream*>(self)->PauseIfIdle(); },
        this);
    if (!commandEvent_ || !idleEvent_) return false;

    uint8_t buffer[1024];
    spa_pod_builder builder{};
    spa_pod_builder_init(&builder, buffer, sizeof buffer);
    spa_audio_info_raw info{};
    info.format = SPA_AUDIO_FORMAT_F32;
    info.rate = settings_.sampleRate;
    info.channels = 1;
    info.position[0] = SPA_AUDIO_CHANNEL_MONO;
    const spa_pod* params[1] = {spa_format_audio_raw_build(&builder, SPA_PARAM_EnumFormat, &info)};
    // The process callback runs on the graph's real-time data thread, in the
    // cycle that takes its buffer: a cycle sooner than a buffer filled on the
    // loop's thread and queued for the next one. The synth's render side
    // takes no lock, allocates and formats nothing, as that thread requires.
    const auto flags = static_cast<pw_stream_flags>(
        PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS | PW_STREAM_FLAG_RT_PROCESS);
    lastRequest_ = SteadyNow();
    if (pw_stream_connect(stream_, PW_DIRECTION_OUTPUT, PW_ID_ANY, flags, params, 1) < 0)
        return false;
    // Streaming once linked to a device and its graph runs. A stream the
    // session manager has not linked by then is kept all the same once its
    // node stands (paused): it renders from its first cycle, and a graph
    // that never asks makes it stall.
    if (!WaitOnLoop([this] { return streaming_.load(); })) {
        if (failed_.load() || !negotiated_) {
            if (error_.empty()) error_ = "the stream was not set up in time";
            return false;
        }
        Say("PipeWire: the stream is not linked yet; kept, it plays once linked");
    }
    synth_->SetCommandListener([this] {
        // On the posting thread, after the command is posted: never waits.
        std::atomic_thread_fence(std::memory_order_seq_cst);
        if (!active_.load()) pw_loop_signal_event(pw_thread_loop_get_loop(loop_), commandEvent_);
    });
    return true;
}

bool PipeWireStream::WaitOnLoop(const std::function<bool()>& done) {
    timespec deadline{};
    pw_thread_loop_get_time(loop_, &deadline,
                            std::chrono::nanoseconds(settings_.connectTimeout).count());
    while (!done() && !failed_.load()) {
        if (pw_thread_loop_timed_wait_full(loop_, &deadline) == -ETIMEDOUT) return done();
    }
    return done() && !failed_.load();
}

// The data thread. Nothing here waits, allocates or formats.
void PipeWireStream::Process() {
    pw_buffer* b = pw_stream_dequeue_buffer(stream_);
    if (!b) return;
    spa_data& data = b->buffer->datas[0];
    auto* out = static_cast<float*>(data.data);
    if (!out) {
        pw_stream_queue_buffer(stream_, b);
        return;
    }
    size_t frames = data.maxsize / sizeof(float);
    if (b->requested > 0) frames = std::min<size_t>(frames, b->requested);
    const auto now = Clock::now();
    lastRequest_ = now.time_since_epoch().count();
    const double rate = settings_.sampleRate;

    pw_time time{};
    GraphTime graph;
    if (pw_stream_get_time_n(stream_, &time, sizeof time) == 0) {
        graph.nowNs = time.now;
        graph.rateNum = time.rate.num;
        graph.rateDenom = time.rate.denom;
        graph.delay = time.delay;
        graph.queued = time.queued;
        graph.buffered = time.buffered;
    }
    // Without a report, the frames follow those before them. The first
    // cycle after the stream stood still (opened, resumed) takes the report
    // as it is; the others follow it along the frames.
    const bool settle = !running_.exchange(true);
    const auto reported = FirstFrameHeard(graph, rate, now);
    const auto heard = reported ? frameClock_.HeardAt(written_, *reported, settle) : nextHeard_;
    nextHeard_ = heard + FramesToDuration(static_cast<int64_t>(frames), rate);
    recentLatency_.Add(std::chrono::duration_cast<microseconds>(nextHeard_ - now), now);
    recentLatencyNs_ = std::chrono::nanoseconds(recentLatency_.Get()).count();

    // From here to the end of the render the synth may be touched, unless
    // the stream was detached; Detach waits for a render in progress.
    rendering_ = true;
    if (detached_.load()) {
        std::fill_n(out, frames, 0.0f);
    } else {
        // A run of tones keeps the lead it started with.
        const bool idle = synth_->IsIdle();
        if (idle) lead_ = timing::ScheduleLead(recentLatency_.Get());
        FrameMap map;
        map.timed = true;
        map.firstFrame = written_;
        map.firstFrameHeard = heard;
        map.lead = lead_;
        synth_->Render(out, frames, map);
        // Silent long enough: the loop pauses the stream, asked once.
        if (idle && now - synth_->LastSounded() >= settings_.idlePause &&
            !pauseAsked_.exchange(true))
            pw_loop_signal_event(pw_thread_loop_get_loop(loop_), idleEvent_);
    }
    rendering_ = false;
    written_ += static_cast<int64_t>(frames);

    data.chunk->offset = 0;
    data.chunk->stride = sizeof(float);
    data.chunk->size = static_cast<uint32_t>(frames * sizeof(float));
    b->size = frames; // the stream's time report counts queued frames
    pw_stream_queue_buffer(stream_, b);
}

// The loop's thread. Paused only while nothing is queued or sounding: a
// command posted since the data thread asked keeps the stream running.
// The listener reads the flag after posting, and this reads what was posted
// after clearing it: a fence on each side, so that either the listener sees
// the stream paused and wakes the loop, or this sees its command and stays.
void PipeWireStream::PauseIfIdle() {
    if (!active_.load() || failed_.load() || detached_.load()) return;
    active_ = false;
    std::atomic_thread_fence(std::memory_order_seq_cst);
    if (!synth_->IsIdle() || Clock::now() - synth_->LastSounded() < settings_.idlePause) {
        active_ = true;
        pauseAsked_ = false;
        return;
    }
    pw_stream_set_active(stream_, false);
    audio_log::Note(audio_log::RenderEvent::kCorked, Clock::now());
}

// The loop's thread: a command came while the stream was paused.
void PipeWireStream::Resume() {
    if (active_.load() || failed_.load() || detached_.load()) return;
    lastRequest_ = SteadyNow(); // the stall is counted from here
    running_ = false;           // the graph's clock ran on meanwhile
    active_ = true;
    pauseAsked_ = false;
    pw_stream_set_active(stream_, true);
    audio_log::Note(audio_log::RenderEvent::kUncorked, Clock::now());
}

bool PipeWireStream::Broken() const {
    if (failed_.load()) return true;
    // A running stream is asked for samples every block; paused, it is not.
    return active_.load() && SteadyNow() - lastRequest_.load() > Ticks(settings_.stallLimit);
}

// What was rendered before now is heard within the largest latency of late
// (from a render to its last frame's being heard), and a block more that the
// report may leave out.
bool PipeWireStream::WaitUntilHeard(Clock::time_point deadline) {
    const auto heard = Clock::now() + std::chrono::nanoseconds(recentLatencyNs_.load()) +
                       FramesToDuration(settings_.blockFrames, settings_.sampleRate);
    std::this_thread::sleep_until(std::min(heard, deadline));
    return heard <= deadline;
}

void PipeWireStream::Detach() {
    synth_->SetCommandListener({});
    detached_ = true;
    while (rendering_.load())
        std::this_thread::yield();
}

} // namespace ondrava
