// SPDX-License-Identifier: GPL-3.0-or-later
// The output's stream life with an opener of the test's own: a server that
// hangs while a stream is opened never holds the tone's thread, and sound comes
// back once it answers.
#include "audio/audio_output.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace ondrava::testing {
namespace {

using namespace std::chrono_literals;

// What became of the streams the opener handed out.
struct StreamLog {
    std::atomic<int> detached{0};
    std::atomic<int> destroyed{0};
    std::atomic<int> heardWaits{0};
    std::atomic<bool> heardWaitBeforeDetach{false};
    std::atomic<bool> broken{false}; // the server went away: nothing renders
    std::mutex mutex;
    std::vector<float> rendered; // by a stream that renders
};

// A stream that renders nothing, or one that renders the synth in 5 ms
// blocks at the clock's pace, as a device would ask, into the log.
class FakeStream final : public OutputStream {
  public:
    FakeStream(std::shared_ptr<StreamLog> log, std::shared_ptr<ToneSynth> synth, bool renders,
               bool pauses = false)
        : log_(std::move(log)), synth_(std::move(synth)), pauses_(pauses) {
        if (renders) thread_ = std::thread([this] { Render(); });
    }
    ~FakeStream() override {
        quit_ = true;
        if (thread_.joinable()) thread_.join();
        ++log_->destroyed;
    }
    bool Broken() const override { return log_->broken; }
    bool PausesWhenIdle() const override { return pauses_; }
    bool WaitUntilHeard(std::chrono::steady_clock::time_point) override {
        if (log_->detached == 0) log_->heardWaitBeforeDetach = true;
        ++log_->heardWaits;
        return true;
    }
    void Detach() override {
        detached_ = true;
        while (rendering_)
            std::this_thread::yield();
        ++log_->detached;
    }

  private:
    void Render() {
        float block[240];
        while (!quit_) {
            rendering_ = true;
            if (!detached_ && !log_->broken) {
                synth_->Render(block, 240);
                std::lock_guard lock(log_->mutex);
                log_->rendered.insert(log_->rendered.end(), block, block + 240);
            }
            rendering_ = false;
            std::this_thread::sleep_for(5ms);
        }
    }

    std::shared_ptr<StreamLog> log_;
    std::shared_ptr<ToneSynth> synth_;
    const bool pauses_;
    std::atomic<bool> quit_{false};
    std::atomic<bool> detached_{false};
    std::atomic<bool> rendering_{false};
    std::thread thread_;
};

// An opener standing for the server: it answers, refuses, or hangs until the
// test lets it answer.
class FakeServer {
  public:
    // kAnswersSlowly: answers the connection at once, then takes `slowness`
    // to set the stream up.
    enum class Mode { kAnswers, kAnswersSlowly, kRefuses, kHangs };

    AudioOutput::Opener Opener() {
        return [this](std::shared_ptr<ToneSynth> synth,
                      const std::function<void()>& answered) -> std::unique_ptr<OutputStream> {
            std::unique_lock lock(mutex_);
            ++calls_;
            changed_.notify_all();
            if (mode_ == Mode::kAnswersSlowly) {
                lock.unlock();
                answered();
                std::this_thread::sleep_for(slowness);
                return std::make_unique<FakeStream>(log, synth, renders, pauses);
            }
            changed_.wait(lock, [this] { return mode_ != Mode::kHangs; });
            if (mode_ == Mode::kRefuses) return nullptr;
            return std::make_unique<FakeStream>(log, synth, renders, pauses);
        };
    }
    void Set(Mode mode) {
        std::lock_guard lock(mutex_);
        mode_ = mode;
        changed_.notify_all();
    }
    int Calls() {
        std::lock_guard lock(mutex_);
        return calls_;
    }
    void WaitForCalls(int n) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return calls_ >= n; });
    }

    const std::shared_ptr<StreamLog> log = std::make_shared<StreamLog>();
    std::chrono::milliseconds slowness{0};
    bool renders = false;
    bool pauses = false; // its streams pause while idle

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    Mode mode_ = Mode::kAnswers;
    int calls_ = 0;
};

AudioOutput::Settings Quick() {
    AudioOutput::Settings settings;
    settings.openGrace = 20ms;
    settings.retryInterval = 0ms;
    return settings;
}

// Polls; the output's thread does the work.
template <typename Condition> bool Eventually(Condition condition) {
    for (int i = 0; i < 500; ++i) {
        if (condition()) return true;
        std::this_thread::sleep_for(10ms);
    }
    return condition();
}

TEST(AudioOutputTest, ServerThatAnswersPlaysTheVeryFirstTone) {
    FakeServer server;
    auto settings = Quick();
    settings.openGrace = 10s; // only an unanswered open may run the grace out
    AudioOutput output(settings, server.Opener());
    EXPECT_TRUE(output.Start());
    EXPECT_TRUE(output.Start());
    EXPECT_EQ(server.Calls(), 1);
}

