// SPDX-License-Identifier: GPL-3.0-or-later
#include "check/pulse_io.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <cstdlib>

#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/introspect.h>
#include <pulse/mainloop.h>
#include <pulse/simple.h>

namespace ondrava::check {

namespace {

// Plays a stimulus on the sound server while recording from it, and asks that server for a sink's
// sample rate. The audio goes through PulseAudio's blocking simple API; the rate question uses a
// context on a private main loop. Open turns a failure into a SoundServerError and hands back a
// Stream that frees itself. CheckStreams opens input and output when constructed; PlayAndRecord
// then reads on a second thread while the calling thread writes and drains.
struct SimpleCloser {
    void operator()(pa_simple* stream) const { pa_simple_free(stream); }
};
using Stream = std::unique_ptr<pa_simple, SimpleCloser>;

// What the environment chose instead of the server's default device.
std::string Chosen(const char* variable) {
    const char* value = std::getenv(variable);
    // A variable that is set but empty counts as unset, so callers test only for an empty string.
    return value && *value ? value : "";
}

// Why a stream could not be opened, in words that say what is missing.
std::string OpenFailure(pa_stream_direction_t direction, int error) {
    const bool playback = direction == PA_STREAM_PLAYBACK;
    const std::string reason = pa_strerror(error);
    switch (error) {
    case PA_ERR_CONNECTIONREFUSED:
    case PA_ERR_CONNECTIONTERMINATED:
    case PA_ERR_TIMEOUT:
    case PA_ERR_INVALIDSERVER:
        return "no sound server answers (PulseAudio, or PipeWire with pipewire-pulse): " + reason;
    case PA_ERR_NOENTITY: {
        // Open names no device, so libpulse takes these variables itself: what is missing is
        // either the device named here or the default one.
        const char* variable = playback ? "PULSE_SINK" : "PULSE_SOURCE";
        const std::string chosen = Chosen(variable);
        const std::string device = playback ? "output" : "input";
        return chosen.empty() ? "the sound server has no " + device + " to " +
                                    (playback ? "play on" : "record from") + ": " + reason
                              : "the sound server has no " + device + " " + chosen + " (" +
                                    variable + "): " + reason;
    }
    default:
        return std::string("cannot open the sound server's ") + (playback ? "output" : "input") +
               ": " + reason;
    }
}

// bufferBytes: for playback, how much the server takes in at once.
Stream Open(pa_stream_direction_t direction, unsigned rate, const char* what,
            size_t bufferBytes = 0) {
    // One channel of native floats is 4 bytes a frame, so float buffers pass through unconverted.
    const pa_sample_spec format{PA_SAMPLE_FLOAT32NE, rate, 1};
    // Small fragments: the recording keeps up, and ends soon after it is told to.
    const uint32_t tenMs = static_cast<uint32_t>(pa_usec_to_bytes(10000, &format));
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<uint32_t>(-1);
    attr.tlength = direction == PA_STREAM_PLAYBACK ? static_cast<uint32_t>(bufferBytes)
                                                   : static_cast<uint32_t>(-1);
    // Left at its default, prebuf follows tlength: playback holds until about that much is queued,
    // or a drain starts it.
    attr.prebuf = static_cast<uint32_t>(-1);
    attr.minreq = static_cast<uint32_t>(-1);
    // At 48000 Hz ten milliseconds are 480 frames, or 1920 bytes.
    attr.fragsize = direction == PA_STREAM_RECORD ? tenMs : static_cast<uint32_t>(-1);
    int error = 0;
    pa_simple* stream = pa_simple_new(nullptr, "ondrava-check", direction, nullptr, what, &format,
                                      nullptr, &attr, &error);
    if (!stream) throw SoundServerError(OpenFailure(direction, error));
    return Stream(stream);
}

// A question to the server on a main loop of its own, run until answered.
class ServerQuery {
  public:
    ServerQuery() : loop_(pa_mainloop_new()) {
        context_ = pa_context_new(pa_mainloop_get_api(loop_), "ondrava-check");
        // Success here only means that connecting has begun; Ready waits for the outcome. After a
        // failure context_ is null, which Ready and the destructor check.
        if (context_ && pa_context_connect(context_, nullptr, PA_CONTEXT_NOFLAGS, nullptr) < 0) {
            pa_context_unref(context_);
            context_ = nullptr;
        }
    }
    ~ServerQuery() {
        // The context works through the loop's API, so it must go before the loop does.
        if (context_) {
            pa_context_disconnect(context_);
            pa_context_unref(context_);
        }
        pa_mainloop_free(loop_);
    }
    ServerQuery(const ServerQuery&) = delete;
    ServerQuery& operator=(const ServerQuery&) = delete;

