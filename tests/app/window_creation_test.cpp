// SPDX-License-Identifier: GPL-3.0-or-later
// Creating and showing the main window, and its creation failures.
#include "window_fixture.h"

#include "widgets/track_bar.h"
#include "widgets/window_timer.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcutEvent>
#include <QTabWidget>

#include <QAbstractItemView>
#include <QStyle>
#include <QStyleOptionSlider>

#include <fstream>

#include <sys/stat.h>

namespace ondrava::testing {
namespace {

// Checks what the main window looks like after it has been created and shown, and how far creation
// gets when its first picture cannot be loaded. The picture is loaded before the pest list, the
// button caption and the settings path are set, so a failure there leaves those at their design
// values while the showing still takes place. Tests that need a special file put it into workDir
// before creating the form, using the binary writer here so that line ends and bitmap bytes arrive
// unchanged. Later tests press the test button and its accelerator and read the recorded tones.
void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

TEST_F(WindowTest, StartsStoppedAtTheDesignValuesWithReadoutsSetWhenShown) {
    // Created directly and not through CreateAndShow, so the state between creation and showing
    // can be looked at.
    form = std::make_unique<TfrmMain>();
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(Text(form->edtMon->text()), "0") << "readouts wait for the showing";
    form->show();

    EXPECT_EQ(Text(form->windowTitle()), "Ondrava 2.0");
    EXPECT_EQ(form->size(), QSize(377, 245));
    EXPECT_EQ(Text(form->cmbPest->currentText()), "ยุง (Mosquitoes)");
    EXPECT_EQ(Text(form->btnRun->text()), "Sto&p");
    EXPECT_FALSE(form->Running());
    EXPECT_EQ(form->IniPath(), workDir.string() + "/TORVEK.INI");
    EXPECT_FALSE(form->imgSrc->pixmap().isNull());
    EXPECT_FALSE(form->Timer1->Enabled());
    // The timer already has its interval while disabled; Start replaces it with the value typed in
    // edtTime.
    EXPECT_EQ(form->Timer1->Interval(), 1000u);
    EXPECT_TRUE(form->chkRun->isChecked());
    EXPECT_EQ(form->trbFreq->Position(), 15000);
    EXPECT_EQ(Text(form->edtMon->text()), "47835");
    EXPECT_EQ(form->pgbState->value(), 150);
    EXPECT_EQ(Text(form->edtTime->text()), "1000");
    EXPECT_EQ(Text(form->edtVal->text()), "10");
    EXPECT_EQ(Text(form->edtDur->text()), "1000");
    EXPECT_EQ(form->scPageControl1->currentWidget(), form->TabSheet1);
    EXPECT_EQ(Text(form->scPageControl1->tabText(0)), "Work");
    EXPECT_EQ(Text(form->scPageControl1->tabText(1)), "About");
    EXPECT_TRUE(boxes.empty());
}

// A buddy label gives its edit box a name for screen readers and takes the focus there with its
// accelerator.
TEST_F(WindowTest, EditBoxesAreNamedByTheirLabels) {
    CreateAndShow();
    EXPECT_EQ(form->Label2->buddy(), form->edtTime);
    EXPECT_EQ(form->Label4->buddy(), form->edtVal);
    EXPECT_EQ(form->Label6->buddy(), form->edtDur);
    EXPECT_EQ(form->Label8->buddy(), form->edtMon);
}

// Names in angle brackets are not file contents or messages. In content they choose a special kind
// of file, and in message they stand for texts built during the test, because these contain the
// path of the working directory.
struct PictureFailure {
    const char* name;
    std::string content; // written as skin/mos1.bmp; "<missing>" removes it
    const char* message; // nullptr: no error
};

class CreationPicture : public WindowTest, public ::testing::WithParamInterface<PictureFailure> {};

TEST_P(CreationPicture, StopsCreationAtThePictureWithItsMessage) {
    const PictureFailure& c = GetParam();
    const auto picture = workDir / "skin" / "mos1.bmp";
    // Whatever is there has to go first: mkfifo and create_symlink both fail if the name exists.
    std::filesystem::remove(picture);
    if (c.content == "<fifo>") {
        ASSERT_EQ(::mkfifo(picture.c_str(), 0644), 0); // nothing ever writes to it
    } else if (c.content == "<zero>") {
        // Reading through this link would not come to an end, so the test finishes only if the
        // picture is refused before it is read.
        std::filesystem::create_symlink("/dev/zero", picture);
    } else if (c.content == "<huge>") {
        WriteFile(picture, "BM");
        // 200 shifted by 20 bits is 209715200 bytes. The file starts with BM, so the two opening
        // letters give no reason to refuse it.
        std::filesystem::resize_file(picture, 200u << 20); // sparse: costs no disk
    } else if (c.content != "<missing>") {
        WriteFile(picture, c.content);
    }
    // A settings file that would change the boxes if it were loaded.
    WriteFile(workDir / "TORVEK.INI",
              "[Ondrava2]\r\nTIME CHANGE=5\r\nVALUE CHANGE=6\r\nDURATION=7\r\n");

    CreateAndShow();

    // Without an error creation runs to its end, so the settings path is set and the showing loads
    // 5 from the file written above.
    if (!c.message) {
        EXPECT_TRUE(boxes.empty());
        EXPECT_TRUE(form->imgSrc->pixmap().isNull()) << "an empty file is an empty picture";
        EXPECT_EQ(Text(form->btnRun->text()), "Sto&p");
        EXPECT_EQ(Text(form->edtTime->text()), "5");
        return;
    }
    std::string expected = c.message;
    if (expected == "<open>")
        expected = "Cannot open file \"" + picture.string() + "\". No such file or directory.";
    if (expected == "<no file>")
        expected = "Cannot open file \"" + picture.string() + "\". Invalid argument.";
    // One box and no more: the showing that follows the failed creation must not report anything
    // itself.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, expected);
    EXPECT_EQ(boxes[0].caption, "Ondrava 2.0");
    EXPECT_EQ(boxes[0].icon, BoxIcon::Error);
    // The later creation steps did not run.
    EXPECT_EQ(Text(form->cmbPest->currentText()), "cmbPest");
    // This is the caption from the design, which a completed creation changes to Sto&p. It does
    // not mean that the sweep is running.
    EXPECT_EQ(Text(form->btnRun->text()), "&Run");
    // With no path the showing has nothing to load, so edtTime keeps 1000 although a settings file
    // with 5 is present.
    EXPECT_EQ(form->IniPath(), "");
    EXPECT_FALSE(form->Running());
    EXPECT_EQ(Text(form->edtTime->text()), "1000") << "no settings path, nothing loaded";
    EXPECT_EQ(Text(form->edtMon->text()), "47835") << "the showing still ran";
    EXPECT_TRUE(form->isVisible());
}

// The short file ends after 4 bytes, inside the header, and gives a read error. The damaged one
// has 62 bytes, enough for a 14-byte file header and a 40-byte info header, so it is read and then
// refused for what it contains. An empty file is no error and leaves the picture empty.
INSTANTIATE_TEST_SUITE_P(
    Paths, CreationPicture,
    ::testing::Values(
        PictureFailure{"missing", "<missing>", "<open>"},
        PictureFailure{"notABitmap", "GIF89a this is not a bitmap", "Bitmap image is not valid."},
        PictureFailure{"short", "BM\x01\x02", "Stream read error."},
        PictureFailure{"damaged", std::string("BM") + std::string(60, '\x01'),
                       "Bitmap image is not valid."},
        PictureFailure{"empty", "", nullptr},
        // Not a regular file: refused at once, without waiting or reading.
        PictureFailure{"fifo", "<fifo>", "<no file>"},
        PictureFailure{"linkToDevZero", "<zero>", "<no file>"},
        PictureFailure{"largerThanAnyBitmap", "<huge>", "Bitmap image is not valid."}),
    [](const auto& info) { return std::string(info.param.name); });

// The slider's thumb is 13 pixels across the track, and the pest box's list
// items are 14 pixels high, as the window's design has them.
TEST_F(WindowTest, SliderThumbLengthAndPestItemHeightFollowTheDesign) {
    CreateAndShow();
    const TrackBar* slider = form->trbFreq;
    // Filled in by hand because QSlider keeps its own initStyleOption protected. The style works
    // out the thumb from these values, so they are copied from the live slider.
    QStyleOptionSlider option;
    option.initFrom(slider);
    option.orientation = slider->orientation();
    option.minimum = slider->minimum();
    option.maximum = slider->maximum();
    option.sliderPosition = option.sliderValue = slider->value();
    option.tickPosition = slider->tickPosition();
    option.tickInterval = slider->tickInterval();
    option.subControls = QStyle::SC_All;
    const QRect thumb = slider->style()->subControlRect(QStyle::CC_Slider, &option,
                                                        QStyle::SC_SliderHandle, slider);
    EXPECT_EQ(thumb.height(), 13);

    EXPECT_EQ(form->cmbPest->view()->sizeHintForRow(0), 14);
    EXPECT_EQ(form->cmbPest->view()->sizeHintForRow(1), 14);
}

// A missing folder gives the same message as a missing file, still with the full path of the
// picture.
TEST_F(WindowTest, SkinFolderMissingEntirelyNamesTheFullPath) {
    std::filesystem::remove_all(workDir / "skin");
    CreateAndShow();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Cannot open file \"" + (workDir / "skin" / "mos1.bmp").string() +
                                 "\". No such file or directory.");
}

TEST_F(WindowTest, TestButtonSoundsNineteenHundredHertzOnEitherFamily) {
    CreateAndShow();
    form->btnTest->click();
    EXPECT_EQ(tones.beeps, (std::vector<std::pair<uint32_t, uint32_t>>{{1900, 100}}));

    // Restarts the generator for the other Windows family under the same form, so the second click
    // takes the port path and not the Beep call.
    StartToneGenerator(VER_PLATFORM_WIN32_WINDOWS);
    form->btnTest->click();
    // The divisor goes to port 0x42 with the low byte first: 0x73 and 0x02 make 0x0273, or 627,
    // which is the PC timer's 1193180 Hz divided by 1900 with the fraction dropped. The last write
    // ends the tone.
    const std::vector<std::pair<uint16_t, uint8_t>> expected = {
        {0x61, 0x03}, {0x43, 0xB6}, {0x42, 0x73}, {0x42, 0x02}, {0x61, 0x00}};
    EXPECT_EQ(tones.portWrites, expected);
    EXPECT_TRUE(boxes.empty());
}

TEST_F(WindowTest, AcceleratorClicksTheButtonAtOnce) {
    CreateAndShow();
    // Qt's buttons would animate the press for 100 ms before clicking; the
    // test tone must start with the key.
    QShortcutEvent accelerator(form->btnTest->shortcut(), 0);
    // sendEvent returns after the event has been handled, and no event loop runs before the check,
    // so a delayed click would leave the recorder empty.
    QCoreApplication::sendEvent(form->btnTest, &accelerator);
    EXPECT_EQ(tones.beeps, (std::vector<std::pair<uint32_t, uint32_t>>{{1900, 100}}));

    // The third argument marks the key as shared by several widgets. The count stays at the one
    // tone from the first event.
    QShortcutEvent shared(form->btnTest->shortcut(), 0, true);
    QCoreApplication::sendEvent(form->btnTest, &shared);
    EXPECT_EQ(tones.beeps.size(), 1u) << "an ambiguous accelerator does not click";
}

// Qt takes the letter after the ampersand, so the accelerator of btnRun moves between Alt+P and
// Alt+R as its caption changes.
TEST_F(WindowTest, AcceleratorsFollowTheCaptions) {
    CreateAndShow();
    EXPECT_EQ(Text(form->btnTest->shortcut().toString()), "Alt+T");
    EXPECT_EQ(Text(form->btnSave->shortcut().toString()), "Alt+S");
    EXPECT_EQ(Text(form->btnRun->shortcut().toString()), "Alt+P") << "stopped: Sto&p";
    EXPECT_EQ(Text(form->btnExit->shortcut().toString()), "Alt+X");
}

} // namespace
} // namespace ondrava::testing
