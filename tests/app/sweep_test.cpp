// SPDX-License-Identifier: GPL-3.0-or-later
// The sweep driven tick by tick through the window's own handlers, with the
// tone generator talking to a recorder.
#include "window_fixture.h"

#include "widgets/track_bar.h"
#include "widgets/window_timer.h"

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>

#include <algorithm>
#include <map>

namespace ondrava::testing {
namespace {

// Drives the sweep without waiting for real time: Ticks calls the window's timer handler directly
// and returns the frequencies the recorder was asked to sound. A tick adds the step from edtVal to
// the slider position, holds the sum inside 15000 to 20000, turns 20000 into 15000 and then sounds
// the result for the duration in edtDur. The tests share the form, the recorder in tones, the
// recorded message boxes and a count of change events, so those that set the slider up first reset
// the count or compare against a known start.
class SweepTest : public WindowTest {
  protected:
    int changeEvents = 0;

    // The counter goes in after the window has been created and shown, so changeEvents starts at
    // zero for the test body whatever the showing did to the slider.
    void SetUp() override {
        WindowTest::SetUp();
        CreateAndShow();
        // Count the slider's change events on their way to the readouts.
        form->trbFreq->SetOnChange([this] {
            ++changeEvents;
            // Passing the event on keeps edtMon and pgbState in step with the slider, which
            // several tests check after a move.
            form->trbFreqChange();
        });
    }

