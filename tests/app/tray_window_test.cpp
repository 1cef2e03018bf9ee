// SPDX-License-Identifier: GPL-3.0-or-later
// Go Tray, Show WIN, Exit, minimising and the tray icon's presses, on the
// real window (offscreen), with and without a notification area.
#include "window_fixture.h"

#include "widgets/tray/menu_placement.h"
#include "widgets/tray/tray_icon.h"
#include "widgets/window_timer.h"

#include <QAction>
#include <QCursor>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <fstream>
#include <vector>

namespace ondrava::testing {
namespace {

// Records where a menu opens each time and closes it again at once, as a
// user dismissing it would; a modal menu's opening returns only then.
class MenuOpenings : public QObject {
  public:
    // Position of the menu when it was shown, in screen coordinates.
    struct Opening {
        QPoint at;
    };
    // The menu is watched and not owned, so it has to outlive the use of this object.
    explicit MenuOpenings(QMenu* menu) : menu_(menu) { menu->installEventFilter(this); }
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Show) {
            list.push_back({menu_->pos()});
            // Hiding waits for the next pass of the event loop because the menu is still in the
            // middle of being shown. For a modal menu that pass happens inside its own loop, and
            // the hide is what lets the opening call return.
            QTimer::singleShot(0, menu_, &QMenu::hide);
        }
        // False passes the event on, so the menu behaves as it would unwatched.
        return false;
    }
    std::vector<Opening> list;

  private:
    QMenu* menu_;
};

class TrayWindowTest : public WindowTest {
  protected:
    // Fixes the desktop the icon believes it is on, so the results do not depend on the machine
    // running the tests. The probes capture their flags by value because they are called long
    // after this function has returned. The protocol starts as XEmbed; tests for the other kind of
    // host switch it afterwards.
    void CreateWithTray(bool trayAvailable, bool taskbarAvailable = true) {
        CreateAndShow();
        form->CoolTrayIcon1->SetProtocolForTesting(TrayProtocol::XEmbed);
        form->CoolTrayIcon1->SetTrayProbeForTesting([trayAvailable] { return trayAvailable; });
        form->CoolTrayIcon1->SetTaskbarProbeForTesting(
            [taskbarAvailable] { return taskbarAvailable; });
    }
    // Looks the item up by object name and not by caption; an unknown name gives a null pointer.
    QAction* Item(const char* name) const { return form->PopupMenu1->findChild<QAction*>(name); }
    // Has to run before the window is shown if the first showing is to load these values. The
    // stream is a temporary, so the file is written out and closed when this returns.
    void WriteIni(const char* time, const char* value, const char* duration) {
        std::ofstream(workDir / "TORVEK.INI")
            << "[Ondrava2]\nTIME CHANGE=" << time << "\nVALUE CHANGE=" << value
            << "\nDURATION=" << duration << "\n";
    }
    // Several passes are made because handling one event can queue another, such as a second menu
    // opening after the first has closed.
    static void Settle() {
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }
    // Uses the program's own PlaceMenu with the menu's size and the screen's, so the tests check
    // which point was asked for and leave the fitting onto the screen to that function.
    QPoint ExpectedMenuPlace(QPoint requested) const {
        const QSize screen = QGuiApplication::primaryScreen()->geometry().size();
        const QSize menu = form->PopupMenu1->sizeHint();
        const MenuPoint at =
            PlaceMenu({requested.x(), requested.y()}, {menu.width(), menu.height()},
                      {screen.width(), screen.height()});
        return {at.x, at.y};
    }
    // The fixed point for the menu, measured from the bottom right corner: on a screen of 800 by
    // 600 it is 650, 530.
    QPoint Anchor() const {
        const QSize screen = QGuiApplication::primaryScreen()->size();
        return {screen.width() - 150, screen.height() - 70};
    }
};

TEST_F(TrayWindowTest, IconMenuAndHintAsDesigned) {
    CreateWithTray(true);
    EXPECT_EQ(Text(form->CoolTrayIcon1->Hint()), "Ondrava 2.0");
    EXPECT_FALSE(form->CoolTrayIcon1->SystemIcon()->icon().isNull());
    EXPECT_TRUE(form->CoolTrayIcon1->IconVisible());
    const QList<QAction*> items = form->PopupMenu1->actions();
    // The separator is an action too, so two commands make three entries.
    ASSERT_EQ(items.size(), 3);
    EXPECT_EQ(Text(items[0]->text()), "Show WIN");
    EXPECT_TRUE(items[1]->isSeparator());
    EXPECT_EQ(Text(items[2]->text()), "Exit");
    EXPECT_EQ(form->PopupMenu1->defaultAction(), nullptr);
    EXPECT_EQ(form->CoolTrayIcon1->PopupMenuMode(), MenuMode::Modal)
        << "without a skin the menu is the system's modal one";
}

