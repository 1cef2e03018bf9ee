// The window timer under a real event loop: ticks never nest, whether the
// tick handles events itself or its error report is open, and the one
// pending tick runs afterwards.
#include "window_fixture.h"

#include "platform/exceptions.h"
#include "platform/qt/track_bar.h"
#include "platform/qt/window_timer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

namespace ondrava::testing {
namespace {

// Handles events for a while, as a long tone's wait does.
void PumpFor(int ms) {
    // processEvents returns at once when nothing is pending, so this spins until the time is up.
    // Called from inside a tick, it gives an expired timer the chance to enter that tick again.
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents);
}

// If the quit falls due while a tick is pumping events, exec returns only after that tick has
// unwound, so the run can last longer than asked.
void RunLoopFor(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// A tick entered inside another raises depth to 2, and deepest keeps that peak after both have
// left. A result of 1 means ticks ran, but only one after another.
struct NestingProbe {
    int depth = 0;
    int deepest = 0;
    int ticks = 0;
    void Enter() {
        ++ticks;
        deepest = std::max(deepest, ++depth);
    }
    void Leave() { --depth; }
};

class WindowTimerTest : public ::testing::Test {
  protected:
    std::vector<MessageBoxRequest> boxes;
    void SetUp() override {
        Application::Instance().SetBoxPresenter([this](const MessageBoxRequest& b) { boxes.push_back(b); });
    }
    void TearDown() override { Application::Instance().SetBoxPresenter(nullptr); }
};

TEST_F(WindowTimerTest, TickThatHandlesEventsIsNeverEnteredAgain) {
    NestingProbe probe;
    WindowTimer timer;
    timer.SetInterval(2);
    timer.SetOnTimer([&] {
        probe.Enter();
        // At an interval of 2, about a dozen expirations fit into this wait. With 25 ms a tick,
        // 300 ms has room for roughly twelve ticks, so expecting three leaves slack for a slow
        // machine.
        PumpFor(25); // many expirations fall due meanwhile
        probe.Leave();
    });
    RunLoopFor(300);
    timer.SetEnabled(false);
    EXPECT_EQ(probe.deepest, 1);
    EXPECT_GE(probe.ticks, 3) << "the pending tick runs after each one";
}

TEST_F(WindowTimerTest, TickWhoseErrorBoxIsOpenIsNeverEnteredAgain) {
    NestingProbe probe;
    int reportsOpen = 0, ticksDuringReport = 0;
    Application::Instance().SetBoxPresenter([&](const MessageBoxRequest& b) {
        boxes.push_back(b);
        ++reportsOpen;
        // The probe was already left when the exception was thrown, so its depth cannot reveal a
        // tick that runs while the box is open. Comparing the tick count before and after the
        // pumping does.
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
        throw EConvertError("'x' is not a valid integer value");
    });
    RunLoopFor(200);
    timer.SetEnabled(false);
    EXPECT_EQ(ticksDuringReport, 0);
    EXPECT_GE(boxes.size(), 2u) << "the timer stays armed after a failure";
    // The reported text ends in a full stop that the thrown message lacks.
    EXPECT_EQ(boxes[0].text, "'x' is not a valid integer value.");
}

TEST_F(WindowTimerTest, DisablingDuringATickDropsThePendingTick) {
    int ticks = 0;
    WindowTimer timer;
    timer.SetInterval(2);
    timer.SetOnTimer([&] {
        ++ticks;
        // Pumping past several intervals lets a further tick become pending before the timer is
        // disabled. The rest of the 150 ms gives it time to run if it was not dropped.
        PumpFor(20);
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
    // No events are handled between these two calls, so the timer cannot fire in the moment it is
    // armed.
    timer.SetInterval(5);
    timer.SetEnabled(false);
    RunLoopFor(50);
    EXPECT_EQ(ticks, 0);
    // The interval of 5 set while preparing the disabled case is still in force, so enabling alone
    // arms the timer.
    timer.SetEnabled(true);
    EXPECT_TRUE(timer.Armed());
}

TEST_F(WindowTimerTest, LongIntervalIsArmedAndDoesNotFireEarly) {
    int ticks = 0;
    WindowTimer timer;
    timer.SetOnTimer([&] { ++ticks; });
    // The largest 32-bit unsigned value, which would become -1 if narrowed to a signed int.
    timer.SetInterval(4294967295u);
    EXPECT_TRUE(timer.Armed());
    RunLoopFor(50);
    EXPECT_EQ(ticks, 0);
}

// The real sweep at a short interval: the tone recorder handles events while
// "sounding", so any nested tick would show up as a second tone inside one.
class SweepSoak : public WindowTest {};

TEST_F(SweepSoak, ThousandsOfTicksNeverNestAndFollowTheSteppingRule) {
    CreateAndShow();
    struct PumpingTones : ToneRecorder {
        NestingProbe probe;
        bool Beep(uint32_t f, uint32_t d) override {
            // Silencing requests are neither recorded nor pumped, so beeps holds sweep tones only
            // and can be compared one by one below.
            if (f == 1 && d == 0) return true;
            probe.Enter();
            ToneRecorder::Beep(f, d);
            QCoreApplication::processEvents();
            probe.Leave();
            return true;
        }
    } soakTones;
    // Replaces the recorder installed by SetUp, so the sweep's tones arrive here and not in the
    // fixture's own list.
    Bleeper::InstallPlatform({&soakTones, &soakTones, &soakTones, &soakTones, &soakTones});

    // The 0 and the 7 return in the checks below as each tone's duration and the step between
    // tones.
    form->edtTime->setText("1");
    form->edtDur->setText("0");
    form->edtVal->setText("7");
    form->btnRun->click();
    QElapsedTimer clock;
    clock.start();
    while (soakTones.beeps.size() < 3000 && clock.elapsed() < 60000) RunLoopFor(50);
    form->btnRun->click();

    ASSERT_GE(soakTones.beeps.size(), 3000u);
    EXPECT_EQ(soakTones.probe.deepest, 1);
    // The first tone is 15007, since the step is added before sounding. After 714 steps the
    // position is 19998; the next step is capped at 20000 and wraps, so 15000 sounds and 20000
    // never does. One round is 715 tones, so 3000 tones cover four full rounds.
    uint32_t position = 15000;
    for (const auto& [f, d] : soakTones.beeps) {
        position = std::min<uint32_t>(position + 7, 20000);
        if (position == 20000) position = 15000;
        ASSERT_EQ(f, position);
        ASSERT_EQ(d, 0u);
    }
    EXPECT_TRUE(boxes.empty());
}

} // namespace
} // namespace ondrava::testing
