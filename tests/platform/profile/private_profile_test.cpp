// The profile functions on real files in a fresh folder per test.
#include "platform/profile/private_profile.h"

#include "platform/profile/profile_text.h"
#include "temp_folder.h"

#include <csignal>
#include <filesystem>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ondrava::testing {
namespace {

namespace fs = std::filesystem;
using testing::TempFolderTest;

constexpr const char* kSection = "Ondrava2";

mode_t ModeOf(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0);
    return info.st_mode & 07777;
}

class PrivateProfileFile : public TempFolderTest {
  protected:
    std::string Read(const std::string& key, const std::string& fallback = "<default>") {
        return GetPrivateProfileString(kSection, key, fallback, IniPath());
    }
    bool Write(const std::string& key, const std::string& value) {
        return WritePrivateProfileString(kSection, key, value, IniPath());
    }
    bool SaveDefaults() {
        return Write("TIME CHANGE", "1000") && Write("VALUE CHANGE", "10") &&
               Write("DURATION", "1000");
    }
};

TEST_F(PrivateProfileFile, NewFileHasExactBytesAndNoLeftovers) {
    ASSERT_TRUE(SaveDefaults());
    EXPECT_EQ(ReadBytes(IniPath()),
              "[Ondrava2]\r\nTIME CHANGE=1000\r\nVALUE CHANGE=10\r\nDURATION=1000\r\n");
    EXPECT_EQ(FolderEntries(), std::vector<std::string>{"TORVEK.INI"});
}

TEST_F(PrivateProfileFile, ValuesRoundTrip) {
    for (const std::string value : {"", "abc", "15000", "-1", "a \"quoted\" = word"}) {
        ASSERT_TRUE(Write("VALUE CHANGE", value)) << value;
        EXPECT_EQ(Read("VALUE CHANGE"), value);
    }
}

TEST_F(PrivateProfileFile, MissingFileSectionOrKeyGivesTheDefault) {
    EXPECT_EQ(Read("DURATION", "d"), "d");
    WriteBytes(IniPath(), "[Other]\r\nDURATION=5\r\n[Ondrava2]\r\nTIME CHANGE=1\r\n");
    EXPECT_EQ(Read("DURATION", "d"), "d");
    EXPECT_EQ(GetPrivateProfileString("Nope", "DURATION", "d", IniPath()), "d");
    EXPECT_EQ(GetPrivateProfileString(kSection, "DURATION", "d", Folder().string()), "d");
    EXPECT_EQ(GetPrivateProfileString(kSection, "DURATION", "d", ""), "d");
}

TEST_F(PrivateProfileFile, HandEditedLowerCaseFileReads) {
    WriteBytes(IniPath(), "[ondrava2]\ntime change = 500\nvalue change='5'\nduration= \"900\"\n");
    EXPECT_EQ(Read("TIME CHANGE"), "500");
    EXPECT_EQ(Read("VALUE CHANGE"), "5");
    EXPECT_EQ(Read("DURATION"), "900");
}

TEST_F(PrivateProfileFile, ValuesAreCutToTheOldBufferSize) {
    const std::string longest(kMaxProfileValueLength, 'x');
    ASSERT_TRUE(Write("DURATION", longest));
    EXPECT_EQ(Read("DURATION"), longest);

    const std::string tooLong = std::string(kMaxProfileValueLength, 'y') + "zz";
    ASSERT_TRUE(Write("DURATION", tooLong));
    EXPECT_EQ(Read("DURATION"), tooLong.substr(0, kMaxProfileValueLength));
    EXPECT_EQ(Read("missing", tooLong), tooLong.substr(0, kMaxProfileValueLength));
}

TEST_F(PrivateProfileFile, RelativePathIsTheWorkingFolder) {
    const fs::path previous = fs::current_path();
    fs::current_path(Folder());
    const bool written = WritePrivateProfileString(kSection, "DURATION", "7", "TORVEK.INI");
    const std::string read = GetPrivateProfileString(kSection, "DURATION", "", "TORVEK.INI");
    fs::current_path(previous);
    EXPECT_TRUE(written);
    EXPECT_EQ(read, "7");
    EXPECT_EQ(FolderEntries(), std::vector<std::string>{"TORVEK.INI"});
}