// A menu handed to the system icon would be opened by Qt on an XEmbed tray as well, in addition to
// the program's own openings. Changing the protocol on a live icon updates this at once.
TEST_F(TrayWindowTest, TheMenuIsExportedOnlyToAStatusNotifierHost) {
    CreateWithTray(true);
    EXPECT_EQ(form->CoolTrayIcon1->SystemIcon()->contextMenu(), nullptr)
        << "on an XEmbed tray the program opens the menu itself, at the fixed point first";
    form->CoolTrayIcon1->SetProtocolForTesting(TrayProtocol::StatusNotifier);
    EXPECT_EQ(form->CoolTrayIcon1->SystemIcon()->contextMenu(), form->PopupMenu1)
        << "a StatusNotifierItem host shows the exported menu itself";
}

TEST_F(TrayWindowTest, OnAStatusNotifierHostAClickOpensTheMenuOnceAtThePointer) {
    CreateWithTray(true);
    form->CoolTrayIcon1->SetProtocolForTesting(TrayProtocol::StatusNotifier);
    MenuOpenings openings(form->PopupMenu1);
    for (auto reason :
         {QSystemTrayIcon::Trigger, QSystemTrayIcon::MiddleClick, QSystemTrayIcon::Context}) {
        // Reset for each reason, so that an opening left from the round before cannot hide a
        // missing one.
        openings.list.clear();
        QCursor::setPos(300, 40); // an icon in a panel along the top edge
        form->CoolTrayIcon1->Activate(reason);
        Settle();
        ASSERT_EQ(openings.list.size(), 1u) << reason;
        // A right press also counts as one opening here, where an XEmbed tray gets two. The
        // pointer is read back and not assumed to be where setPos put it.
        EXPECT_EQ(openings.list[0].at, ExpectedMenuPlace(QCursor::pos())) << reason;
    }
}

// The window is minimised before it is hidden, so both facts hold at once: not visible, and
// recorded as minimised. The sweep is neither stopped nor silenced by it.
TEST_F(TrayWindowTest, GoTrayMinimisesThenHidesAndTheSweepGoesOn) {
    CreateWithTray(true);
    form->btnRun->click();
    ASSERT_TRUE(form->Timer1->Enabled());
    form->btnTray->click();
    EXPECT_FALSE(form->isVisible());
    EXPECT_TRUE(form->windowState() & Qt::WindowMinimized) << "the recorded state is minimised";
    EXPECT_TRUE(form->CoolTrayIcon1->IconVisible());
    EXPECT_TRUE(form->Timer1->Enabled());
    EXPECT_TRUE(form->Running());
    EXPECT_EQ(tones.Silencings(), 0u);
}

// tray and taskbar are what the probes answer; visible and minimised are what Go Tray should leave
// behind.
struct GoTrayDesktop {
    const char* what;
    bool tray, taskbar;
    bool visible, minimised;
};

class GoTrayOn : public TrayWindowTest, public ::testing::WithParamInterface<GoTrayDesktop> {};

// Hidden without a tray the window could never be brought back; minimised
// where nothing shows minimised windows it would be as lost.
TEST_P(GoTrayOn, KeepsTheWindowReachable) {
    const GoTrayDesktop& row = GetParam();
    CreateWithTray(row.tray, row.taskbar);
    form->btnTray->click();
    EXPECT_EQ(form->isVisible(), row.visible) << row.what;
    EXPECT_EQ(form->isMinimized(), row.minimised) << row.what;
    // The same menu item must bring the window back from all three outcomes, including the one
    // where Go Tray changed nothing.
    Item("smShowWIN1")->trigger();
    EXPECT_TRUE(form->isVisible()) << row.what;
    EXPECT_FALSE(form->isMinimized()) << row.what;
}

// A tray lets the window hide, a taskbar alone lets it minimise, and with neither it stays as it
// is. Tests are named by row index because the descriptions contain spaces and brackets, which
// test names may not.
INSTANTIATE_TEST_SUITE_P(Desktops, GoTrayOn,
                         ::testing::Values(GoTrayDesktop{"a tray", true, true, false, true},
                                           GoTrayDesktop{"a taskbar but no tray", false, true, true,
                                                         true},
                                           GoTrayDesktop{"neither (e.g. Wayland without a tray)",
                                                         false, false, true, false}),
                         [](const auto& info) { return "row" + std::to_string(info.index); });