// PipeWire answers the connection at once and takes 50 ms or more to set the
// stream up: the first tone waits for it instead of going silent.
TEST(AudioOutputTest, ServerThatAnsweredIsWaitedForPastTheOpenGrace) {
    FakeServer server;
    server.Set(FakeServer::Mode::kAnswersSlowly);
    server.slowness = 200ms;
    auto settings = Quick(); // 20 ms for a server that has not answered
    settings.answeredGrace = 10s;
    AudioOutput output(settings, server.Opener());
    EXPECT_TRUE(output.Start());
}

TEST(AudioOutputTest, HungServerLeavesTonesSilentUntilItAnswers) {
    FakeServer server;
    server.Set(FakeServer::Mode::kHangs);
    AudioOutput output(Quick(), server.Opener());
    // Each of these would never return if the caller waited on the server.
    EXPECT_FALSE(output.Start());
    server.WaitForCalls(1);
    for (int i = 0; i < 5; ++i)
        EXPECT_FALSE(output.Start());
    EXPECT_EQ(server.Calls(), 1) << "one open at a time";

    server.Set(FakeServer::Mode::kAnswers);
    EXPECT_TRUE(Eventually([&] { return output.Start(); }));
    EXPECT_EQ(server.Calls(), 1);
}

TEST(AudioOutputTest, RefusedOpenIsRetriedAtALaterToneAfterTheInterval) {
    FakeServer server;
    server.Set(FakeServer::Mode::kRefuses);
    auto settings = Quick();
    settings.retryInterval = 1h;
    AudioOutput output(settings, server.Opener());
    EXPECT_FALSE(output.Start());
    EXPECT_FALSE(output.Start());
    EXPECT_EQ(server.Calls(), 1) << "the retry interval has not passed";

    FakeServer retried;
    retried.Set(FakeServer::Mode::kRefuses);
    AudioOutput quick(Quick(), retried.Opener());
    EXPECT_FALSE(quick.Start());
    retried.Set(FakeServer::Mode::kAnswers);
    EXPECT_TRUE(quick.Start());
    EXPECT_EQ(retried.Calls(), 2);
}

TEST(AudioOutputTest, ExitDuringAHungOpenReturnsAndTheLateStreamIsClosed) {
    FakeServer server;
    server.Set(FakeServer::Mode::kHangs);
    {
        AudioOutput output(Quick(), server.Opener());
        EXPECT_FALSE(output.Start());
        server.WaitForCalls(1);
    } // would hang here if the exit waited for the open
    server.Set(FakeServer::Mode::kAnswers);
    EXPECT_TRUE(Eventually([&] { return server.log->destroyed == 1; }));
    EXPECT_EQ(server.log->detached, 1);
}

// At start-up the stream is opened ahead: the first tone, asked for while
// that open still runs, waits for it instead of opening another.
TEST(AudioOutputTest, PreparedOpenServesTheFirstTone) {
    FakeServer server;
    server.Set(FakeServer::Mode::kAnswersSlowly);
    server.slowness = 100ms;
    auto settings = Quick();
    settings.answeredGrace = 10s;
    AudioOutput output(settings, server.Opener());
    output.Prepare();
    server.WaitForCalls(1);
    EXPECT_TRUE(output.Start());
    EXPECT_EQ(server.Calls(), 1);
}

// Would never return if preparing waited on the server.
TEST(AudioOutputTest, PreparingOnAHungServerReturnsAndOpensOnce) {
    FakeServer server;
    server.Set(FakeServer::Mode::kHangs);
    AudioOutput output(Quick(), server.Opener());
    output.Prepare();
    server.WaitForCalls(1);
    output.Prepare();
    EXPECT_FALSE(output.Start());
    EXPECT_EQ(server.Calls(), 1);
    // Answered before the end, so that no open outlives the test's server.
    server.Set(FakeServer::Mode::kAnswers);
    EXPECT_TRUE(Eventually([&] { return output.Start(); }));
}

TEST(AudioOutputTest, SilenceReleasesTheStreamAndTheNextToneOpensAnother) {
    FakeServer server;
    auto settings = Quick();
    settings.openGrace = 10s;
    settings.idleRelease = 0ms;
    AudioOutput output(settings, server.Opener());
    EXPECT_TRUE(output.Start());
    EXPECT_TRUE(Eventually([&] { return server.log->destroyed == 1; }));
    EXPECT_EQ(server.log->detached, 1);
    EXPECT_TRUE(output.Start());
    EXPECT_EQ(server.Calls(), 2);
}

