// SPDX-License-Identifier: GPL-3.0-or-later
// The real sweep at a short interval: thousands of ticks never nest and follow
// the stepping rule.
#include "window_fixture.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <algorithm>

#include "nesting_probe.h"

namespace ondrava::testing {
namespace {

// The tone recorder handles events while "sounding", so any nested tick would
// show up as a second tone inside one.
class SweepSoak : public WindowTest {};

TEST_F(SweepSoak, ThousandsOfTicksNeverNestAndFollowTheSteppingRule) {
    CreateAndShow();
    struct PumpingTones : ToneRecorder {
        NestingProbe probe;
        bool Beep(uint32_t f, uint32_t d) override {
            if (f == 1 && d == 0) return true;
            probe.Enter();
            ToneRecorder::Beep(f, d);
            QCoreApplication::processEvents();
            probe.Leave();
            return true;
        }
    } soakTones;
    Bleeper::InstallPlatform({&soakTones, &soakTones, &soakTones, &soakTones, &soakTones});

    form->edtTime->setText("1");
    form->edtDur->setText("0");
    form->edtVal->setText("7");
    form->btnRun->click();
    QElapsedTimer clock;
    clock.start();
    while (soakTones.beeps.size() < 3000 && clock.elapsed() < 60000)
        RunLoopFor(50);
    form->btnRun->click();

    ASSERT_GE(soakTones.beeps.size(), 3000u);
    EXPECT_EQ(soakTones.probe.deepest, 1);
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