TEST_F(TrayWindowTest, ShowWinAfterGoTrayRunsFormShowAgainAndReloadsTheSavedParameters) {
    WriteIni("500", "20", "250");
    CreateWithTray(true);
    form->edtTime->setText(QStringLiteral("typed"));
    // The slider has not moved, so no change event would refresh this box. If the text goes, the
    // showing itself has recomputed it.
    form->edtMon->setText(QStringLiteral("stale"));
    form->btnTray->click();
    Item("smShowWIN1")->trigger();
    EXPECT_TRUE(form->isVisible());
    // Masked because the state may also carry the active flag, which does not matter here.
    EXPECT_EQ(form->windowState() & (Qt::WindowMinimized | Qt::WindowMaximized), Qt::WindowNoState);
    EXPECT_EQ(Text(form->edtTime->text()), "500");
    EXPECT_EQ(Text(form->edtVal->text()), "20");
    EXPECT_EQ(Text(form->edtMon->text()), "47835") << "the readouts are recomputed";
}

TEST_F(TrayWindowTest, ShowWinOnAVisibleWindowKeepsTypedTexts) {
    // The saved values differ from the typed text, so an unwanted reload would be seen.
    WriteIni("500", "20", "250");
    CreateWithTray(true);
    form->edtTime->setText(QStringLiteral("typed"));
    Item("smShowWIN1")->trigger();
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(Text(form->edtTime->text()), "typed")
        << "FormShow runs only when the window was hidden";
}

// True stands for the Exit button, false for the Exit item in the tray menu; both must do the
// same.
class ExitWay : public TrayWindowTest, public ::testing::WithParamInterface<bool> {};

TEST_P(ExitWay, SilencesStopsTheTimerAndClosesLeavingTheRunningState) {
    CreateWithTray(true);
    form->btnRun->click();
    // The silencings are compared with a count taken beforehand, so one is attributed to Exit
    // whatever came earlier.
    const size_t silencedBefore = tones.Silencings();
    if (GetParam())
        form->btnExit->click();
    else
        Item("smExit1")->trigger();
    EXPECT_EQ(tones.Silencings(), silencedBefore + 1) << "NoSound";
    EXPECT_FALSE(form->Timer1->Enabled());
    EXPECT_FALSE(form->isVisible());
    EXPECT_TRUE(form->Running()) << "Exit leaves the running state as it is";
    EXPECT_EQ(Text(form->btnRun->text()), "&Run");
}

INSTANTIATE_TEST_SUITE_P(ButtonAndTrayMenu, ExitWay, ::testing::Bool());

// Closing a window that is already hidden must not skip the exit steps: the timer goes off and the
// tone is silenced all the same.
TEST_F(TrayWindowTest, ExitFromTheTrayMenuWhileHidden) {
    CreateWithTray(true);
    form->btnRun->click();
    form->btnTray->click();
    Item("smExit1")->trigger();
    EXPECT_FALSE(form->Timer1->Enabled());
    EXPECT_GE(tones.Silencings(), 1u);
}

// The system menu's Close key, which some compositors leave to the window.
TEST_F(TrayWindowTest, AltF4ClosesTheWindowWithoutTheExitSteps) {
    CreateWithTray(true);
    form->btnRun->click();
    const size_t silencedBefore = tones.Silencings();
    form->activateWindow();
    // Activation is a request that is granted later, so the key has to wait for it.
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    QTest::keyClick(form.get(), Qt::Key_F4, Qt::AltModifier);
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(tones.Silencings(), silencedBefore);
    // Closing by key bypasses what Exit does, so the sweep's timer is still enabled behind the
    // closed window.
    EXPECT_TRUE(form->Timer1->Enabled());
}

// close() is the path a click on the frame's close button takes; it hides the window without
// silencing or stopping the timer.
TEST_F(TrayWindowTest, ClosingFromTheFrameSkipsTheExitSteps) {
    CreateWithTray(true);
    form->btnRun->click();
    const size_t silencedBefore = tones.Silencings();
    form->close();
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(tones.Silencings(), silencedBefore);
    EXPECT_TRUE(form->Timer1->Enabled());
}

