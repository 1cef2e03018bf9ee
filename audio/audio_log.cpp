#include "audio/audio_log.h"

#include <atomic>

namespace ondrava::audio_log {
namespace {

std::atomic<Sink> g_sink{nullptr};

} // namespace

void SetSink(Sink sink) {
    g_sink.store(sink, std::memory_order_release);
}

bool Enabled() {
    return g_sink.load(std::memory_order_acquire) != nullptr;
}

void Say(std::string_view message) {
    if (const Sink sink = g_sink.load(std::memory_order_acquire)) sink(message);
}

} // namespace ondrava::audio_log
