// SPDX-License-Identifier: GPL-3.0-or-later
// Save and load of the three parameters through the window, on real files.
#include "window_fixture.h"

#include "app/ini_path.h"
#include "settings/profile_store.h"

#include <QLineEdit>
#include <QPushButton>

#include <fstream>
#include <sstream>

#include <sys/stat.h>

namespace ondrava::testing {
namespace {

// Drives the window's Save button and its loading against real files and compares results byte for
// byte. A test puts a file in place or leaves it out, shows the window, types into the three boxes
// and then looks at the boxes, the file or the collected message boxes. The file is loaded at a
// showing, so it has to be there before CreateAndShow or HideAndShow runs. One test swaps the
// current store for a failing one, and the IniPath tests at the end need no window. A file that
// cannot be opened reads as an empty text here.
std::string ReadBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// The unnamed stream closes at the end of the statement, so the bytes are written out before a
// window loads them.
void WriteBytes(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

class SettingsWindowTest : public WindowTest {
  protected:
    std::filesystem::path Ini() const { return workDir / "TORVEK.INI"; }

    // Hidden in the tray and shown again: the showing reloads the file.
    void HideAndShow() {
        form->hide();
        form->show();
    }
    void SetBoxes(const char* time, const char* value, const char* duration) {
        form->edtTime->setText(QString::fromUtf8(time));
        form->edtVal->setText(QString::fromUtf8(value));
        form->edtDur->setText(QString::fromUtf8(duration));
    }
    std::vector<std::string> Boxes() const {
        return {Text(form->edtTime->text()), Text(form->edtVal->text()),
                Text(form->edtDur->text())};
    }
};

TEST_F(SettingsWindowTest, SaveCreatesTheFileWithFourLinesAndConfirms) {
    CreateAndShow();
    form->btnSave->click();
    // No file exists beforehand, so the section line comes from the Save too, and the values are
    // the texts a new window starts with.
    EXPECT_EQ(ReadBytes(Ini()),
              "[Ondrava2]\r\nTIME CHANGE=1000\r\nVALUE CHANGE=10\r\nDURATION=1000\r\n");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Save Parameter success full !");
    EXPECT_EQ(boxes[0].caption, "Info");
    EXPECT_EQ(boxes[0].icon, BoxIcon::None);
}

TEST_F(SettingsWindowTest, AnyTextRoundTripsAndUnsavedEditsAreReplacedAtTheNextShowing) {
    CreateAndShow();
    // Save does not ask for numbers: an empty box and "abc" are stored like any other text.
    SetBoxes("", "abc", " -$10 ");
    form->btnSave->click();
    SetBoxes("typed", "but", "unsaved");
    HideAndShow();
    EXPECT_EQ(Boxes(), (std::vector<std::string>{"", "abc", "-$10"}))
        << "blanks around a value are not kept by the file format";
}

TEST_F(SettingsWindowTest, WithoutAFileTypedTextsStay) {
    CreateAndShow();
    // With no file the load is skipped as a whole and the boxes are left alone; a file that merely
    // lacks the section empties them instead.
    SetBoxes("1", "2", "3");
    HideAndShow();
    EXPECT_EQ(Boxes(), (std::vector<std::string>{"1", "2", "3"}));
}

TEST_F(SettingsWindowTest, HandEditedLowerCaseFileLoadsAtStart) {
    // Section and key names match in any case, blanks around the = are dropped, and the pair of
    // quotes comes off, so duration="150" loads as 150. Lines ending in \n alone are read as well.
    WriteBytes(Ini(), "[ondrava2]\nTime Change = 250\nvalue change=30\nduration=\"150\"\n");
    CreateAndShow();
    EXPECT_EQ(Boxes(), (std::vector<std::string>{"250", "30", "150"}));
}

TEST_F(SettingsWindowTest, FileWithoutTheSectionEmptiesAllThreeBoxes) {
    // The 5 stands under another section and must not reach the box. A key that is not found reads
    // as "", which replaces the starting text.
    WriteBytes(Ini(), "[Other]\r\nTIME CHANGE=5\r\n");
    CreateAndShow();
    EXPECT_EQ(Boxes(), (std::vector<std::string>{"", "", ""}));
}

TEST_F(SettingsWindowTest, AFolderNamedLikeTheFileIsNotLoaded) {
    std::filesystem::create_directory(Ini());
    CreateAndShow();
    EXPECT_EQ(Boxes(), (std::vector<std::string>{"1000", "10", "1000"}));
}

TEST_F(SettingsWindowTest, SaveKeepsEverythingElseByteForByte) {
    // Only the three values may change. Even the blanks around a = survive: "VALUE CHANGE = 2"
    // becomes "VALUE CHANGE = 20", and the last section keeps its \n endings among the \r\n ones.
    const std::string before =
        "; my notes\r\n[Display]\r\nzoom = 2\r\n\r\n[Ondrava2]\r\nTIME CHANGE=1\r\n"
        "; keep me\r\nVALUE CHANGE = 2\r\nDURATION=3\r\nEXTRA=x\r\n\r\n[Tail]\nlf=only\n";
    WriteBytes(Ini(), before);
    CreateAndShow();
    SetBoxes("100", "20", "90");
    form->btnSave->click();
    EXPECT_EQ(ReadBytes(Ini()),
              "; my notes\r\n[Display]\r\nzoom = 2\r\n\r\n[Ondrava2]\r\nTIME CHANGE=100\r\n"
              "; keep me\r\nVALUE CHANGE = 20\r\nDURATION=90\r\nEXTRA=x\r\n\r\n[Tail]\nlf=only\n");
}

// A value that would break the file's lines, here a NUL in the last box: the
// message names the whole value, and no key is written, not even the first.
TEST_F(SettingsWindowTest, ValueWithNulOrLineBreakIsRefusedAndTheFileStaysAsItWas) {
    const std::string before = "[Ondrava2]\r\nTIME CHANGE=1\r\nVALUE CHANGE=2\r\nDURATION=3\r\n";
    WriteBytes(Ini(), before);
    CreateAndShow();
    // The length 5 is given because the text would otherwise end at the NUL. The literal is split
    // after \0 because \000 in one piece would be a single octal escape; split, it holds 1, 0,
    // NUL, 0, 0.
    for (const QString& bad : {QString::fromUtf8("10\0"
                                                 "00",
                                                 5),
                               QStringLiteral("10\r\n00")}) {
        // Drops the message of the previous round, so the size check below counts this Save alone.
        boxes.clear();
        SetBoxes("100", "20", "");
        // Set directly, because SetBoxes takes C strings, which would end at the NUL.
        form->edtDur->setText(bad);
        form->btnSave->click();
        EXPECT_EQ(ReadBytes(Ini()), before);
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, "'" + bad.toStdString() +
                                     "' cannot be saved: it holds a line break or NUL character.");
        EXPECT_EQ(boxes[0].icon, BoxIcon::Error);
    }
}

// Only a regular file is loaded: a FIFO or a link to an endless device in the
// file's place is passed over at once, and the boxes keep their texts.
TEST_F(SettingsWindowTest, FifoOrDeviceNamedLikeTheFileIsNotLoaded) {
    // Opening a FIFO to read normally waits for a writer, so a load that tried it would hang here
    // instead of failing.
    ASSERT_EQ(::mkfifo(Ini().c_str(), 0644), 0);
    CreateAndShow();
    EXPECT_EQ(Boxes(), (std::vector<std::string>{"1000", "10", "1000"}));
    // The first window goes before the file is exchanged, so the second one begins with its own
    // starting texts.
    form.reset();
    std::filesystem::remove(Ini());
    std::filesystem::create_symlink("/dev/zero", Ini());
    CreateAndShow();
    EXPECT_EQ(Boxes(), (std::vector<std::string>{"1000", "10", "1000"}));
    EXPECT_TRUE(boxes.empty());
}

TEST_F(SettingsWindowTest, LongValueLoadsCutTo2047Characters) {
    const std::string longValue(3000, '7');
    WriteBytes(Ini(), "[Ondrava2]\r\nTIME CHANGE=" + longValue + "\r\n");
    CreateAndShow();
    EXPECT_EQ(Text(form->edtTime->text()), std::string(2047, '7'));
}

// Fails the chosen write and passes the others to the real files.
class FailingStore : public FileProfileStore {
  public:
    explicit FailingStore(int failAt) : failAt_(failAt) {}
    bool Write(const std::string& s, const std::string& k, const std::string& v,
               const std::string& p) override {
        // Counts from 1 and refuses exactly one write. Later writes pass again, so a caller that
        // carried on after the failure would show up as an extra key in the file.
        if (++writes_ == failAt_) return false;
        return FileProfileStore::Write(s, k, v, p);
    }