    // Works whether or not the sweep is running, since it goes past the timer. Earlier tones are
    // dropped first, so afterwards tones.beeps holds this call's pairs and nothing older. Ticks
    // that are meant to fail go through Application::Dispatch instead, where the failure ends up
    // in boxes.
    std::vector<uint32_t> Ticks(int count) {
        tones.beeps.clear();
        for (int i = 0; i < count; ++i)
            form->Timer1Timer();
        return tones.Frequencies();
    }
};

// From 15000 in steps of 10, tick n sounds 15000 + 10n: tick 499 gives 19990, and tick 500 reaches
// 20000 and comes out as 15000. The 501st tick shows that the next round starts like the first.
TEST_F(SweepTest, DesignValuesCycleThroughTheBandInFiveHundredTicks) {
    const auto sounded = Ticks(501);
    ASSERT_EQ(sounded.size(), 501u);
    EXPECT_EQ(sounded[0], 15010u);
    EXPECT_EQ(sounded[498], 19990u);
    EXPECT_EQ(sounded[499], 15000u) << "the 500th reaches 20000 and wraps";
    EXPECT_EQ(sounded[500], 15010u);
    std::map<uint32_t, int> times;
    // One full round is the first 500 ticks. The 501st is left out because its 15010 would count
    // twice.
    for (size_t i = 0; i < 500; ++i)
        ++times[sounded[i]];
    EXPECT_EQ(times.size(), 500u);
    for (uint32_t f = 15000; f <= 19990; f += 10)
        EXPECT_EQ(times[f], 1) << f;
    // The top of the band is a turning point and not a tone: the position passes through 20000 but
    // the tone is read after the wrap.
    EXPECT_EQ(times.count(20000), 0u);
    for (const auto& [f, d] : tones.beeps)
        EXPECT_EQ(d, 1000u);
    EXPECT_TRUE(boxes.empty());
}

// A row gives the position to start from, the step as typed, and the frequencies expected. The
// length of sounded also decides how many ticks are run.
struct StepCase {
    const char* name;
    int32_t start;
    const char* step;
    std::vector<uint32_t> sounded;
};

class Stepping : public SweepTest, public ::testing::WithParamInterface<StepCase> {};

TEST_P(Stepping, SoundsMinMaxOfTheSumWrappingAtTheTop) {
    const StepCase& c = GetParam();
    // The start position is set by assignment and sounds nothing itself; the first recorded tone
    // already has one step added.
    form->trbFreq->SetPosition(c.start);
    form->edtVal->setText(QString::fromLatin1(c.step));
    EXPECT_EQ(Ticks(static_cast<int>(c.sounded.size())), c.sounded);
    EXPECT_TRUE(boxes.empty());
}

// The less obvious rows: 19995 + 10 = 20005 is cut to 20000 and then wraps to 15000, so the 5 left
// over is lost. 15000 + 2147483647 overflows 32 bits to -2147468649, which the lower limit turns
// into 15000 again on each tick. A negative step stops at 15000 and does not wrap to the top. A
// leading $ marks a hexadecimal step, so $A is 10.
INSTANTIATE_TEST_SUITE_P(
    Steps, Stepping,
    ::testing::Values(
        StepCase{"zero", 15500, "0", {15500, 15500, 15500}},
        StepCase{"zeroAtTheTopWrapsOnce", 20000, "0", {15000, 15000, 15000}},
        StepCase{"negative", 15050, "-10", {15040, 15030, 15020, 15010, 15000, 15000, 15000}},
        StepCase{"fiveThousand", 15000, "5000", {15000, 15000}},
        StepCase{"wrapsNegativeInThirtyTwoBits", 15000, "2147483647", {15000, 15000, 15000}},
        StepCase{"hexStep", 19990, "$A", {15000, 15010}},
        StepCase{"overshootLandsOnTheBottom", 19995, "10", {15000, 15010}}),
    [](const auto& info) { return std::string(info.param.name); });

// The band is not a multiple of 30: tick 166 gives 15000 + 166 * 30 = 19980, and tick 167 would
// give 20010, which is cut to 20000 and wraps. Rounds therefore restart at exactly 15000 and do
// not drift.
TEST_F(SweepTest, StepOfThirtyReturnsToTheBottomOnTheHundredAndSixtySeventhTick) {
    form->edtVal->setText("30");
    const auto sounded = Ticks(167);
    EXPECT_EQ(sounded[0], 15030u);
    EXPECT_EQ(sounded[165], 19980u);
    EXPECT_EQ(sounded[166], 15000u);
}

TEST_F(SweepTest, ChangeEventsRunOnlyWhenThePositionMovesAndTwiceAtTheWrap) {
    form->edtVal->setText("0");
    Ticks(3);
    EXPECT_EQ(changeEvents, 0);

    form->edtVal->setText("-10");
    Ticks(2); // at the bottom already: the clamp keeps it there
    EXPECT_EQ(changeEvents, 0);

    form->trbFreq->SetPosition(19990);
    // Moving the slider to 19990 raised an event of its own, which must not count towards the tick
    // below.
    changeEvents = 0;
    form->edtVal->setText("10");
    Ticks(1);
    // The tick assigns the position twice, 19990 to 20000 and then 20000 to 15000, and both are
    // real moves. Readouts are left showing the second one.
    EXPECT_EQ(changeEvents, 2) << "once for 20000, once for the wrap";
    EXPECT_EQ(Text(form->edtMon->text()), "47835");
    EXPECT_EQ(form->pgbState->value(), 150);
}

// With the box unchecked the text in edtVal is not converted, so it cannot fail, and the wrap is
// skipped too: 20000 is sounded here although a sweeping tick would turn it into 15000.
TEST_F(SweepTest, UncheckedAutoRunSoundsThePositionWithoutReadingTheStep) {
    form->chkRun->setChecked(false);
    form->trbFreq->SetPosition(20000);
    form->edtVal->setText("not a number");
    EXPECT_EQ(Ticks(3), (std::vector<uint32_t>{20000, 20000, 20000}));
    EXPECT_TRUE(boxes.empty());
}

// The captions name the present state and not what a click will do: &Run is shown while running
// and Sto&p while stopped. The accelerator changes with the caption.
TEST_F(SweepTest, StartArmsTheTimerFromTimeChangeAndStopSilencesAndDisarms) {
    form->edtTime->setText("250");
    form->btnRun->click();
    EXPECT_TRUE(form->Running());
    EXPECT_EQ(Text(form->btnRun->text()), "&Run");
    EXPECT_EQ(Text(form->btnRun->shortcut().toString()), "Alt+R");
    EXPECT_TRUE(form->Timer1->Enabled());
    EXPECT_TRUE(form->Timer1->Armed());
    EXPECT_EQ(form->Timer1->Interval(), 250u);
    // Start just arms the timer, so the first tone has to wait for a full interval.
    EXPECT_TRUE(tones.beeps.empty()) << "nothing sounds at Start";

    form->btnRun->click();
    EXPECT_FALSE(form->Running());
    EXPECT_EQ(Text(form->btnRun->text()), "Sto&p");
    EXPECT_FALSE(form->Timer1->Enabled());
    EXPECT_EQ(tones.Silencings(), 1u);
    EXPECT_TRUE(boxes.empty());
}

// The text is converted as a signed number and then used as unsigned, so -1 becomes 4294967295
// milliseconds. An interval of zero leaves the timer unarmed although the window counts as
// running.
TEST_F(SweepTest, TimeChangeTakenAsUnsignedAndZeroNeverTicks) {
    form->edtTime->setText("-1");
    form->btnRun->click();
    EXPECT_EQ(form->Timer1->Interval(), 4294967295u);
    EXPECT_TRUE(form->Timer1->Armed());
    form->btnRun->click();

    form->edtTime->setText("0");
    form->btnRun->click();
    EXPECT_TRUE(form->Running()) << "shows Running";
    EXPECT_FALSE(form->Timer1->Armed()) << "but never ticks";
    form->btnRun->click();
    EXPECT_FALSE(form->Running());
}

// ---- the failure rows ----

TEST_F(SweepTest, StartWithoutTheRunningPictureStaysStoppedUnderTheRunningCaption) {
    // The cache key identifies the pixmap's contents, so an equal key later means that the picture
    // was not replaced.
    const qint64 before = form->imgSrc->pixmap().cacheKey();
    std::filesystem::remove(workDir / "skin" / "mos2.bmp");
    form->btnRun->click();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text,
              "Cannot open file \"" + PicturePath("mos2.bmp") + "\". No such file or directory.");
    // The caption is changed before the picture is loaded, and the running state after it. A
    // failed load therefore leaves the new caption with the old state.
    EXPECT_EQ(Text(form->btnRun->text()), "&Run");
    EXPECT_EQ(form->imgSrc->pixmap().cacheKey(), before) << "previous picture kept";
    EXPECT_FALSE(form->Running());
    EXPECT_FALSE(form->Timer1->Enabled());
}

// The running state is set before edtTime is converted, so a bad text stops Start between the two:
// running, with the timer still off.
TEST_F(SweepTest, StartWithABadTimeChangeIsRunningWithoutTicks) {
    form->edtTime->setText("1e3");
    form->btnRun->click();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "'1e3' is not a valid integer value.");
    EXPECT_EQ(Text(form->btnRun->text()), "&Run");
    EXPECT_TRUE(form->Running());
    EXPECT_FALSE(form->Timer1->Enabled());
    form->btnRun->click(); // the next click takes the Stop path
    EXPECT_FALSE(form->Running());
}

