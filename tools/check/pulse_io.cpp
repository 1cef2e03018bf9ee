#include "check/pulse_io.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <pulse/error.h>
#include <pulse/simple.h>

namespace ondrava::check {

namespace {

struct SimpleCloser {
    void operator()(pa_simple* stream) const { pa_simple_free(stream); }
};
using Stream = std::unique_ptr<pa_simple, SimpleCloser>;

Stream Open(pa_stream_direction_t direction, unsigned rate, const char* what) {
    const pa_sample_spec spec{PA_SAMPLE_FLOAT32NE, rate, 1};
    // Small fragments: the recording keeps up, and ends soon after it is told to.
    const uint32_t tenMs = static_cast<uint32_t>(pa_usec_to_bytes(10000, &spec));
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<uint32_t>(-1);
    attr.tlength = direction == PA_STREAM_PLAYBACK ? 10 * tenMs : static_cast<uint32_t>(-1);
    attr.prebuf = static_cast<uint32_t>(-1);
    attr.minreq = static_cast<uint32_t>(-1);
    attr.fragsize = direction == PA_STREAM_RECORD ? tenMs : static_cast<uint32_t>(-1);
    int error = 0;
    pa_simple* stream = pa_simple_new(nullptr, "ondrava-check", direction, nullptr, what, &spec,
                                      nullptr, &attr, &error);
    if (!stream)
        throw SoundServerError(std::string("cannot open the sound server's ") +
                               (direction == PA_STREAM_PLAYBACK ? "output" : "input") + ": " +
                               pa_strerror(error));
    return Stream(stream);
}

} // namespace

std::vector<float> PlayAndRecord(std::span<const float> stimulus, unsigned rate, double afterS) {
    Stream input = Open(PA_STREAM_RECORD, rate, "band check recording");
    Stream output = Open(PA_STREAM_PLAYBACK, rate, "band check tones");

    std::vector<float> recording;
    std::atomic<bool> stop{false};
    std::atomic<int> readError{0};
    std::thread recorder([&] {
        std::vector<float> block(rate / 100);
        while (!stop) {
            int error = 0;
            if (pa_simple_read(input.get(), block.data(), block.size() * sizeof(float), &error) <
                0) {
                readError = error;
                return;
            }
            recording.insert(recording.end(), block.begin(), block.end());
        }
    });
    const auto finish = [&] {
        stop = true;
        recorder.join();
    };

    int error = 0;
    if (pa_simple_write(output.get(), stimulus.data(), stimulus.size_bytes(), &error) < 0 ||
        pa_simple_drain(output.get(), &error) < 0) {
        finish();
        throw SoundServerError(std::string("playing failed: ") + pa_strerror(error));
    }
    // The input hears the end a little after the output has played it.
    std::this_thread::sleep_for(std::chrono::duration<double>(afterS));
    finish();
    if (readError != 0)
        throw SoundServerError(std::string("recording failed: ") + pa_strerror(readError));
    return recording;
}

} // namespace ondrava::check