  private:
    int failAt_;
    int writes_ = 0;
};

TEST_F(SettingsWindowTest, FailureAtTheSecondKeyKeepsTheFirstAndShowsNoConfirmation) {
    FailingStore store(2);
    SetProfileStore(&store);
    CreateAndShow();
    form->btnSave->click();
    // The current pointer does not own the store, so it is reset before `store` goes out of scope,
    // and ahead of the ASSERT below, which can leave the test early.
    SetProfileStore(nullptr);
    // The keys are written one after another without rollback: the first stays, and the third is
    // not tried once the second has failed.
    EXPECT_EQ(ReadBytes(Ini()), "[Ondrava2]\r\nTIME CHANGE=1000\r\n");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Unable to write to " + Ini().string() + ".");
    EXPECT_EQ(boxes[0].caption, "Ondrava 2.0");
    EXPECT_EQ(boxes[0].icon, BoxIcon::Error);
}

TEST_F(SettingsWindowTest, ReadOnlyFileIsAWriteFailure) {
    const std::string before = "[Ondrava2]\r\nTIME CHANGE=1\r\n";
    WriteBytes(Ini(), before);
    ::chmod(Ini().c_str(), 0444);
    CreateAndShow();
    form->btnSave->click();
    EXPECT_EQ(ReadBytes(Ini()), before);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Unable to write to " + Ini().string() + ".");
}

// A working directory the system cannot tell (here: removed) gives no
// settings path at all, not the root's file.
TEST(IniPath, UnknownWorkingDirectoryGivesAnEmptyPath) {
    // Taken first, since asking for the working directory fails once the folder is removed.
    const auto saved = std::filesystem::current_path();
    // mkdtemp writes the name it chose over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char pattern[] = "/tmp/ondrava-gone-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    std::filesystem::current_path(pattern);
    std::filesystem::remove(pattern);
    const std::string path = IniPathIn(WorkingDirectory());
    // Later tests need a working directory that exists, so it is put back before anything is
    // checked.
    std::filesystem::current_path(saved);
    EXPECT_EQ(path, "");
    EXPECT_EQ(IniPathIn(""), "");
}

TEST(IniPath, JoinsWithoutLookingAtTheLastCharacter) {
    EXPECT_EQ(IniPathIn("/home/user"), "/home/user/TORVEK.INI");
    EXPECT_EQ(IniPathIn("/"), "//TORVEK.INI");
    EXPECT_EQ(std::filesystem::path(IniPathIn("/")).lexically_normal(), "/TORVEK.INI")
        << "which is the root's file";
}

} // namespace
} // namespace ondrava::testing
