// SPDX-License-Identifier: GPL-3.0-or-later
#include "audio/audio_log.h"

#include <pthread.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

namespace ondrava::audio_log {
namespace {

// A sink that stopped taking messages (a terminal scrolled back, a full pipe)
// holds at most this many: what comes after is counted, not kept.
constexpr size_t kMaxQueued = 1000;

struct Channel {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::string> queue;
    size_t dropped = 0;
    bool stop = false;
    Sink sink = nullptr;
    std::thread writer;
};

std::atomic<Sink> g_sink{nullptr};

// Events noted by render threads: how often each came, and the moment of its
// last coming.
constexpr size_t kRenderEvents = static_cast<size_t>(RenderEvent::kCount);
std::array<std::atomic<uint64_t>, kRenderEvents> g_noted{};
std::array<std::atomic<int64_t>, kRenderEvents> g_lastNotedNs{};
constexpr std::array<const char*, kRenderEvents> kRenderEventText{
    "underrun: the server ran short while a tone sounded",
    "the device did not tell its delay: a block placed as the one before it",
    "stream corked after silence",
    "stream uncorked for a tone",
};

std::string Stamped(std::string_view what, std::chrono::steady_clock::time_point when) {
    char stamp[48];
    std::snprintf(stamp, sizeof stamp, " (monotonic %.6f s)",
                  std::chrono::duration<double>(when.time_since_epoch()).count());
    std::string text(what);
    text += stamp;
    return text;
}

// Never destroyed: a stream's thread stuck on a hung server may still say
// something while the program exits.
Channel& TheChannel() {
    static auto* channel = new Channel;
    return *channel;
}

void WriteOut(Channel& channel) {
    // Named, so that a measure of the program's own work can leave it out.
    pthread_setname_np(pthread_self(), "audio-log");
    std::array<uint64_t, kRenderEvents> said{};
    for (size_t e = 0; e < kRenderEvents; ++e)
        said[e] = g_noted[e].load();
    const auto newlyNoted = [&said] {
        for (size_t e = 0; e < kRenderEvents; ++e)
            if (g_noted[e].load() != said[e]) return true;
        return false;
    };
    std::unique_lock lock(channel.mutex);
    for (;;) {
        channel.wake.wait(lock, [&] {
            return channel.stop || !channel.queue.empty() || channel.dropped > 0 || newlyNoted();
        });
        for (size_t e = 0; e < kRenderEvents; ++e) {
            const uint64_t count = g_noted[e].load();
            if (count == said[e]) continue;
            const std::chrono::steady_clock::time_point last{
                std::chrono::nanoseconds(g_lastNotedNs[e].load())};
            std::string text = kRenderEventText[e];
            if (count - said[e] > 1) text += " (" + std::to_string(count - said[e]) + " times)";
            channel.queue.push_back(Stamped(text, last));
            said[e] = count;
        }
        if (channel.queue.empty() && channel.dropped == 0) return; // stopped, all written
        std::deque<std::string> batch;
        batch.swap(channel.queue);
        const size_t dropped = std::exchange(channel.dropped, 0);
        const Sink sink = channel.sink;
        lock.unlock();
        for (const auto& message : batch)
            sink(message);
        if (dropped > 0)
            sink(std::to_string(dropped) + " messages left out: the log was not being read");
        lock.lock();
    }
}

} // namespace

void SetSink(Sink sink) {
    Channel& channel = TheChannel();
    if (sink) {
        std::lock_guard lock(channel.mutex);
        channel.sink = sink;
        g_sink.store(sink, std::memory_order_release);
        if (!channel.writer.joinable()) {
            channel.stop = false;
            channel.writer = std::thread(WriteOut, std::ref(channel));
        }
        return;
    }
    g_sink.store(nullptr, std::memory_order_release);
    {
        std::lock_guard lock(channel.mutex);
        if (!channel.writer.joinable()) return;
        channel.stop = true;
    }
    channel.wake.notify_one();
    channel.writer.join();
    std::lock_guard lock(channel.mutex);
    channel.sink = nullptr;
}

bool Enabled() {
    return g_sink.load(std::memory_order_acquire) != nullptr;
}

void Say(std::string_view message) {
    if (!Enabled()) return;
    Channel& channel = TheChannel();
    {
        std::lock_guard lock(channel.mutex);
        // Said while the sink was being taken away: nobody listens any more.
        if (!channel.writer.joinable() || channel.stop) return;
        if (channel.queue.size() < kMaxQueued)
            channel.queue.emplace_back(message);
        else
            ++channel.dropped;
    }
    channel.wake.notify_one();
}

void SayAt(std::string_view what, std::chrono::steady_clock::time_point when) {
    if (!Enabled()) return;
    Say(Stamped(what, when));
}

void Note(RenderEvent event, std::chrono::steady_clock::time_point when) {
    if (!Enabled()) return;
    const auto e = static_cast<size_t>(event);
    g_lastNotedNs[e].store(
        std::chrono::duration_cast<std::chrono::nanoseconds>(when.time_since_epoch()).count());
    g_noted[e].fetch_add(1);
    // Wakes the log's thread without its lock: a wake-up that races its check
    // is said with the next message.
    TheChannel().wake.notify_one();
}

} // namespace ondrava::audio_log
