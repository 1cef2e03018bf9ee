// SPDX-License-Identifier: GPL-3.0-or-later
// The settings routines as the main form uses them: one call per value.
#include "settings/my_tools2.h"

#include "platform/exceptions.h"
#include "settings/ini_file.h"
#include "settings/profile_store.h"
#include "temp_folder.h"

#include <sys/stat.h>

namespace ondrava::testing {
namespace {

using testing::TempFolderTest;

// Writes to the real file except the N-th write, which fails as a full disk
// or a lost network share would.
class FailingWriteStore : public FileProfileStore {
  public:
    // Counting starts at 1, so 2 makes the second write fail. The writes before and after it reach
    // the file.
    explicit FailingWriteStore(int failingWrite) : failingWrite_(failingWrite) {}
    bool Write(const std::string& section, const std::string& key, const std::string& value,
               const std::string& path) override {
        // The counter goes up before the comparison, and the failing call returns before the base
        // class touches the file.
        if (++writes_ == failingWrite_) return false;
        return FileProfileStore::Write(section, key, value, path);
    }

  private:
    int failingWrite_;
    int writes_ = 0;
};

class SettingsRoutines : public TempFolderTest {
  protected:
    // The stores under test are locals of the test body and are gone by now. Going back to the
    // default store here keeps the next test from using a dead pointer, even when a failed
    // assertion or an exception left the body early.
    void TearDown() override {
        SetProfileStore(nullptr);
        TempFolderTest::TearDown();
    }

    // The order of the three writes matters to tests that make the N-th one fail: the second is
    // VALUE CHANGE. An exception from one write leaves those after it undone.
    void Save(const std::string& time, const std::string& change, const std::string& duration) {
        WriteIniString(IniPath(), "Ondrava2", "TIME CHANGE", time);
        WriteIniString(IniPath(), "Ondrava2", "VALUE CHANGE", change);
        WriteIniString(IniPath(), "Ondrava2", "DURATION", duration);
    }

    std::string Load(const std::string& key) {
        // The marker shows that the read overwrites the caller's string even when there is nothing
        // to find.
        std::string value = "<stale>";
        ReadIniString(IniPath(), "Ondrava2", key, value);
        return value;
    }
};

TEST_F(SettingsRoutines, SaveThenLoad) {
    Save("1000", "10", "1000");
    // Compared byte for byte: lines end in CR LF and the keys stand in the order they were first
    // written.
    EXPECT_EQ(ReadBytes(IniPath()),
              "[Ondrava2]\r\nTIME CHANGE=1000\r\nVALUE CHANGE=10\r\nDURATION=1000\r\n");
    // Text that is not a number is kept as it is, an empty value stays empty, and leading spaces
    // are gone when the value is read back.
    Save("abc", "", "  7");
    EXPECT_EQ(Load("TIME CHANGE"), "abc");
    EXPECT_EQ(Load("VALUE CHANGE"), "");
    EXPECT_EQ(Load("DURATION"), "7");
}

TEST_F(SettingsRoutines, LoadOfMissingValueGivesEmptyText) {
    EXPECT_EQ(Load("DURATION"), "");
    WriteBytes(IniPath(), "[Ondrava2]\r\nTIME CHANGE=1\r\n");
    EXPECT_EQ(Load("DURATION"), "");
    std::string value = "<stale>";
    // A folder in place of the file cannot be read as one; that counts as a missing value, not as
    // an error.
    EXPECT_NO_THROW(ReadIniString(Folder().string(), "Ondrava2", "DURATION", value));
    EXPECT_EQ(value, "");
}

TEST_F(SettingsRoutines, FailedWriteRaisesWithThePath) {
    WriteBytes(IniPath(), "[Ondrava2]\r\nDURATION=1\r\n");
    // The folder stays writable, so the refusal has to come from the file's own mode, even if a
    // new file could be put in its place.
    ASSERT_EQ(::chmod(IniPath().c_str(), 0444), 0);
    try {
        WriteIniString(IniPath(), "Ondrava2", "DURATION", "2");
        FAIL() << "no exception";
    } catch (const EIniFileException& e) {
        EXPECT_EQ(e.Message(), "Unable to write to " + IniPath());
    }
    EXPECT_EQ(Load("DURATION"), "1");
}

// A value that would break the file's lines is refused by its own text,
// whole (a NUL included), and the file stays as it was.
TEST_F(SettingsRoutines, ValueWithLineBreakOrNulIsRefusedNamingTheValue) {
    Save("1", "2", "3");
    const std::string before = ReadBytes(IniPath());
    // The explicit length 3 keeps the text after the NUL, and the split literal stops "\00" from
    // being read as a single octal escape.
    for (const std::string& value : {std::string("1\0"
                                                 "0",
                                                 3),
                                     std::string("1\r\n[X]"), std::string("5\n")}) {
        try {
            WriteIniString(IniPath(), "Ondrava2", "DURATION", value);
            FAIL() << "no exception";
        } catch (const EIniFileException& e) {
            EXPECT_EQ(e.Message(),
                      "'" + value + "' cannot be saved: it holds a line break or NUL character");
        }
        EXPECT_THROW(CheckIniValue(value), EIniFileException);
        // Compared inside the loop, so damage done by one value cannot be blamed on another.
        EXPECT_EQ(ReadBytes(IniPath()), before);
    }
    EXPECT_NO_THROW(CheckIniValue("any \t text ' = ; ok"));
}

TEST_F(SettingsRoutines, FailureAtSecondWriteStopsTheSave) {
    Save("1", "2", "3");
    // The write of VALUE CHANGE fails. TIME CHANGE has been saved by then and is not rolled back,
    // and DURATION is not attempted, so the file ends up with 1000, 2 and 3.
    FailingWriteStore store(2);
    SetProfileStore(&store);

    EXPECT_THROW(Save("1000", "10", "1000"), EIniFileException);

    SetProfileStore(nullptr);
    EXPECT_EQ(Load("TIME CHANGE"), "1000");
    EXPECT_EQ(Load("VALUE CHANGE"), "2");
    EXPECT_EQ(Load("DURATION"), "3");
    // A failed save leaves no helper file behind in the folder.
    EXPECT_EQ(FolderEntries(), std::vector<std::string>{"TORVEK.INI"});
}

TEST_F(SettingsRoutines, IniFileUsesTheStoreCurrentWhenItWasMade) {
    // Made before the failing store is installed, so its write goes to the plain file store and
    // does not use up the failure meant for the second object.
    IniFile fileBased(IniPath());
    FailingWriteStore store(1);
    SetProfileStore(&store);
    EXPECT_NO_THROW(fileBased.WriteString("Ondrava2", "DURATION", "5"));
    IniFile failing(IniPath());
    EXPECT_THROW(failing.WriteString("Ondrava2", "DURATION", "6"), EIniFileException);
    // Reads are not made to fail; the 5 is what the first object wrote.
    EXPECT_EQ(failing.ReadString("Ondrava2", "DURATION", ""), "5");
}

} // namespace
} // namespace ondrava::testing
