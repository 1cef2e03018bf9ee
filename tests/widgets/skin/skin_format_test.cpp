// SPDX-License-Identifier: GPL-3.0-or-later
// The skin file reader: our own skin, every key required, malformed text,
// and which files are looked at at all.
#include "widgets/skin/skin_format.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace ondrava::testing {
using namespace ondrava::skin;
namespace {

namespace fs = std::filesystem;

// Checks the skin reader at two levels: ParseSkin, which throws ESkinFormat with a line number,
// and LoadSkinFile, which yields no skin for a bad file. Good input comes either from the shipped
// skin, whose values are pinned here, or from ValidText, which is generated from the reader's own
// key table and so follows it when keys are added. Malformed input is a table of rows, each naming
// the line where reading must stop. The loading tests write real files into a temporary folder
// made afresh for each test.
std::string ShippedSkin() {
    std::ifstream in(fs::path(ONDRAVA_SOURCE_DIR) / "assets" / "skin" / "neworg.ksp",
                     std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A complete, valid file built from the key table, with one line replaced or
// left out on request.
std::string ValidText(std::string_view skipKey = {}, std::string_view extraLine = {}) {
    std::string text = "ondrava-skin 1\n";
    std::string_view section;
    for (const SkinKey& key : SkinKeys()) {
        // A heading is written whenever the section differs from that of the previous key, so a
        // section scattered over the table would simply be opened again.
        if (key.section != section) {
            section = key.section;
            text += "[" + std::string(section) + "]\n";
        }
        // Only the name is compared, so a name used in two sections would be left out of both. The
        // heading is already written by now and stays even if its key goes.
        if (key.name == skipKey) continue;
        text += std::string(key.name) + " = ";
        // The type held by the key's target decides which kind of value is valid. For a metric the
        // lower end of its own range is used, which also tests that the bound is inclusive.
        if (std::holds_alternative<Rgb Skin::*>(key.target))
            text += "#102030";
        else if (std::holds_alternative<IntRange>(key.target))
            text += std::to_string(std::get<IntRange>(key.target).min);
        else
            text += "\"DejaVu Sans\" 12";
        text += "\n";
    }
    // The text lands in whichever section came last in the table, so callers start it with a
    // heading of their own.
    text += extraLine;
    return text;
}

TEST(SkinFormat, OurSkinReadsWithItsValues) {
    const Skin skin = ParseSkin(ShippedSkin());
    EXPECT_EQ(skin.caption, (Rgb{0x3d, 0x5a, 0x73}));
    EXPECT_EQ(skin.menuHighlightText, (Rgb{0xff, 0xff, 0xff}));
    EXPECT_EQ(skin.captionHeight, 24);
    EXPECT_EQ(skin.borderWidth, 4);
    EXPECT_EQ(skin.captionButtonSize, 18);
    EXPECT_EQ(skin.captionFont, (FontSpec{"DejaVu Sans", 12, true}));
    EXPECT_EQ(skin.controlFont, (FontSpec{"DejaVu Sans", 12, false}));
}

TEST(SkinFormat, LayoutFreedoms) {
    // CRLF line ends, blanks and tabs, comments, hex digits in either case,
    // sections in any order and a missing final line end.
    std::string text = ValidText();
    std::string crlf;
    for (char c : text)
        crlf += (c == '\n') ? std::string("\r\n") : std::string(1, c);
    EXPECT_NO_THROW(ParseSkin(crlf));
    // The substr drops the generated header line, leaving the one with tabs as the only header.
    // The closing comment has no line end, which covers the missing final one.
    EXPECT_NO_THROW(ParseSkin("\t ondrava-skin \t1 \n# note\n" + text.substr(text.find('\n') + 1) +
                              "  # trailing comment"));
    // The generated window entry is left out first, as a second one would be refused as a repeated
    // key. The new entry also shows that a section may be opened twice.
    const Skin lower = ParseSkin(ValidText("window", "[colors]\n\twindow\t=\t#aBcDeF"));
    EXPECT_EQ(lower.window, (Rgb{0xab, 0xcd, 0xef}));
}

TEST(SkinFormat, EveryKeyIsRequired) {
    for (const SkinKey& key : SkinKeys()) {
        try {
            ParseSkin(ValidText(key.name));
            ADD_FAILURE() << "accepted a file without " << key.name;
        } catch (const ESkinFormat& e) {
            // The message must name the missing key in quotes. The quotes keep a longer key that
            // merely contains this name from matching.
            EXPECT_NE(std::string(e.what()).find("\"" + std::string(key.name) + "\""),
                      std::string::npos)
                << e.what();
        }
    }
}

struct Malformed {
    const char* what;
    std::string text;
    // Lines count from 1. The oversized file expects 0, since that failure belongs to no line.
    int line; // where the reader stops
};

class SkinFormatMalformed : public ::testing::TestWithParam<Malformed> {};

TEST_P(SkinFormatMalformed, IsRejectedAtItsLine) {
    try {
        ParseSkin(GetParam().text);
        ADD_FAILURE() << GetParam().what << " was accepted";
    } catch (const ESkinFormat& e) {
        EXPECT_EQ(e.Line(), GetParam().line) << GetParam().what << ": " << e.what();
    }
}

int LineCount(const std::string& text) {
    return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}
// The generated text ends with a line end, so the count is also the number of its last line. An
// extra heading then sits at kLastLine + 1 and its entry at kLastLine + 2. This runs during static
// initialisation, so SkinKeys has to work before main.
const int kLastLine = LineCount(ValidText());

// Several rows sit just outside a limit, such as 13 for the border width or 65 letters for a
// family. The NUL row passes its length, 15 + 9 = 24, because the string would otherwise end at
// the NUL. The oversized row is padded with '#', which reads as a comment, so only its size can
// get it refused.
INSTANTIATE_TEST_SUITE_P(
    Rows, SkinFormatMalformed,
    ::testing::Values(
        Malformed{"empty file", "", 1}, Malformed{"another header", "skin 1\n", 1},
        Malformed{"future version", "ondrava-skin 2\n", 1},
        Malformed{"header glued to the version", "ondrava-skin1\n", 1},
        Malformed{"entry before a section", "ondrava-skin 1\nwindow = #000000\n", 2},
        Malformed{"unknown section", "ondrava-skin 1\n[colours]\n", 2},
        Malformed{"unclosed section", "ondrava-skin 1\n[colors\n", 2},
        Malformed{"key in the wrong section", "ondrava-skin 1\n[metrics]\nwindow = #000000\n", 3},
        Malformed{"line without =", "ondrava-skin 1\n[colors]\nwindow #000000\n", 3},
        Malformed{"upper-case key", "ondrava-skin 1\n[colors]\nWindow = #000000\n", 3},
        Malformed{"short colour", "ondrava-skin 1\n[colors]\nwindow = #00000\n", 3},
        Malformed{"colour without #", "ondrava-skin 1\n[colors]\nwindow = 000000\n", 3},
        Malformed{"colour with a non-hex digit", "ondrava-skin 1\n[colors]\nwindow = #00000g\n", 3},
        Malformed{"metric below its range", "ondrava-skin 1\n[metrics]\ncaption.height = 15\n", 3},
        Malformed{"metric above its range", "ondrava-skin 1\n[metrics]\nborder.width = 13\n", 3},
        Malformed{"metric with five digits", "ondrava-skin 1\n[metrics]\nborder.width = 00004\n",
                  3},
        Malformed{"negative metric", "ondrava-skin 1\n[metrics]\nborder.width = -4\n", 3},
        Malformed{"metric with a unit", "ondrava-skin 1\n[metrics]\nborder.width = 4px\n", 3},
        Malformed{"font without quotes", "ondrava-skin 1\n[fonts]\ncaption = Sans 12\n", 3},
        Malformed{"font without a size", "ondrava-skin 1\n[fonts]\ncaption = \"Sans\"\n", 3},
        Malformed{"font with an unknown style",
                  "ondrava-skin 1\n[fonts]\ncaption = \"Sans\" 12 italic\n", 3},
        Malformed{"font with an empty family", "ondrava-skin 1\n[fonts]\ncaption = \"\" 12\n", 3},
        Malformed{"font with a long family",
                  "ondrava-skin 1\n[fonts]\ncaption = \"" + std::string(65, 'a') + "\" 12\n", 3},
        Malformed{"NUL byte", std::string("ondrava-skin 1\n[col\0rs]\n", 24), 2},
        Malformed{"repeated key", ValidText({}, "[colors]\nwindow = #000000\n"), kLastLine + 2},
        Malformed{"unknown key", ValidText({}, "[colors]\nwindow.shadow = #000000\n"),
                  kLastLine + 2},
        Malformed{"file over 64 KiB", ValidText() + std::string(kMaxSkinFileSize, '#'), 0}),
    [](const auto& info) { return "row" + std::to_string(info.index); });

// Which files are read at all, and that a bad one is simply no skin.
class SkinFileLoading : public ::testing::Test {
  protected:
    fs::path dir;
    void SetUp() override {
        // mkdtemp overwrites the six X in place, so this must be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/ondrava-skin-XXXXXX";
        dir = ::mkdtemp(pattern);
    }
    void TearDown() override { fs::remove_all(dir); }
    fs::path Write(const char* name, const std::string& text) {
        // The temporary stream is closed at the end of this statement, so the content is on file
        // before the path is handed to the reader.
        std::ofstream(dir / name, std::ios::binary) << text;
        return dir / name;
    }
};

TEST_F(SkinFileLoading, ReadsOnlyExistingReadableKspFilesOfGoodText) {
    EXPECT_TRUE(LoadSkinFile(Write("neworg.ksp", ShippedSkin())));
    EXPECT_TRUE(LoadSkinFile(Write("NEWORG.KsP", ShippedSkin()))) << "the ending in any case";
    EXPECT_FALSE(LoadSkinFile(Write("neworg.txt", ShippedSkin()))) << "wrong extension";
    EXPECT_FALSE(LoadSkinFile(Write("neworg.ksp.bak", ShippedSkin())));
    EXPECT_FALSE(LoadSkinFile(Write("ksp", ShippedSkin())));
    EXPECT_FALSE(LoadSkinFile(dir / "missing.ksp"));
    EXPECT_FALSE(LoadSkinFile(Write("bad.ksp", "ondrava-skin 1\n[colors]\n"))) << "malformed";
    // The name ends correctly here, so the extension alone must not be enough.
    fs::create_directory(dir / "folder.ksp");
    EXPECT_FALSE(LoadSkinFile(dir / "folder.ksp")) << "a folder is not a skin";
}

TEST(SkinFormat, ExtensionCheck) {
    // A bare ".ksp" counts as having the ending, although std::filesystem's extension() returns
    // nothing for such a name.
    for (const char* name : {".ksp", "a.ksp", "a.KSP", "a.Ksp", "./skin/neworg.ksp"})
        EXPECT_TRUE(HasSkinExtension(name)) << name;
    for (const char* name : {"", "ksp", "a.ksp ", "a.kspx", "a.ks", "a_ksp"})
        EXPECT_FALSE(HasSkinExtension(name)) << name;
}

} // namespace
} // namespace ondrava::testing
