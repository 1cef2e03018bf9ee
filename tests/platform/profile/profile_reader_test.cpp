// SPDX-License-Identifier: GPL-3.0-or-later
// FindValue against the lookup rules of the Windows profile functions.
#include "platform/profile/profile_text.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace ondrava::testing {
namespace {

// Feeds small INI texts to the lookup and compares the value found, where no value means that the
// key is missing and an empty string means that it is there but blank. Each table row runs twice,
// once as a whole text through FindValue and once one byte at a time through ValueLookup, which
// takes text by Feed and answers at Finish. Separate tests cover lines far longer than the part
// kept in memory, and the names and values that IsStorableEntry must turn down before they reach a
// file.
struct ReadCase {
    const char* label;
    std::string content;
    std::string section;
    std::string key;
    std::optional<std::string> expected;
};

// GoogleTest finds this overload by the argument's namespace and prints the label in failure
// messages instead of the raw content.
void PrintTo(const ReadCase& c, std::ostream* os) {
    *os << c.label;
}

class ProfileReader : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ProfileReader, FindsValueAsWindowsWould) {
    const ReadCase& c = GetParam();
    EXPECT_EQ(FindValue(c.content, c.section, c.key), c.expected);
}

using std::nullopt;
using namespace std::string_literals;

// Content is what the file holds; section and key are what the caller asks for. In the row with
// blanks around names and value, the line "\t k \t=  v v \t" splits at the first "=", both sides
// lose their outer blanks, and "v v" remains. Quotes come off after that, one matching pair at
// most, so blanks inside them stay. The row with a NUL needs the s suffix, because a std::string
// made from a plain literal would stop at the NUL.
const ReadCase kReadCases[] = {
    {"plain", "[S]\r\nk=v\r\n", "S", "k", "v"},
    {"blanks_around_names_and_value", " \t[ S ] \r\n\t k \t=  v v \t\r\n", "S", "k", "v v"},
    {"blanks_around_requested_names", "[S]\nk=v\n", " S ", "\tk ", "v"},
    {"double_quotes_stripped_inner_blanks_kept", "[S]\nk= \"  v  \" \n", "S", "k", "  v  "},
    {"single_quotes_stripped", "[S]\nk='v'\n", "S", "k", "v"},
    {"only_one_pair_stripped", "[S]\nk=\"\"v\"\"\n", "S", "k", "\"v\""},
    {"mismatched_quotes_kept", "[S]\nk=\"v'\n", "S", "k", "\"v'"},
    {"opening_quote_only_kept", "[S]\nk=\"abc\n", "S", "k", "\"abc"},
    {"lone_quote_kept", "[S]\nk=\"\n", "S", "k", "\""},
    {"quotes_inside_kept", "[S]\nk=a\"b\"\n", "S", "k", "a\"b\""},
    {"empty_quotes", "[S]\nk=''\n", "S", "k", ""},
    {"empty_value", "[S]\nk=\n", "S", "k", ""},
    {"value_may_hold_equals", "[S]\nk=a=b\n", "S", "k", "a=b"},
    {"no_inline_comments", "[S]\nk=v ; note\n", "S", "k", "v ; note"},
    {"comment_line_is_not_a_key", "[S]\n;k=1\nk=2\n", "S", "k", "2"},
    {"indented_comment_is_not_a_key", "[S]\n \t;k=1\n", "S", "k", nullopt},
    {"hash_is_not_a_comment", "[S]\n#k=1\n", "S", "#k", "1"},
    {"line_without_equals_is_not_a_key", "[S]\nk\nk=3\n", "S", "k", "3"},
    {"line_without_equals_only", "[S]\nk\n", "S", "k", nullopt},
    {"first_duplicate_key_wins", "[S]\nk=1\nk=2\n", "S", "k", "1"},
    {"first_duplicate_section_wins", "[S]\nk=1\n[T]\n[S]\nk=2\n", "S", "k", "1"},
    {"later_duplicate_section_not_searched", "[S]\na=1\n[S]\nk=2\n", "S", "k", nullopt},
    {"case_ignored", "[ondrava2]\ntime change=5\n", "Ondrava2", "TIME CHANGE", "5"},
    {"names_otherwise_exact", "[S2]\nk=v\n[S]\nkey=v\n", "S", "k", nullopt},
    {"lf_line_ends", "[S]\na=1\nk=v\nb=2", "S", "k", "v"},
    {"crlf_line_ends", "[S]\r\na=1\r\nk=v\r\nb=2", "S", "k", "v"},
    {"cr_line_ends", "[S]\ra=1\rk=v\rb=2", "S", "k", "v"},
    {"mixed_line_ends", "[S]\ra=1\nk=v\r\nb=2\r", "S", "k", "v"},
    {"last_line_without_line_end", "[S]\nk=v", "S", "k", "v"},
    {"utf8_byte_order_mark", "\xEF\xBB\xBF[S]\r\nk=v\r\n", "S", "k", "v"},
    {"text_after_header_ignored", "[S] ; note\nk=v\n", "S", "k", "v"},
    {"header_without_bracket", "[S\nk=v\n", "S", "k", "v"},
    {"key_before_any_section_ignored", "k=0\n[S]\n", "S", "k", nullopt},
    {"key_of_other_section_ignored", "[A]\nk=1\n[S]\na=2\n", "S", "k", nullopt},
    {"section_ends_at_next_header", "[S]\na=1\n[T]\nk=2\n", "S", "k", nullopt},
    {"missing_section", "[A]\nk=1\n", "S", "k", nullopt},
    {"empty_content", "", "S", "k", nullopt},
    {"nul_bytes_are_text", "[S]\nk=a\0b\n"s, "S", "k", "a\0b"s},
};

