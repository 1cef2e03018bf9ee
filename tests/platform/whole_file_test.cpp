// Reading a file whole: contents, the limit, and failures with their errno.
#include "platform/whole_file.h"

#include "temp_folder.h"

#include <gtest/gtest.h>

#include <cerrno>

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
    for (const Case& c :
         {Case{4, "0123", true}, Case{10, "0123456789", false}, Case{0, "", true}}) {
        const WholeFile file = ReadWholeFile(PathOf("f"), c.limit);
        EXPECT_EQ(file.bytes, c.bytes) << c.limit;
        EXPECT_EQ(file.truncated, c.truncated) << c.limit;
        EXPECT_EQ(file.error, 0) << c.limit;
    }
}

TEST_F(WholeFileTest, MissingFileAndFolderFailWithTheirErrno) {
    EXPECT_EQ(ReadWholeFile(PathOf("missing")).error, ENOENT);
    EXPECT_EQ(ReadWholeFile(Folder().string()).error, EISDIR);
}

} // namespace
} // namespace ondrava::testing