    // Must return true before Context() is queried. Each pass blocks until the loop has handled an
    // event, then looks at the state again.
    bool Ready() {
        while (context_) {
            const pa_context_state_t state = pa_context_get_state(context_);
            if (state == PA_CONTEXT_READY) return true;
            if (!PA_CONTEXT_IS_GOOD(state) || pa_mainloop_iterate(loop_, 1, nullptr) < 0)
                return false;
        }
        return false;
    }
    // Runs the loop until the operation is done.
    void Wait(pa_operation* operation) {
        // No operation means the request was not issued; the caller's result keeps its starting
        // value.
        if (!operation) return;
        // The callbacks run inside this loop, on the calling thread, so they can write to the
        // caller's locals.
        while (pa_operation_get_state(operation) == PA_OPERATION_RUNNING)
            if (pa_mainloop_iterate(loop_, 1, nullptr) < 0) break;
        pa_operation_unref(operation);
    }
    pa_context* Context() { return context_; }

  private:
    pa_mainloop* loop_;
    pa_context* context_ = nullptr;
};

} // namespace

// Asks for the default sink's name, unless PULSE_SINK gives one, then for that sink's rate. A step
// without an answer leaves its result empty or zero, so it ends in 0.
unsigned OutputRate() {
    ServerQuery query;
    if (!query.Ready()) return 0;
    std::string sink;
    if (const char* chosen = std::getenv("PULSE_SINK")) sink = chosen;
    if (sink.empty())
        query.Wait(pa_context_get_server_info(
            query.Context(),
            [](pa_context*, const pa_server_info* info, void* name) {
                // The server info lasts only for the callback, so the name is copied out.
                if (info && info->default_sink_name)
                    *static_cast<std::string*>(name) = info->default_sink_name;
            },
            &sink));
    if (sink.empty()) return 0;
    unsigned rate = 0;
    query.Wait(pa_context_get_sink_info_by_name(
        query.Context(), sink.c_str(),
        [](pa_context*, const pa_sink_info* info, int, void* rate) {
            // The callback comes once more with null info to mark the end of the list; that call
            // must leave the rate alone.
            if (info) *static_cast<unsigned*>(rate) = info->sample_spec.rate;
        },
        &rate));
    return rate;
}

// Defined here so that the header needs no PulseAudio types.
struct CheckStreams::Streams {
    Stream input, output;
};

CheckStreams::CheckStreams(unsigned rate, size_t playBytes) : rate_(rate) {
    // If opening the output throws, this local frees the input.
    Stream input = Open(PA_STREAM_RECORD, rate, "band check recording");
    // The server takes all the tones before it starts, so a busy machine that
    // is slow to write cannot leave holes in them that would shift the steps.
    Stream output = Open(PA_STREAM_PLAYBACK, rate, "band check tones", playBytes);
    streams_ = std::make_unique<Streams>(Streams{std::move(input), std::move(output)});
}

// The unique_ptr can only delete Streams where the type is complete, hence not in the header.
CheckStreams::~CheckStreams() = default;

std::vector<float> CheckStreams::PlayAndRecord(std::span<const float> stimulus, double afterS) {
    pa_simple* input = streams_->input.get();
    pa_simple* output = streams_->output.get();
    std::vector<float> recording;
    // While both threads run they share only these two flags; the recording belongs to the
    // recorder until it is joined.
    std::atomic<bool> stop{false};
    std::atomic<int> readError{0};
    const unsigned rate = rate_;
    std::thread recorder([&] {
        // Ten milliseconds, 480 samples at 48000 Hz. The stop flag is looked at between blocks.
        std::vector<float> block(rate / 100);
        while (!stop) {
            int error = 0;
            if (pa_simple_read(input, block.data(), block.size() * sizeof(float), &error) < 0) {
                // The recorder just ends here; the error is thrown once playing is over and the
                // thread joined.
                readError = error;
                return;
            }
            recording.insert(recording.end(), block.begin(), block.end());
        }
    });
    // Needed before the throw below as well as on the normal way out: destroying a thread that is
    // still joinable terminates the program.
    const auto finish = [&] {
        stop = true;
        recorder.join();
    };

    int error = 0;
    // The write returns once the data is handed over; the drain waits until it has been played, so
    // afterS counts from there.
    if (pa_simple_write(output, stimulus.data(), stimulus.size_bytes(), &error) < 0 ||
        pa_simple_drain(output, &error) < 0) {
        finish();
        throw SoundServerError(std::string("playing failed: ") + pa_strerror(error));
    }
    // The input hears the end a little after the output has played it.
    std::this_thread::sleep_for(std::chrono::duration<double>(afterS));
    finish();
    if (readError != 0)
        throw SoundServerError(std::string("recording failed: ") + pa_strerror(readError));
    // Whole blocks, with the stimulus at an unknown offset that Analyse finds from the reference
    // tone.
    return recording;
}

} // namespace ondrava::check
