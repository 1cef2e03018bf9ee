// SPDX-License-Identifier: GPL-3.0-or-later
// The profile functions on real files in a fresh folder per test.
#include "platform/profile/private_profile.h"

#include "platform/profile/profile_text.h"
#include "temp_folder.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace ondrava::testing {
namespace {

namespace fs = std::filesystem;
using testing::TempFolderTest;

// Runs the profile functions against an INI file on disk and checks the returned values, the exact
// bytes and the folder listing, where a leftover temporary file would show. PrivateProfileFile
// fixes the section and the path, so its Read and Write need just a key. RefusedWrite builds on it
// with one check that takes a snapshot, tries a write and compares. Setup and byte checks go
// through WriteBytes and ReadBytes, past the functions under test, so a mistake shared by reader
// and writer cannot cancel itself out. Tests that change the working folder or the file-size limit
// put it back, because both belong to the whole process.
constexpr const char* kSection = "Ondrava2";

mode_t ModeOf(const std::string& path) {
    // Zeroed first, so a failed stat() records a test failure and yields mode 0 instead of stray
    // memory. The mask keeps the permission, set-id and sticky bits and drops the file type.
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0);
    return info.st_mode & 07777;
}

class PrivateProfileFile : public TempFolderTest {
  protected:
    // The fallback differs from an empty string, so a key stored with an empty value can be told
    // from a missing one.
    std::string Read(const std::string& key, const std::string& fallback = "<default>") {
        return GetPrivateProfileString(kSection, key, fallback, IniPath());
    }
    bool Write(const std::string& key, const std::string& value) {
        return WritePrivateProfileString(kSection, key, value, IniPath());
    }
    bool SaveDefaults() {
        // Stops at the first write that fails. The order matters on a new file: each new key goes
        // after the last one, which gives the byte sequence that
        // NewFileHasExactBytesAndNoLeftovers expects.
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
    // Each round replaces the value of the round before, so the line grows and shrinks. The quotes
    // in the last value survive because they do not enclose it.
    for (const std::string value : {"", "abc", "15000", "-1", "a \"quoted\" = word"}) {
        ASSERT_TRUE(Write("VALUE CHANGE", value)) << value;
        EXPECT_EQ(Read("VALUE CHANGE"), value);
    }
}

TEST_F(PrivateProfileFile, MissingFileSectionOrKeyGivesTheDefault) {
    EXPECT_EQ(Read("DURATION", "d"), "d");
    // DURATION exists here, but under [Other], so a lookup that ignored sections would wrongly
    // return 5.
    WriteBytes(IniPath(), "[Other]\r\nDURATION=5\r\n[Ondrava2]\r\nTIME CHANGE=1\r\n");
    EXPECT_EQ(Read("DURATION", "d"), "d");
    EXPECT_EQ(GetPrivateProfileString("Nope", "DURATION", "d", IniPath()), "d");
    // A folder given as the path, and then an empty path, must give the default like a missing
    // file does.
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
    // Exactly at the limit nothing is lost; two characters more, below, and the read drops those
    // two. The long write itself still succeeds, and a default passed by the caller is cut to the
    // same length.
    const std::string longest(kMaxProfileValueLength, 'x');
    ASSERT_TRUE(Write("DURATION", longest));
    EXPECT_EQ(Read("DURATION"), longest);

    const std::string tooLong = std::string(kMaxProfileValueLength, 'y') + "zz";
    ASSERT_TRUE(Write("DURATION", tooLong));
    EXPECT_EQ(Read("DURATION"), tooLong.substr(0, kMaxProfileValueLength));
    EXPECT_EQ(Read("missing", tooLong), tooLong.substr(0, kMaxProfileValueLength));
}

TEST_F(PrivateProfileFile, RelativePathIsTheWorkingFolder) {
    // The working folder belongs to the process, so it is restored before anything is checked, and
    // no ASSERT stands in between that could return early and leave later tests in this folder.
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
    // An unusual mode, which a newly created file would hardly get by chance: 0666 under a umask
    // of 022 gives 0644. A write that replaced the file without copying its mode would show.
    ASSERT_EQ(::chmod(IniPath().c_str(), 0604), 0);
    // Giving a file to another user takes privileges, so the owner is compared only when the tests
    // run as root.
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
    // The link's target is relative and resolves from the link's own folder. Renaming a new file
    // over the link would leave a regular file here and the old value in real.ini.
    fs::create_symlink("real.ini", IniPath());
    ASSERT_TRUE(Write("DURATION", "2"));
    EXPECT_TRUE(fs::is_symlink(IniPath()));
    EXPECT_EQ(ReadBytes(PathOf("real.ini")), "[Ondrava2]\r\nDURATION=2\r\n");
}

// A folder the user may not write, with a file the user may: the file is
// written in place, as the profile functions do, growing and shrinking.
TEST_F(PrivateProfileFile, ReadOnlyFolderWithWritableFileIsWrittenInPlace) {
    WriteBytes(IniPath(), "; mine\r\n[Ondrava2]\r\nDURATION=1\r\n[Other]\r\nx=y\r\n");
    struct stat before {};
    ASSERT_EQ(::stat(IniPath().c_str(), &before), 0);
    // Without write permission on the folder no temporary file can be created or renamed in it,
    // though the INI itself can still be opened for writing.
    ASSERT_EQ(::chmod(Folder().c_str(), 0555), 0);

    ASSERT_TRUE(Write("DURATION", "123456"));
    EXPECT_EQ(ReadBytes(IniPath()),
              "; mine\r\n[Ondrava2]\r\nDURATION=123456\r\n[Other]\r\nx=y\r\n");
    // The value shrinks from six characters to one, so the text after it moves five bytes forward
    // and the file must be shortened, or the last five bytes would remain twice.
    ASSERT_TRUE(Write("DURATION", "7"));
    ASSERT_TRUE(Write("TIME CHANGE", "1000"));
    EXPECT_EQ(ReadBytes(IniPath()),
              "; mine\r\n[Ondrava2]\r\nDURATION=7\r\nTIME CHANGE=1000\r\n[Other]\r\nx=y\r\n");

    struct stat after {};
    ASSERT_EQ(::stat(IniPath().c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino); // the same file, not a replacement
    EXPECT_EQ(FolderEntries(), std::vector<std::string>{"TORVEK.INI"});
}

TEST_F(PrivateProfileFile, KeepsTheSpellingOfKeyAndSection) {
    WriteBytes(IniPath(), "[ondrava2]\r\ntime change=7\r\n");
    ASSERT_TRUE(Write("TIME CHANGE", "8"));
    EXPECT_EQ(ReadBytes(IniPath()), "[ondrava2]\r\ntime change=8\r\n");
}

// A Save killed between creating its temporary file and renaming it leaves
// the file behind; the next Save removes it, but not one whose writer lives,
// whether it changes a value or finds them all as they are.
TEST_F(PrivateProfileFile, NextSaveRemovesTempFilesOfKilledSaves) {
    const pid_t dead = ::fork();
    ASSERT_GE(dead, 0);
    // _exit skips the exit handlers and the flushing of stdio buffers copied from the parent, so
    // the child does not print test output a second time.
    if (dead == 0) ::_exit(0);
    // Until it is waited for, an ended child still holds its process id and would look alive to a
    // check by id.
    ASSERT_EQ(::waitpid(dead, nullptr, 0), dead);

    // The number after "tmp-" is the writer's process id. Only the first name combines this INI
    // with an ended process; the second has the id of this running test, and the third belongs to
    // another INI.
    const std::string orphan = ".TORVEK.INI.tmp-" + std::to_string(dead) + "-0";
    const std::string living = ".TORVEK.INI.tmp-" + std::to_string(::getpid()) + "-99";
    const std::string other = ".OTHER.INI.tmp-" + std::to_string(dead) + "-0";
    WriteBytes(PathOf(living), "");
    WriteBytes(PathOf(other), "");
    // The first round creates the INI; the second finds the same three values in place, so
    // cleaning up must not depend on there being something to change.
    for (const char* save : {"changing the values", "with the values as they are"}) {
        WriteBytes(PathOf(orphan), "[Ondrava2]\r\nDURATION=");
        ASSERT_TRUE(SaveDefaults()) << save;
        EXPECT_EQ(FolderEntries(), (std::vector<std::string>{other, living, "TORVEK.INI"})) << save;
    }
}

// A FIFO or a device reads as no file, at once: nothing waits for a writer.
TEST_F(PrivateProfileFile, FifoOrDeviceReadsAsMissing) {
    ASSERT_EQ(::mkfifo(IniPath().c_str(), 0644), 0);
    EXPECT_EQ(Read("DURATION"), "<default>");
    fs::remove(IniPath());
    // /dev/zero never reaches an end of file, so reading it as settings would not finish.
    fs::create_symlink("/dev/zero", IniPath());
    EXPECT_EQ(Read("DURATION"), "<default>");
}

long PeakResidentKiB() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    // Linux counts this in KiB. It is the highest value since the process started and never falls,
    // so only growth between two calls says anything about the code between them.
    return usage.ru_maxrss;
}

long long CpuMs() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    // Whole milliseconds, rounded down for user and system time separately, so the sum can be
    // almost 2 ms too low.
    const auto ms = [](const timeval& t) { return t.tv_sec * 1000LL + t.tv_usec / 1000; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// 100 MB of settings, as a million key lines or as blank lines, with our
// section at the end: read and written in chunks, never held whole. Times
// are printed, not asserted; memory may not grow by the file's size.
TEST_F(PrivateProfileFile, HundredMegabyteFileIsStreamed) {
    constexpr std::size_t kSize = 100u << 20;
    // The first filler is 8 + 90 + 2 = 100 bytes, which makes 1,048,576 lines; the second is 2
    // bytes, which makes 52,428,800 and puts the load on line handling.
    for (const std::string& filler :
         {std::string("SomeKey=") + std::string(90, 'v') + "\r\n", std::string("\r\n")}) {
        {
            // The inner block closes the stream, so the whole file is written out before the first
            // read.
            std::ofstream out(IniPath(), std::ios::binary | std::ios::trunc);
            out << "[Other]\r\n";
            for (std::size_t written = 0; written < kSize; written += filler.size())
                out << filler;
            out << "[Ondrava2]\r\nDURATION=1000\r\n";
        }
        const long peakBefore = PeakResidentKiB();
        const long long cpuStart = CpuMs();
        const auto start = std::chrono::steady_clock::now();
        const std::string read = Read("DURATION");
        const auto loaded = std::chrono::steady_clock::now();
        const long long cpuLoaded = CpuMs();
        ASSERT_TRUE(Write("DURATION", "999"));
        const auto saved = std::chrono::steady_clock::now();
        const long long cpuSaved = CpuMs();
        // Taken before the checks below, so that their extra read does not count.
        const long growthKiB = PeakResidentKiB() - peakBefore;

        EXPECT_EQ(read, "1000");
        EXPECT_EQ(Read("DURATION"), "999");
        const auto ms = [](auto d) {
            return std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
        };
        std::printf("100 MB of %s: one value read in %lld ms (CPU %lld ms), written in %lld ms "
                    "(CPU %lld ms); peak memory grew %ld KiB\n",
                    filler.size() > 2 ? "key lines" : "blank lines",
                    static_cast<long long>(ms(loaded - start)), cpuLoaded - cpuStart,
                    static_cast<long long>(ms(saved - loaded)), cpuSaved - cpuLoaded, growthKiB);
        // The bound is a quarter of the file, 25,600 KiB: room for buffers, but not for a copy of
        // the content.
        EXPECT_LT(growthKiB, static_cast<long>(kSize / 1024 / 4));
        fs::remove(IniPath());
    }
}

// Every way a write can be refused: false, and the folder exactly as before.
class RefusedWrite : public PrivateProfileFile {
  protected:
    // The INI is compared even when the path names something else, so a refused write that strayed
    // to it would be noticed.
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
    // Renaming over a file needs permission on the folder only, so a replacement would succeed
    // here. The refusal has to come from the file's own mode.
    ASSERT_EQ(::chmod(IniPath().c_str(), 0444), 0);
    ExpectRefused(IniPath());
    EXPECT_EQ(ModeOf(IniPath()), 0444u);
}

TEST_F(RefusedWrite, ReadOnlyFolderWithReadOnlyFile) {
    WriteBytes(IniPath(), original_);
    ASSERT_EQ(::chmod(IniPath().c_str(), 0444), 0);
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
    // The unchanged listing also shows that the missing folder was not created on the way.
    ExpectRefused(PathOf("missing/TORVEK.INI"));
}

TEST_F(RefusedWrite, ValueThatWouldBreakTheLines) {
    WriteBytes(IniPath(), original_);
    // The first value would start a new section. The last has an explicit length of 3, since a
    // plain C string would end at the NUL, and its literal is split because "\02" would be read as
    // one octal escape.
    for (const std::string& value : {std::string("1\r\n[Injected]"), std::string("1\n2"),
                                     std::string("1\0"
                                                 "2",
                                                 3)})
        ExpectRefused(IniPath(), "DURATION", value);
}

TEST_F(RefusedWrite, FifoOrDeviceInsteadOfAFile) {
    ASSERT_EQ(::mkfifo(IniPath().c_str(), 0644), 0);
    EXPECT_FALSE(Write("DURATION", "2"));
    // The FIFO must still be there: replacing it with a regular file would count as a write.
    EXPECT_TRUE(fs::is_fifo(IniPath()));
    fs::remove(IniPath());
    fs::create_symlink("/dev/zero", IniPath());
    EXPECT_FALSE(Write("DURATION", "2"));
    EXPECT_EQ(FolderEntries(), std::vector<std::string>{"TORVEK.INI"});
}

// A disk that fills up mid-write: the file-size limit makes write() fail
// part way through the temporary file.
TEST_F(RefusedWrite, DiskFullMidWriteKeepsOldContent) {
    // 24 + 8 + 4000 + 2 = 4034 bytes, so a copy of the file passes the 1000-byte limit set below.
    const std::string big = std::string(original_) + "Padding=" + std::string(4000, 'p') + "\r\n";
    WriteBytes(IniPath(), big);

    rlimit previous{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &previous), 0);
    // Writing past the limit raises SIGXFSZ, which ends the process by default. With the signal
    // ignored, write() returns an error instead.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = previous;
    // Only the soft limit is lowered. An unprivileged process can raise it again up to the hard
    // limit, but could not undo a lowered hard limit.
    small.rlim_cur = 1000;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);

    ExpectRefused(IniPath());

    ::setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, previousHandler);
    EXPECT_EQ(ReadBytes(IniPath()), big);
}

} // namespace
} // namespace ondrava::testing