// Stop also changes the caption first and loads the picture next. When the load fails, silencing
// and disarming are not reached and the sweep carries on under the stopped caption.
TEST_F(SweepTest, StopWithoutTheStoppedPictureKeepsTheSweepGoing) {
    form->btnRun->click();
    std::filesystem::remove(workDir / "skin" / "mos1.bmp");
    form->btnRun->click();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(Text(form->btnRun->text()), "Sto&p");
    EXPECT_TRUE(form->Running());
    EXPECT_TRUE(form->Timer1->Enabled());
    EXPECT_EQ(tones.Silencings(), 0u) << "NoSound not reached";
}

TEST_F(SweepTest, BadStepFailsBeforeAnythingMoves) {
    form->edtVal->setText("");
    // Enabled by hand, because the sweep was not started here and the last check needs an armed
    // timer to look at.
    form->Timer1->SetEnabled(true); // whatever the tick does, the timer stays armed
    Application::Instance().Dispatch([this] { form->Timer1Timer(); });
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "'' is not a valid integer value.");
    // The step is converted before the slider is touched, so a failure leaves position, tones and
    // pumps as they were.
    EXPECT_EQ(form->trbFreq->Position(), 15000);
    EXPECT_TRUE(tones.beeps.empty());
    EXPECT_EQ(tones.pumps, 0);
    EXPECT_TRUE(form->Timer1->Armed());
}

struct DurationFailure {
    const char* duration;
    const char* message;
};

class BadDuration : public SweepTest, public ::testing::WithParamInterface<DurationFailure> {};

// Unlike a bad step, a bad duration is found after the slider has moved. Two failing ticks still
// take it from 15000 to 15020, with one message box for each.
TEST_P(BadDuration, StepsTheSliderThenFailsWithoutATone) {
    form->edtDur->setText(QString::fromLatin1(GetParam().duration));
    for (int i = 0; i < 2; ++i)
        Application::Instance().Dispatch([this] { form->Timer1Timer(); });
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[1].text, GetParam().message);
    EXPECT_EQ(form->trbFreq->Position(), 15020) << "the slider still sweeps";
    EXPECT_EQ(Text(form->edtMon->text()), "47899");
    EXPECT_TRUE(tones.beeps.empty());
}

// A trailing space already makes the text invalid. Negative numbers do convert, and are refused
// later by the tone generator when they lie below -1.
INSTANTIATE_TEST_SUITE_P(Rows, BadDuration,
                         ::testing::Values(DurationFailure{"10 ",
                                                           "'10 ' is not a valid integer value."},
                                           DurationFailure{"-2", "Bleeper: MSecs < -1."},
                                           DurationFailure{"-5", "Bleeper: MSecs < -1."}));