TEST_F(PrivateProfileFile, WriteKeepsPermissionBitsAndOwner) {
    WriteBytes(IniPath(), "[Ondrava2]\r\nDURATION=1\r\n");
    ASSERT_EQ(::chmod(IniPath().c_str(), 0604), 0);
    const bool root = ::geteuid() == 0;
    if (root) {
        ASSERT_EQ(::chown(IniPath().c_str(), 1234, 2345), 0);
    }

    ASSERT_TRUE(Write("DURATION", "2"));
    EXPECT_EQ(ModeOf(IniPath()), 0604u);
    if (root) {
        struct stat info {};
        ASSERT_EQ(::stat(IniPath().c_str(), &info), 0);
        EXPECT_EQ(info.st_uid, 1234u);
        EXPECT_EQ(info.st_gid, 2345u);
    }
    EXPECT_EQ(Read("DURATION"), "2");
}

TEST_F(PrivateProfileFile, WriteThroughSymlinkChangesTheTarget) {
    WriteBytes(PathOf("real.ini"), "[Ondrava2]\r\nDURATION=1\r\n");
    fs::create_symlink("real.ini", IniPath());
    ASSERT_TRUE(Write("DURATION", "2"));
    EXPECT_TRUE(fs::is_symlink(IniPath()));
    EXPECT_EQ(ReadBytes(PathOf("real.ini")), "[Ondrava2]\r\nDURATION=2\r\n");
}

// Every way a write can be refused: false, and the folder exactly as before.
class RefusedWrite : public PrivateProfileFile {
  protected:
    void ExpectRefused(const std::string& path, const std::string& key = "DURATION",
                       const std::string& value = "2") {
        const auto entriesBefore = FolderEntries();
        const std::string before = ReadBytes(IniPath());
        EXPECT_FALSE(WritePrivateProfileString(kSection, key, value, path));
        EXPECT_EQ(ReadBytes(IniPath()), before);
        EXPECT_EQ(FolderEntries(), entriesBefore);
    }
    const std::string original_ = "[Ondrava2]\r\nDURATION=1\r\n";
};

TEST_F(RefusedWrite, ReadOnlyFile) {
    WriteBytes(IniPath(), original_);
    ASSERT_EQ(::chmod(IniPath().c_str(), 0444), 0);
    ExpectRefused(IniPath());
    EXPECT_EQ(ModeOf(IniPath()), 0444u);
}

TEST_F(RefusedWrite, ReadOnlyFolderWithFile) {
    WriteBytes(IniPath(), original_);
    ASSERT_EQ(::chmod(Folder().c_str(), 0555), 0);
    ExpectRefused(IniPath());
}

TEST_F(RefusedWrite, ReadOnlyFolderWithoutFile) {
    ASSERT_EQ(::chmod(Folder().c_str(), 0555), 0);
    ExpectRefused(IniPath());
}

TEST_F(RefusedWrite, PathIsAFolder) {
    fs::create_directory(PathOf("sub"));
    ExpectRefused(PathOf("sub"));
    ExpectRefused(PathOf("sub") + "/");
}

TEST_F(RefusedWrite, EmptyPath) {
    ExpectRefused("");
}

TEST_F(RefusedWrite, MissingFolder) {
    ExpectRefused(PathOf("missing/TORVEK.INI"));
}

TEST_F(RefusedWrite, ValueWithLineBreak) {
    WriteBytes(IniPath(), original_);
    ExpectRefused(IniPath(), "DURATION", "1\r\n[Injected]");
}

// A disk that fills up mid-write: the file-size limit makes write() fail
// part way through the temporary file.
TEST_F(RefusedWrite, DiskFullMidWriteKeepsOldContent) {
    const std::string big = std::string(original_) + "Padding=" + std::string(4000, 'p') + "\r\n";
    WriteBytes(IniPath(), big);

    rlimit previous{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &previous), 0);
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = previous;
    small.rlim_cur = 1000;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);

    ExpectRefused(IniPath());

    ::setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, previousHandler);
    EXPECT_EQ(ReadBytes(IniPath()), big);
}

} // namespace
} // namespace ondrava::testing