// Files are read in chunks: a line, a line end or a byte order mark split
// between two chunks gives the same answer.
TEST_P(ProfileReader, SameAnswerByteByByte) {
    const ReadCase& c = GetParam();
    ValueLookup lookup(c.section, c.key);
    // The view points at the loop variable, which is gone after the round, so the lookup must keep
    // its own copy of what it still needs.
    for (const char byte : c.content)
        lookup.Feed(std::string_view(&byte, 1));
    // A last line without a line end, such as "k=v", is complete only once Finish says that no
    // more text follows.
    EXPECT_EQ(lookup.Finish(), c.expected);
}

// The labels become test names, so they must be unique and hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Cases, ProfileReader, ::testing::ValuesIn(kReadCases),
                         [](const auto& info) { return std::string(info.param.label); });

// Only the start of a long line is kept in memory; the answer stays exact.
TEST(ProfileReaderLongLines, ValuesAreCutNamesStillMatch) {
    // Both are longer than the 2047 characters that a value may keep.
    const std::string longValue(5000, 'x');
    const std::string blanks(100000, ' ');
    struct Case {
        const char* label;
        std::string content;
        std::optional<std::string> expected;
    };
    // The cut comes after quotes are stripped: the closing quote at the far end of the long value
    // still decides whether the opening one goes. Without it the opening quote counts as text, 1 +
    // 2046 = 2047. In the row of blanks, "v" and 2046 blanks fill the limit, so "w" is lost and
    // the blanks before it stay. The long name ends in "k" but must not match "k" once its start
    // is all that is kept.
    for (const Case& c : {
             Case{"long_value_cut", "[S]\nk=" + longValue + "\n", longValue.substr(0, 2047)},
             Case{"long_quoted_value_cut", "[S]\nk=\"" + longValue + "\"\n",
                  longValue.substr(0, 2047)},
             Case{"long_value_with_one_quote_kept", "[S]\nk=\"" + longValue + "\n",
                  "\"" + longValue.substr(0, 2046)},
             Case{"blanks_around_names_and_value",
                  blanks + "[" + blanks + "S" + blanks + "]\n" + blanks + "k" + blanks + "=" +
                      blanks + "v" + blanks + "w" + blanks + "\n",
                  "v" + blanks.substr(0, 2046)},
             Case{"long_name_is_another_key", "[S]\n" + longValue + "k=1\nk=2\n", "2"},
         }) {
        EXPECT_EQ(FindValue(c.content, "S", "k"), c.expected) << c.label;
    }
}

TEST(ProfileEntry, RejectsEntriesThatWouldBreakTheFile) {
    EXPECT_TRUE(IsStorableEntry("Ondrava2", "TIME CHANGE", ""));
    EXPECT_TRUE(IsStorableEntry("S", "k", " \"odd\" = value ; ok "));
    EXPECT_FALSE(IsStorableEntry("S", "k", "a\0b"s));
    // Each entry would read back differently or not at all. Key "k=" with value "v" gives the line
    // "k==v", which is key "k" with value "=v"; ";k" becomes a comment and " [k" a header. Names
    // of blanks alone are empty once trimmed.
    for (const auto& [section, key, value] : {std::tuple{"S", "k", "a\nb"},
                                              {"S", "k", "a\rb"},
                                              {"S\n", "k", "v"},
                                              {"S", "k\r", "v"},
                                              {" ", "k", "v"},
                                              {"S", " \t", "v"},
                                              {"S]", "k", "v"},
                                              {"S", "k=", "v"},
                                              {"S", ";k", "v"},
                                              {"S", " [k", "v"}}) {
        EXPECT_FALSE(IsStorableEntry(section, key, value)) << section << "|" << key << "|" << value;
    }
}

} // namespace
} // namespace ondrava::testing
