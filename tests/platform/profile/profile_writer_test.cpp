// SPDX-License-Identifier: GPL-3.0-or-later
// WithValue: where a written value lands and that nothing else moves.
#include "platform/profile/profile_text.h"

#include <gtest/gtest.h>

#include <string>

namespace ondrava::testing {
namespace {

// Applies one write to an INI text and compares the whole result byte for byte, then reads the
// value back through FindValue, so writer and reader must agree on which line counts. WithValue
// takes the text and returns the changed one, so no file is involved and writes can be chained.
// The table covers replacing a value, adding a key to a section and adding a section; the last
// test chains three writes over a text with mixed line ends and spellings.
struct WriteCase {
    const char* label;
    std::string before;
    std::string section;
    std::string key;
    std::string value;
    std::string after;
};

// Prints the label in place of the texts, whose line ends would be hard to read in a failure
// message.
void PrintTo(const WriteCase& c, std::ostream* os) {
    *os << c.label;
}

class ProfileWriter : public ::testing::TestWithParam<WriteCase> {};

TEST_P(ProfileWriter, EditsOnlyTheKeyLine) {
    const WriteCase& c = GetParam();
    const std::string after = WithValue(c.before, c.section, c.key, c.value);
    EXPECT_EQ(after, c.after);
    // Looks the value up by the names as requested, not as the file spells them, so case and outer
    // blanks must be ignored in the same way on both sides.
    EXPECT_EQ(FindValue(after, c.section, c.key), c.value);
}

// A replacement swaps the text between the outer blanks and drops old quotes: "k= \"1\" " becomes
// "k= 2 ". If the value is only blanks, the new one goes right after "=". A new key goes below the
// section's last key line, or below its header if it has none, and so above blank lines and
// comments that may belong to the next section. Added lines end in CRLF whatever the file uses,
// and a last line without an end gets one first, or the new text would join it.
const WriteCase kWriteCases[] = {
    {"replace_in_place", "[S]\r\na=1\r\nk=old\r\nb=2\r\n", "S", "k", "new",
     "[S]\r\na=1\r\nk=new\r\nb=2\r\n"},
    {"replace_only_the_value_blanks_and_line_end_kept", "[S]\na=1\n  k = old \nb=2\n", "S", "k",
     "new", "[S]\na=1\n  k = new \nb=2\n"},
    {"replace_keeps_the_spelling_of_key_and_section", "[ondrava2]\ntime change=7\n", "Ondrava2",
     "TIME CHANGE", "8", "[ondrava2]\ntime change=8\n"},
    {"replace_quoted_value", "[S]\nk= \"1\" \n", "S", "k", "2", "[S]\nk= 2 \n"},
    {"replace_blank_value", "[S]\nk=  \n", "S", "k", "2", "[S]\nk=2  \n"},
    {"replace_last_line_without_line_end", "[S]\nk=1", "S", "k", "2", "[S]\nk=2"},
    {"replace_line_ending_in_cr", "[S]\rk=1\ra=2\r", "S", "k", "3", "[S]\rk=3\ra=2\r"},
    {"replace_after_byte_order_mark", "\xEF\xBB\xBF[S]\r\nk=1\r\n", "S", "k", "2",
     "\xEF\xBB\xBF[S]\r\nk=2\r\n"},
    {"replace_first_duplicate", "[S]\nk=1\nk=2\n", "S", "k", "9", "[S]\nk=9\nk=2\n"},
    {"replace_in_first_duplicate_section", "[S]\nk=1\n[S]\nk=2\n", "S", "k", "9",
     "[S]\nk=9\n[S]\nk=2\n"},
    {"replace_with_empty_value", "[S]\nk=1\n", "S", "k", "", "[S]\nk=\n"},
    {"append_key_before_blank_lines_and_next_section", "[S]\r\na=1\r\n\r\n[T]\r\nb=2\r\n", "S", "k",
     "v", "[S]\r\na=1\r\nk=v\r\n\r\n[T]\r\nb=2\r\n"},
    {"append_key_before_trailing_comment", "[S]\na=1\n; about T\n[T]\n", "S", "k", "v",
     "[S]\na=1\nk=v\r\n; about T\n[T]\n"},
    {"append_key_to_empty_section", "[S]\r\n\r\n[T]\r\n", "S", "k", "v",
     "[S]\r\nk=v\r\n\r\n[T]\r\n"},
    {"append_key_not_matching_commented_key", "[S]\n;k=1\n", "S", "k", "v", "[S]\nk=v\r\n;k=1\n"},
    {"append_key_after_last_line_without_line_end", "[S]\na=1", "S", "k", "v",
     "[S]\na=1\r\nk=v\r\n"},
    {"append_key_after_header_without_line_end", "[S]", "S", "k", "v", "[S]\r\nk=v\r\n"},
    {"append_key_ignores_key_before_sections", "k=0\n[S]\n", "S", "k", "v", "k=0\n[S]\nk=v\r\n"},
    {"append_section", "[T]\r\nb=2\r\n", "S", "k", "v", "[T]\r\nb=2\r\n[S]\r\nk=v\r\n"},
    {"append_section_after_missing_line_end", "[T]\nb=2", "S", "k", "v",
     "[T]\nb=2\r\n[S]\r\nk=v\r\n"},
    {"append_section_after_cr_line_end", "[T]\rb=2\r", "S", "k", "v", "[T]\rb=2\r[S]\r\nk=v\r\n"},
    {"append_section_trimmed_names", "", " S ", " k ", "v", "[S]\r\nk=v\r\n"},
    {"new_content", "", "S", "k", "v", "[S]\r\nk=v\r\n"},
};

INSTANTIATE_TEST_SUITE_P(Cases, ProfileWriter, ::testing::ValuesIn(kWriteCases),
                         [](const auto& info) { return std::string(info.param.label); });

std::string WriteSettings(std::string content, const char* time, const char* change,
                          const char* duration) {
    // Each call works on the result of the one before, so keys missing from the text are added in
    // this order.
    content = WithValue(content, "Ondrava2", "TIME CHANGE", time);
    content = WithValue(content, "Ondrava2", "VALUE CHANGE", change);
    return WithValue(content, "Ondrava2", "DURATION", duration);
}

TEST(ProfileWriterNeighbours, SavingTheSettingsLeavesEveryOtherByte) {
    // Lines end in CRLF, LF or a lone CR, and the last has no end. "TIME CHANGE" also occurs in an
    // earlier section, and the wanted section lacks "VALUE CHANGE", so one save has to both
    // replace and add.
    const std::string handEdited = "; settings of Ondrava\r\n"
                                   "[Other]\n"
                                   "TIME CHANGE = 5\n"
                                   "  odd   spacing  =  x  \r"
                                   "\r\n"
                                   "[ondrava2]\r\n"
                                   "  time change = 1 \r\n"
                                   "; keep me\n"
                                   "no equals here\r\n"
                                   "Duration=\"7\"\n"
                                   "Extra=1\r"
                                   "\r\n"
                                   "[Last]\n"
                                   "x=y";
    // The added key follows "Extra=1", the section's last key line, and leaves the blank line in
    // front of [Last]. The lone CR after "Extra=1" stays a line end of its own, although the added
    // line now separates it from the CRLF that followed it. "Duration" keeps its spelling but
    // loses the quotes around its value.
    const std::string expected = "; settings of Ondrava\r\n"
                                 "[Other]\n"
                                 "TIME CHANGE = 5\n"
                                 "  odd   spacing  =  x  \r"
                                 "\r\n"
                                 "[ondrava2]\r\n"
                                 "  time change = 1000 \r\n"
                                 "; keep me\n"
                                 "no equals here\r\n"
                                 "Duration=1000\n"
                                 "Extra=1\r"
                                 "VALUE CHANGE=10\r\n"
                                 "\r\n"
                                 "[Last]\n"
                                 "x=y";
    const std::string saved = WriteSettings(handEdited, "1000", "10", "1000");
    EXPECT_EQ(saved, expected);
    // Saving again changes only the three values, in place.
    EXPECT_EQ(WriteSettings(saved, "20", "3", "40"), WriteSettings(handEdited, "20", "3", "40"));
    // This line comes first in the text, so a search by key alone would have overwritten it.
    EXPECT_EQ(FindValue(saved, "Other", "TIME CHANGE"), "5");
}

} // namespace
} // namespace ondrava::testing
