// SPDX-License-Identifier: GPL-3.0-or-later
// The window with and without the skin that lies beside the program: frame,
// caption buttons, roll-up, and the skinned controls' look.
#include "window_fixture.h"

#include "widgets/skin/skin_engine.h"
#include "widgets/skin/skinned_frame.h"
#include "widgets/window_timer.h"

#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <QWhatsThis>

#include <fstream>

namespace ondrava::testing {
namespace {

namespace fs = std::filesystem;

// Shows the main window with a program folder made for the test and checks how the skin found
// there, or its absence, shapes it. SetUp creates the folder with an empty skin subfolder, PutSkin
// fills it, and CreateFromProgramDir hands the folder to the window, so the skin has to be put in
// place before the window is created. The tests then read sizes, window flags, single pixels and
// the recorded tones. The WithoutSkin rows run the same path with no usable skin and expect the
// system frame without a message.
class SkinWindowTest : public WindowTest {
  protected:
    fs::path programDir;

    void SetUp() override {
        WindowTest::SetUp();
        programDir = workDir / "program";
        fs::create_directories(programDir / "skin");
    }
    // A null `text` copies the repository's skin under the given name; any other text, even an
    // empty one, becomes the file's content.
    void PutSkin(const char* name, const std::string* text = nullptr) {
        const fs::path target = programDir / "skin" / name;
        if (text)
            std::ofstream(target, std::ios::binary) << *text;
        else
            fs::copy_file(fs::path(ONDRAVA_SOURCE_DIR) / "assets" / "skin" / "neworg.ksp", target);
    }
    void CreateFromProgramDir() {
        form = std::make_unique<TfrmMain>(QString::fromStdString(programDir.string()));
        form->show();
    }
    QToolButton* CaptionButton(const char* name) const {
        return form->findChild<QToolButton*>(name);
    }
};

TEST_F(SkinWindowTest, WithTheSkinTheEnginePaintsAFramelessWindowAroundTheDesignClientArea) {
    PutSkin("neworg.ksp");
    CreateFromProgramDir();
    ASSERT_TRUE(form->scSkinEngine1->IsLoaded());
    EXPECT_TRUE(form->windowFlags() & Qt::FramelessWindowHint);
    // border 4, caption 24 in our skin
    EXPECT_EQ(form->size(), QSize(377 + 8, 245 + 24 + 8));
    // The client area starts below the top border and the caption, at y = 4 + 24 = 28, and keeps
    // its full design size.
    EXPECT_EQ(form->ClientArea()->geometry(), QRect(4, 28, 377, 245));
    EXPECT_TRUE(boxes.empty());
}

TEST_F(SkinWindowTest, CaptionButtonsAreRealButtonsWithAccessibleNames) {
    PutSkin("neworg.ksp");
    CreateFromProgramDir();
    const std::pair<const char*, const char*> expected[] = {{"skinSystemMenuButton", "System menu"},
                                                            {"skinHelpButton", "Help"},
                                                            {"skinRollUpButton", "Roll up"},
                                                            {"skinCloseButton", "Close"}};
    for (auto [name, accessible] : expected) {
        QToolButton* button = CaptionButton(name);
        ASSERT_NE(button, nullptr) << name;
        EXPECT_EQ(Text(button->accessibleName()), accessible);
        EXPECT_TRUE(button->isVisible()) << name;
    }
    // findChildren searches the whole tree below the caption, so the count proves that the four
    // buttons above are the complete set.
    EXPECT_EQ(form->findChild<SkinCaption*>()->findChildren<QToolButton*>().size(), 4)
        << "no minimise or maximise button";
}

// The caption draws from its own copy of the skin: while the window is torn
// down it may still be painted after the frame object has gone.
TEST_F(SkinWindowTest, CaptionStillDrawsWhenTheFrameObjectIsGone) {
    PutSkin("neworg.ksp");
    CreateFromProgramDir();
    auto* caption = form->findChild<SkinCaption*>();
    ASSERT_NE(caption, nullptr);
    const QImage before = caption->grab().toImage();
    delete form->scSkinEngine1->Frame();
    EXPECT_EQ(caption->grab().toImage(), before);
}

TEST_F(SkinWindowTest, RollUpShrinksToTheCaptionAndBackWithoutTouchingTheSweep) {
    PutSkin("neworg.ksp");
    CreateFromProgramDir();
    // Starts a sweep that rolling up could disturb; the interval and the number of beeps are noted
    // after it and compared at the end.
    form->btnRun->click();
    const auto interval = form->Timer1->Interval();
    const size_t beeps = tones.beeps.size();
    CaptionButton("skinRollUpButton")->click();
    // Rolled up, the client area's 245 drops out and 24 + 8 = 32 remains; restoring brings back
    // 277.
    EXPECT_EQ(form->height(), 24 + 8);
    EXPECT_TRUE(form->scSkinEngine1->Frame()->RolledUp());
    EXPECT_EQ(Text(CaptionButton("skinRollUpButton")->accessibleName()), "Restore");
    CaptionButton("skinRollUpButton")->click();
    EXPECT_EQ(form->height(), 245 + 24 + 8);
    EXPECT_TRUE(form->Timer1->Enabled());
    EXPECT_EQ(form->Timer1->Interval(), interval);
    EXPECT_EQ(tones.beeps.size(), beeps);
}

TEST_F(SkinWindowTest, HelpEntersContextHelpModeAndCloseSkipsTheExitSteps) {
    PutSkin("neworg.ksp");
    CreateFromProgramDir();
    CaptionButton("skinHelpButton")->click();
    EXPECT_TRUE(QWhatsThis::inWhatsThisMode());
    // This mode holds for the whole application, so it is left before the next clicks.
    QWhatsThis::leaveWhatsThisMode();

    form->btnRun->click();
    // Counted after Run, so that only the Close click can change the number.
    const size_t silenced = tones.Silencings();
    CaptionButton("skinCloseButton")->click();
    EXPECT_FALSE(form->isVisible());
    // Close merely hides the window: the tone is not silenced once more and the timer goes on.
    EXPECT_EQ(tones.Silencings(), silenced);
    EXPECT_TRUE(form->Timer1->Enabled());
}

TEST_F(SkinWindowTest, SkinnedControlsAreDrawnInTheSkinsColours) {
    PutSkin("neworg.ksp");
    CreateFromProgramDir();
    const QImage button = form->btnTest->grab().toImage();
    EXPECT_EQ(button.pixelColor(8, button.height() / 2), QColor(0xE1, 0xE8, 0xEE)) << "button.face";
    // Taken before activateWindow, while the frame still has its inactive colour. Column 0 lies on
    // the left border, which is 4 pixels wide.
    const QImage inactive = form->grab().toImage();
    EXPECT_EQ(inactive.pixelColor(0, 100), QColor(0x8A, 0x9A, 0xA8))
        << "frame of an inactive window";
    form->activateWindow();
    // Activation arrives through events, so up to five rounds are processed; the ASSERT below ends
    // the test if it has not come by then.
    for (int i = 0; i < 5 && !form->isActiveWindow(); ++i)
        QCoreApplication::processEvents();
    ASSERT_TRUE(form->isActiveWindow());
    const QImage active = form->grab().toImage();
    EXPECT_EQ(active.pixelColor(0, 100), QColor(0x2F, 0x4A, 0x60)) << "frame";
    // The caption's 24 rows start below the border of 4, so its last row is 4 + 23 = 27, just
    // above the client area at 28.
    EXPECT_EQ(active.pixelColor(200, 4 + 23), QColor(0x3D, 0x5A, 0x73))
        << "caption, bottom of its shade";
    EXPECT_TRUE(form->PopupMenu1->styleSheet().contains(QStringLiteral("#3d5a73")))
        << "the tray menu too";
}

// One row of the table: `what` labels failures, and a null `fileName` means that no file is put in
// the skin folder.
struct NoSkin {
    const char* what;
    const char* fileName;
    std::string text;
};

class WithoutSkin : public SkinWindowTest, public ::testing::WithParamInterface<NoSkin> {};

TEST_P(WithoutSkin, TheSystemFrameWithSystemMenuCloseAndHelpAndNoMessage) {
    const NoSkin& row = GetParam();
    // The address of the row's text is never null, so the empty text gives an empty file and not a
    // copy of the repository's skin.
    if (row.fileName) PutSkin(row.fileName, &row.text);
    CreateFromProgramDir();
    EXPECT_FALSE(form->scSkinEngine1->IsLoaded()) << row.what;
    const Qt::WindowFlags flags = form->windowFlags();
    EXPECT_FALSE(flags & Qt::FramelessWindowHint);
    EXPECT_TRUE(flags & Qt::WindowSystemMenuHint);
    EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
    EXPECT_TRUE(flags & Qt::WindowContextHelpButtonHint);
    EXPECT_FALSE(flags & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
    // The bare client size, with nothing added for a border or caption of the skin's own.
    EXPECT_EQ(form->size(), QSize(377, 245));
    EXPECT_EQ(form->findChild<QToolButton*>("skinRollUpButton"), nullptr);
    EXPECT_TRUE(boxes.empty()) << row.what;
}

// Test names may hold only letters, digits and underscores, so the rows are named by index and
// their descriptions appear in the failure messages.
INSTANTIATE_TEST_SUITE_P(Rows, WithoutSkin,
                         ::testing::Values(NoSkin{"no skin file", nullptr, ""},
                                           NoSkin{"malformed skin file", "neworg.ksp",
                                                  "ondrava-skin 1\n[colors]\nwindow = red\n"},
                                           NoSkin{"empty skin file", "neworg.ksp", ""},
                                           NoSkin{"only a differently named file", "NEWORG.KSP.txt",
                                                  "x"}),
                         [](const auto& info) { return "row" + std::to_string(info.index); });

TEST_F(SkinWindowTest, ASkinInTheWorkingDirectoryIsNotTheProgramsSkin) {
    fs::copy_file(fs::path(ONDRAVA_SOURCE_DIR) / "assets" / "skin" / "neworg.ksp",
                  workDir / "skin" / "neworg.ksp");
    // The program folder's skin subfolder is still empty at this point, so a loaded skin could
    // only have come from the copy outside it.
    CreateFromProgramDir();
    EXPECT_FALSE(form->scSkinEngine1->IsLoaded());
}

} // namespace
} // namespace ondrava::testing
