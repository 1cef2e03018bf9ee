// SPDX-License-Identifier: GPL-3.0-or-later
#include "audio/audio_log.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace ondrava::testing {
namespace {

// The sink is a plain function: what it saw lives here.
struct Seen {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> messages;
    std::vector<std::thread::id> threads;
    bool blocked = false; // the sink waits until this is cleared
    bool inSink = false;
};
Seen* g_seen = nullptr;

void RecordingSink(std::string_view message) {
    std::unique_lock lock(g_seen->mutex);
    g_seen->inSink = true;
    g_seen->changed.notify_all();
    g_seen->changed.wait_for(lock, std::chrono::seconds(10), [] { return !g_seen->blocked; });
    g_seen->messages.emplace_back(message);
    g_seen->threads.push_back(std::this_thread::get_id());
}

class AudioLogTest : public ::testing::Test {
  protected:
    void SetUp() override {
        g_seen = &seen_;
        audio_log::SetSink(&RecordingSink);
    }
    void TearDown() override {
        Unblock();
        audio_log::SetSink(nullptr);
        g_seen = nullptr;
    }
    void Block() {
        std::lock_guard lock(seen_.mutex);
        seen_.blocked = true;
    }
    void Unblock() {
        std::lock_guard lock(seen_.mutex);
        seen_.blocked = false;
        seen_.changed.notify_all();
    }
    void WaitUntilInSink() {
        std::unique_lock lock(seen_.mutex);
        seen_.changed.wait_for(lock, std::chrono::seconds(10), [this] { return seen_.inSink; });
    }
    Seen seen_;
};

TEST_F(AudioLogTest, EverythingSaidArrivesInOrderOffTheSayersThreads) {
    std::vector<std::thread> sayers;
    for (int t = 0; t < 4; ++t) {
        sayers.emplace_back([t] {
            for (int i = 0; i < 200; ++i)
                audio_log::Say(std::to_string(t) + ":" + std::to_string(i));
        });
    }
    for (auto& sayer : sayers)
        sayer.join();
    audio_log::SetSink(nullptr); // writes out what is queued before it returns

    ASSERT_EQ(seen_.messages.size(), 800u);
    std::vector<int> next(4, 0);
    for (const auto& message : seen_.messages) {
        const int t = message[0] - '0';
        EXPECT_EQ(message.substr(2), std::to_string(next[t]++)) << "out of order for sayer " << t;
    }
    for (const auto& id : seen_.threads)
        EXPECT_EQ(id, seen_.threads.front()) << "the sink runs on one thread of its own";
    for (const auto& sayer : sayers)
        EXPECT_NE(seen_.threads.front(), sayer.get_id());
}

// The stream's thread says things while it has milliseconds to spare: a sink
// stuck in a write must not hold it, and must not make the queue grow without
// bound.
TEST_F(AudioLogTest, SayingNeverWaitsForAStuckSinkAndKeepsABoundedQueue) {
    Block();
    audio_log::Say("first");
    WaitUntilInSink(); // the writer holds "first" and waits
    const auto began = std::chrono::steady_clock::now();
    for (int i = 0; i < 5000; ++i)
        audio_log::Say("more");
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(5))
        << "Say waited for the sink";
    {
        std::lock_guard lock(seen_.mutex);
        EXPECT_TRUE(seen_.messages.empty());
    }
    Unblock();
    audio_log::SetSink(nullptr);

    ASSERT_GE(seen_.messages.size(), 3u);
    EXPECT_EQ(seen_.messages.front(), "first");
    EXPECT_LT(seen_.messages.size(), 5000u) << "the queue kept everything a stuck sink missed";
    EXPECT_NE(seen_.messages.back().find("left out"), std::string::npos)
        << "what was dropped is not counted: " << seen_.messages.back();
}

TEST_F(AudioLogTest, NothingIsQueuedOnceTheSinkIsGone) {
    audio_log::SetSink(nullptr);
    EXPECT_FALSE(audio_log::Enabled());
    audio_log::Say("after");
    audio_log::SetSink(&RecordingSink);
    audio_log::Say("again");
    audio_log::SetSink(nullptr);
    ASSERT_EQ(seen_.messages.size(), 1u);
    EXPECT_EQ(seen_.messages.front(), "again");
}

// The benchmark and a user's report line the output's words up with ticks and
// traces by this stamp: seconds of the monotonic clock, to the microsecond.
TEST_F(AudioLogTest, AStampedLineCarriesTheMonotonicClocksReading) {
    const std::chrono::steady_clock::time_point when(std::chrono::microseconds(4047614090));
    audio_log::SayAt("underrun: the server ran short", when);
    audio_log::SetSink(nullptr);
    ASSERT_EQ(seen_.messages.size(), 1u);
    EXPECT_EQ(seen_.messages.front(), "underrun: the server ran short (monotonic 4047.614090 s)");
}

} // namespace
} // namespace ondrava::testing