// -1 is the lowest duration let through, and arrives at the recorder as the unsigned 4294967295.
TEST_F(SweepTest, DurationOfMinusOneGoesToTheToneServiceUnchanged) {
    form->edtDur->setText("-1");
    Ticks(1);
    ASSERT_EQ(tones.beeps.size(), 1u);
    EXPECT_EQ(tones.beeps[0], (std::pair<uint32_t, uint32_t>{15010, 4294967295u}));
}

TEST_F(SweepTest, TestToneLeavesTheSweepAlone) {
    form->btnRun->click();
    form->trbFreq->SetPosition(17000);
    form->btnTest->click();
    EXPECT_EQ(tones.beeps, (std::vector<std::pair<uint32_t, uint32_t>>{{1900, 100}}));
    EXPECT_TRUE(form->Running());
    EXPECT_EQ(form->trbFreq->Position(), 17000);
}

// Assignments from code raise the event when the position moves, but a user action raises it even
// at the end of the track. That is what replaces the typed text here.
TEST_F(SweepTest, UserScrollRunsTheChangeEventEvenWhenThePositionStays) {
    form->edtMon->setText("typed");
    form->trbFreq->triggerAction(QAbstractSlider::SliderSingleStepSub); // at the bottom already
    EXPECT_EQ(changeEvents, 1);
    EXPECT_EQ(Text(form->edtMon->text()), "47835");
    // A page is 2 and a single step 1, hence 15002 and then 15003, with one event for each of the
    // three actions.
    form->trbFreq->triggerAction(QAbstractSlider::SliderPageStepAdd);
    EXPECT_EQ(form->trbFreq->Position(), 15002);
    form->trbFreq->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    EXPECT_EQ(form->trbFreq->Position(), 15003);
    EXPECT_EQ(changeEvents, 3);
}

// A screen reader sets the slider through its value interface: the readouts
// follow, and the next tick steps on from there, since the slider keeps one
// position only.
TEST_F(SweepTest, SliderSetThroughTheAccessibilityInterfaceIsThePosition) {
    QAccessibleInterface* slider = QAccessible::queryAccessibleInterface(form->trbFreq);
    ASSERT_NE(slider, nullptr);
    ASSERT_NE(slider->valueInterface(), nullptr);
    slider->valueInterface()->setCurrentValue(18500);
    EXPECT_EQ(form->trbFreq->Position(), 18500);
    EXPECT_EQ(changeEvents, 1);
    EXPECT_EQ(Text(form->edtMon->text()), "58997");
    EXPECT_EQ(form->pgbState->value(), 185);
    EXPECT_EQ(slider->valueInterface()->currentValue().toInt(), 18500);
    // 18500 plus the design step of 10. Had the accessible value been kept apart from the
    // position, the tick would have gone on from 15000.
    EXPECT_EQ(Ticks(1), std::vector<uint32_t>{18510});
    EXPECT_EQ(slider->valueInterface()->currentValue().toInt(), 18510);
}

// The mouse wheel and a drag go through the same place as keys.
TEST_F(SweepTest, WheelAndDragMoveThePositionAndRunTheChangeEvent) {
    form->trbFreq->setSliderDown(true);
    form->trbFreq->setSliderPosition(16000); // a drag with tracking on
    form->trbFreq->setSliderDown(false);
    EXPECT_EQ(form->trbFreq->Position(), 16000);
    // With tracking on, the move itself changes the value, and letting go adds no second event.
    EXPECT_EQ(changeEvents, 1);
    EXPECT_EQ(Text(form->edtMon->text()), "51024");
    EXPECT_EQ(Ticks(1), std::vector<uint32_t>{16010});
}

// A conversion failure shows the text as typed, a NUL and what follows it
// included.
TEST_F(SweepTest, MessageShowsTheWholeTextWithItsNul) {
    // The length is given because the conversion would otherwise stop at the NUL. The literal is
    // split because \0 followed directly by 0 would be read as one octal escape, leaving two
    // characters where three are wanted.
    form->edtVal->setText(QString::fromUtf8("1\0"
                                            "0",
                                            3));
    Application::Instance().Dispatch([this] { form->Timer1Timer(); });
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, std::string("'1") + '\0' + "0' is not a valid integer value.");
}

TEST_F(SweepTest, ProgramAssignmentsClampIntoTheBand) {
    form->trbFreq->SetPosition(99999);
    EXPECT_EQ(form->trbFreq->Position(), 20000);
    form->trbFreq->SetPosition(-5);
    EXPECT_EQ(form->trbFreq->Position(), 15000);
    // Both assignments move the slider after clamping, 15000 to 20000 and back, so both raise the
    // event.
    EXPECT_EQ(changeEvents, 2);
}

} // namespace
} // namespace ondrava::testing
