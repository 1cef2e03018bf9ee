// SPDX-License-Identifier: GPL-3.0-or-later
// Reading a file whole: contents, the limit, and failures with their errno.
#include "platform/whole_file.h"

#include "temp_folder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

#include <fcntl.h>
#include <sys/stat.h>

namespace ondrava::testing {
namespace {

class WholeFileTest : public TempFolderTest {};

TEST_F(WholeFileTest, ReadsEveryByteIncludingNulsPastOneBuffer) {
    std::string bytes(200000, 'x');
    bytes[70000] = '\0';
    WriteBytes(PathOf("f"), bytes);
    const WholeFile file = ReadWholeFile(PathOf("f"));
    EXPECT_EQ(file.error, 0);
    EXPECT_FALSE(file.truncated);
    EXPECT_EQ(file.bytes, bytes);
}

TEST_F(WholeFileTest, KeepsNoMoreThanTheLimitAndSaysSo) {
    WriteBytes(PathOf("f"), "0123456789");
    struct Case {
        std::size_t limit;
        std::string bytes;
        bool truncated;
    };
    // A file larger than the limit is refused by its size, unread.
    for (const Case& c : {Case{4, "", true}, Case{10, "0123456789", false}, Case{0, "", true}}) {
        const WholeFile file = ReadWholeFile(PathOf("f"), c.limit);
        EXPECT_EQ(file.bytes, c.bytes) << c.limit;
        EXPECT_EQ(file.truncated, c.truncated) << c.limit;
        EXPECT_EQ(file.error, 0) << c.limit;
    }
}

// A 300 MB file (sparse: it takes no room) against a 128 MiB limit: nothing
// of it is read into memory.
TEST_F(WholeFileTest, AFileLargerThanTheLimitIsRefusedByItsSizeUnread) {
    WriteBytes(PathOf("large"), "BM");
    std::filesystem::resize_file(PathOf("large"), 300'000'000);
    const WholeFile file = ReadWholeFile(PathOf("large"), 128u << 20);
    EXPECT_EQ(file.error, 0);
    EXPECT_TRUE(file.truncated);
    EXPECT_EQ(file.bytes.size(), 0u);
    EXPECT_LT(file.bytes.capacity(), 1u << 20) << "room taken for the whole file";
}

TEST_F(WholeFileTest, MissingFileAndFolderFailWithTheirErrno) {
    EXPECT_EQ(ReadWholeFile(PathOf("missing")).error, ENOENT);
    EXPECT_EQ(ReadWholeFile(Folder().string()).error, EISDIR);
}

// Only regular files are read: opening a FIFO without a writer returns at
// once instead of waiting for one, and an endless device is not read at all.
TEST_F(WholeFileTest, FifoAndDeviceAreNotReadAndNothingWaits) {
    ASSERT_EQ(::mkfifo(PathOf("fifo").c_str(), 0644), 0);
    std::filesystem::create_symlink("/dev/zero", PathOf("zero"));
    for (const char* name : {"fifo", "zero"}) {
        const WholeFile file = ReadWholeFile(PathOf(name));
        EXPECT_EQ(file.error, EINVAL) << name;
        EXPECT_TRUE(file.bytes.empty()) << name;
    }
}

TEST_F(WholeFileTest, ChunksStopWhenTheReaderHasEnough) {
    WriteBytes(PathOf("f"), std::string(200000, 'x'));
    const RegularFile file(PathOf("f"), O_RDONLY);
    ASSERT_EQ(file.Error(), 0);
    std::size_t chunks = 0, bytes = 0;
    EXPECT_EQ(file.ReadChunks([&](std::string_view chunk) {
        ++chunks;
        bytes += chunk.size();
        return false;
    }),
              0);
    EXPECT_EQ(chunks, 1u);
    EXPECT_LE(bytes, 65536u);
}

} // namespace
} // namespace ondrava::testing