// A stream that pauses while idle costs nothing then and is kept for
// minutes; one that keeps its device running is released soon. Each row lets
// only the release that applies to its stream come due.
TEST(AudioOutputTest, SilenceReleasesEachKindOfStreamAfterItsOwnTime) {
    struct Row {
        bool pauses;
        std::chrono::milliseconds idleRelease, pausedRelease;
    };
    for (const Row row : {Row{false, 0ms, 10min}, Row{true, 10min, 0ms}}) {
        SCOPED_TRACE(row.pauses ? "pauses while idle" : "keeps running");
        FakeServer server;
        server.pauses = row.pauses;
        auto settings = Quick();
        settings.openGrace = 10s;
        settings.idleRelease = row.idleRelease;
        settings.pausedRelease = row.pausedRelease;
        AudioOutput output(settings, server.Opener());
        EXPECT_TRUE(output.Start());
        EXPECT_TRUE(Eventually([&] { return server.log->destroyed == 1; }));
    }
}

// The server goes away while a tone sounds and a later one is queued: the
// next tone is told at once that nothing plays, and the stream opened after
// that starts from silence, with nothing queued for the dead one and no tone
// picked up at full level.
TEST(AudioOutputTest, BrokenStreamLeavesNoStaleSoundForTheNextOne) {
    FakeServer server;
    server.renders = true;
    auto settings = Quick();
    settings.openGrace = 10s;
    settings.retryInterval = 100ms;
    AudioOutput output(settings, server.Opener());
    ASSERT_TRUE(output.Start());
    output.Synth().PlaySine(1000, ToneSynth::kEndless);
    ASSERT_TRUE(Eventually([&] {
        std::lock_guard lock(server.log->mutex);
        return server.log->rendered.size() > 4800;
    }));
    server.log->broken = true;
    output.Synth().PlaySine(1500, 48000); // asked for as the stream broke

    EXPECT_FALSE(output.Start()) << "a dead stream is reported as running";
    EXPECT_EQ(server.log->detached, 1);
    server.log->broken = false;
    {
        std::lock_guard lock(server.log->mutex);
        server.log->rendered.clear();
    }
    ASSERT_TRUE(Eventually([&] { return output.Start(); }));
    EXPECT_EQ(server.Calls(), 2);
    ASSERT_TRUE(Eventually([&] {
        std::lock_guard lock(server.log->mutex);
        return server.log->rendered.size() > 4800;
    }));
    std::lock_guard lock(server.log->mutex);
    for (size_t n = 0; n < server.log->rendered.size(); ++n)
        ASSERT_EQ(server.log->rendered[n], 0.0f) << n;
}

} // namespace
} // namespace ondrava::testing

namespace ondrava::testing {
namespace {

// Exit while a tone sounds: the tone fades out and is heard to its end before
// the stream is let go; a stream disconnected with the tone queued clicks.
TEST(AudioOutputExit, ToneSoundingAtExitFadesBeforeTheStreamGoes) {
    FakeServer server;
    server.renders = true;
    {
        AudioOutput output(Quick(), server.Opener());
        ASSERT_TRUE(output.Start());
        output.Synth().PlaySine(1000, ToneSynth::kEndless);
        ASSERT_TRUE(Eventually([&] {
            std::lock_guard lock(server.log->mutex);
            return server.log->rendered.size() > 4800;
        }));
    }
    EXPECT_TRUE(server.log->heardWaitBeforeDetach);
    std::lock_guard lock(server.log->mutex);
    const auto& out = server.log->rendered;
    const auto last = std::find_if(out.rbegin(), out.rend(), [](float v) { return v != 0.0f; });
    ASSERT_NE(last, out.rend());
    const size_t end = static_cast<size_t>(out.rend() - last);
    // The last half millisecond before silence is the fade's tail, far below full level.
    for (size_t n = end - 24; n < end; ++n)
        EXPECT_LT(std::abs(out[n]), 0.05f) << n;
}

// A tone that ended just before the exit may still be on its way to the
// speaker: the stream waits for it too. Long after, nothing is waited for.
TEST(AudioOutputExit, ToneEndedJustBeforeIsHeardBeforeTheStreamGoes) {
    for (const bool justBefore : {true, false}) {
        FakeServer server;
        server.renders = true;
        {
            AudioOutput output(Quick(), server.Opener());
            ASSERT_TRUE(output.Start());
            output.Synth().PlaySine(1000, 480);
            ASSERT_TRUE(Eventually([&] { return output.Synth().IsIdle(); }));
            if (!justBefore)
                std::this_thread::sleep_for(AudioOutput::Settings{}.exitFadeWait + 50ms);
        }
        EXPECT_EQ(server.log->heardWaitBeforeDetach, justBefore) << justBefore;
    }
}

// A stream that renders nothing never lets the fade finish: exit still goes.
TEST(AudioOutputExit, StalledStreamDoesNotHoldTheExit) {
    FakeServer server;
    {
        AudioOutput output(Quick(), server.Opener());
        ASSERT_TRUE(output.Start());
        output.Synth().PlaySine(1000, ToneSynth::kEndless);
    }
    EXPECT_EQ(server.log->heardWaits, 0);
    EXPECT_EQ(server.log->detached, 1);
}

} // namespace
} // namespace ondrava::testing
