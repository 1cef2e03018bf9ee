// SPDX-License-Identifier: GPL-3.0-or-later
// The window timer under a real event loop: ticks never nest, whether the
// tick handles events itself or its error report is open, and the one
// pending tick runs afterwards.

#include "platform/exceptions.h"
#include "widgets/application.h"
#include "widgets/track_bar.h"
#include "widgets/window_timer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "nesting_probe.h"

namespace ondrava::testing {
namespace {

// Handles events for a while, as a long tone's wait does.
void PumpFor(int ms) {
    // Without a wait flag processEvents returns once nothing is pending, so the loop keeps calling
    // it until the time is up. A timer event handled in here is what could enter a tick a second
    // time.
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}

class WindowTimerTest : public ::testing::Test {
  protected:
    std::vector<MessageBoxRequest> boxes;
    void SetUp() override {
        // Collects the error boxes in place of showing them. The presenter holds this, so TearDown
        // removes it before the fixture goes away.
        Application::Instance().SetBoxPresenter(
            [this](const MessageBoxRequest& b) { boxes.push_back(b); });
    }
    void TearDown() override { Application::Instance().SetBoxPresenter(nullptr); }
};

TEST_F(WindowTimerTest, TickThatHandlesEventsIsNeverEnteredAgain) {
    NestingProbe probe;
    WindowTimer timer;
    timer.SetInterval(2);
    timer.SetOnTimer([&] {
        probe.Enter();
        // With an interval of 2 ms, about twelve expirations fall due in these 25 ms.
        PumpFor(25); // many expirations fall due meanwhile
        probe.Leave();
    });
    RunLoopFor(300);
    timer.SetEnabled(false);
    EXPECT_EQ(probe.deepest, 1);
    // Some twelve ticks of 25 ms would fit into 300 ms; asking for three leaves room for a slow
    // machine.
    EXPECT_GE(probe.ticks, 3) << "the pending tick runs after each one";
}

TEST_F(WindowTimerTest, TickWhoseErrorBoxIsOpenIsNeverEnteredAgain) {
    NestingProbe probe;
    int reportsOpen = 0, ticksDuringReport = 0;
    Application::Instance().SetBoxPresenter([&](const MessageBoxRequest& b) {
        boxes.push_back(b);
        ++reportsOpen;
        // The count is taken before and after pumping, so the difference is the number of ticks
        // that ran while the box was open.
        const int before = probe.ticks;
        PumpFor(25); // a modal box runs its own event loop
        ticksDuringReport += probe.ticks - before;
        --reportsOpen;
    });
    WindowTimer timer;
    timer.SetInterval(2);
    timer.SetOnTimer([&] {
        probe.Enter();
        probe.Leave();
        // Leave has already run, so the throw does not upset the probe's depth.
        throw EConvertError("'x' is not a valid integer value");
    });
    RunLoopFor(200);
    timer.SetEnabled(false);
    EXPECT_EQ(ticksDuringReport, 0);
    EXPECT_GE(boxes.size(), 2u) << "the timer stays armed after a failure";
    EXPECT_EQ(boxes[0].text, "'x' is not a valid integer value.");
}

TEST_F(WindowTimerTest, DisablingDuringATickDropsThePendingTick) {
    int ticks = 0;
    WindowTimer timer;
    timer.SetInterval(2);
    timer.SetOnTimer([&] {
        ++ticks;
        PumpFor(20);
        // By now expirations have fallen due during the 20 ms of pumping, so a count of 1 shows
        // that none of them ran later.
        timer.SetEnabled(false);
    });
    RunLoopFor(150);
    EXPECT_EQ(ticks, 1);
}

TEST_F(WindowTimerTest, IntervalZeroOrDisabledNeverTicks) {
    int ticks = 0;
    WindowTimer timer;
    timer.SetOnTimer([&] { ++ticks; });
    timer.SetInterval(0);
    EXPECT_FALSE(timer.Armed());
    RunLoopFor(50);
    timer.SetInterval(5);
    // Disabled before the loop runs again, so the 5 ms interval gets no chance to fire.
    timer.SetEnabled(false);
    RunLoopFor(50);
    EXPECT_EQ(ticks, 0);
    timer.SetEnabled(true);
    EXPECT_TRUE(timer.Armed());
}

TEST_F(WindowTimerTest, LongIntervalIsArmedAndDoesNotFireEarly) {
    int ticks = 0;
    WindowTimer timer;
    timer.SetOnTimer([&] { ++ticks; });
    // The largest 32-bit value, about 49.7 days. Narrowed to a signed int it would become -1.
    timer.SetInterval(4294967295u);
    EXPECT_TRUE(timer.Armed());
    RunLoopFor(50);
    EXPECT_EQ(ticks, 0);
}

} // namespace
} // namespace ondrava::testing