// Differs from Go Tray in what is recorded: here the window hides with its state back to normal,
// there it stays marked as minimised.
TEST_F(TrayWindowTest, MinimisingFromOutsideHidesWithTheStateLeftNormal) {
    CreateWithTray(true);
    form->windowHandle()->setWindowState(Qt::WindowMinimized); // as the window manager does
    Settle();
    // The hide follows the state change through the event loop, so it can be checked after Settle
    // and not straight after the call.
    EXPECT_FALSE(form->isVisible());
    EXPECT_FALSE(form->windowState() & Qt::WindowMinimized);
    Item("smShowWIN1")->trigger();
    EXPECT_TRUE(form->isVisible());
    EXPECT_FALSE(form->isMinimized());
}

// Without a tray there is no icon to bring the window back, so it is left minimised and not
// hidden.
TEST_F(TrayWindowTest, MinimisingFromOutsideWithoutANotificationAreaStaysInTheTaskbar) {
    CreateWithTray(false);
    form->windowHandle()->setWindowState(Qt::WindowMinimized);
    Settle();
    EXPECT_TRUE(form->isVisible());
    EXPECT_TRUE(form->isMinimized());
}

struct Press {
    const char* what;
    QSystemTrayIcon::ActivationReason reason;
};

class TrayPress : public TrayWindowTest, public ::testing::WithParamInterface<Press> {};

TEST_P(TrayPress, OpensTheMenuAtTheFixedPointWhateverThePointer) {
    CreateWithTray(true);
    MenuOpenings openings(form->PopupMenu1);
    // Far from the fixed point, so a menu opened at the pointer would fail the comparison.
    QCursor::setPos(10, 10);
    form->CoolTrayIcon1->Activate(GetParam().reason);
    Settle();
    ASSERT_EQ(openings.list.size(), 1u) << GetParam().what;
    EXPECT_EQ(openings.list[0].at, ExpectedMenuPlace(Anchor())) << GetParam().what;
}

INSTANTIATE_TEST_SUITE_P(LeftAndMiddle, TrayPress,
                         ::testing::Values(Press{"left", QSystemTrayIcon::Trigger},
                                           Press{"middle", QSystemTrayIcon::MiddleClick}));

// The system's menu is modal: the opening at the pointer follows once the
// first menu has closed, with the program's window brought forward first.
TEST_F(TrayWindowTest, WithoutASkinARightPressOpensTheMenuTwiceInTurn) {
    CreateWithTray(true);
    MenuOpenings openings(form->PopupMenu1);
    QCursor::setPos(300, 200);
    form->CoolTrayIcon1->Activate(QSystemTrayIcon::Context);
    // Checked before Settle: Activate returns when the modal menu has closed, and the second
    // opening is still waiting in the event loop.
    ASSERT_EQ(openings.list.size(), 1u) << "the first menu was modal and has closed";
    EXPECT_EQ(openings.list[0].at, ExpectedMenuPlace(Anchor())) << "first at the fixed point";
    Settle();
    ASSERT_EQ(openings.list.size(), 2u);
    EXPECT_EQ(openings.list[1].at, ExpectedMenuPlace(QCursor::pos())) << "then at the pointer";
}

TEST_F(TrayWindowTest, WithTheSkinnedMenuARightPressLeavesOneMenuOpenAtThePointer) {
    CreateWithTray(true);
    // MenuOpenings is not used with this mode, because it would close the menu whose staying open
    // is being tested.
    form->CoolTrayIcon1->SetPopupMenu(form->PopupMenu1, MenuMode::Modeless);
    QCursor::setPos(300, 200);
    form->CoolTrayIcon1->Activate(QSystemTrayIcon::Context);
    // A modeless menu does not block, so Activate returns with it open at the fixed point. The
    // event loop then moves it to the pointer.
    EXPECT_EQ(form->PopupMenu1->pos(), ExpectedMenuPlace(Anchor())) << "first at the fixed point";
    Settle();
    ASSERT_TRUE(form->PopupMenu1->isVisible());
    EXPECT_EQ(form->PopupMenu1->pos(), QCursor::pos()) << "then at the pointer";
    // Closed by hand, since nothing else in this test dismisses it.
    form->PopupMenu1->hide();
}

// The double click is an activation reason of its own and opens no menu, even after the waiting
// events have run.
TEST_F(TrayWindowTest, DoubleClickOpensNothingMore) {
    CreateWithTray(true);
    form->CoolTrayIcon1->Activate(QSystemTrayIcon::DoubleClick);
    Settle();
    EXPECT_FALSE(form->PopupMenu1->isVisible());
}

} // namespace
} // namespace ondrava::testing
