// SPDX-License-Identifier: GPL-3.0-or-later
#include "widgets/skin/skin_format.h"

#include "platform/blanks.h"
#include "platform/whole_file.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <fstream>
#include <iterator>
#include <set>
#include <system_error>

namespace ondrava::skin {
namespace {

using S = Skin;

// Ties each section and key of the skin text to the Skin member it fills, for a parser that reads
// the text in one forward pass. Parser::Run checks the header and hands each line to HandleLine,
// which finds the key in this table and lets the type of its target choose the Store overload.
// Every fault goes through Fail, which throws, so ParseSkin yields a complete Skin or none, and
// LoadSkinFile turns the throw into an empty optional. A row added here becomes mandatory in every
// skin file.
constexpr std::array kKeys{
    SkinKey{"colors", "window", &S::window},
    SkinKey{"colors", "text", &S::text},
    SkinKey{"colors", "caption", &S::caption},
    SkinKey{"colors", "caption.inactive", &S::captionInactive},
    SkinKey{"colors", "caption.text", &S::captionText},
    SkinKey{"colors", "caption.text.inactive", &S::captionTextInactive},
    SkinKey{"colors", "frame", &S::frame},
    SkinKey{"colors", "frame.light", &S::frameLight},
    SkinKey{"colors", "button.face", &S::buttonFace},
    SkinKey{"colors", "button.hover", &S::buttonHover},
    SkinKey{"colors", "button.pressed", &S::buttonPressed},
    SkinKey{"colors", "button.text", &S::buttonText},
    SkinKey{"colors", "button.border", &S::buttonBorder},
    SkinKey{"colors", "panel.face", &S::panelFace},
    SkinKey{"colors", "panel.border", &S::panelBorder},
    SkinKey{"colors", "tab.face", &S::tabFace},
    SkinKey{"colors", "tab.selected", &S::tabSelected},
    SkinKey{"colors", "tab.text", &S::tabText},
    SkinKey{"colors", "check.mark", &S::checkMark},
    SkinKey{"colors", "progress.groove", &S::progressGroove},
    SkinKey{"colors", "progress.chunk", &S::progressChunk},
    SkinKey{"colors", "menu.background", &S::menuBackground},
    SkinKey{"colors", "menu.text", &S::menuText},
    SkinKey{"colors", "menu.highlight", &S::menuHighlight},
    SkinKey{"colors", "menu.highlight.text", &S::menuHighlightText},
    SkinKey{"colors", "menu.separator", &S::menuSeparator},
    SkinKey{"metrics", "caption.height", IntRange{&S::captionHeight, 16, 48}},
    SkinKey{"metrics", "border.width", IntRange{&S::borderWidth, 1, 12}},
    SkinKey{"metrics", "caption.button.size", IntRange{&S::captionButtonSize, 12, 40}},
    SkinKey{"metrics", "corner.radius", IntRange{&S::cornerRadius, 0, 8}},
    SkinKey{"fonts", "caption", &S::captionFont},
    SkinKey{"fonts", "controls", &S::controlFont},
};

constexpr std::string_view kHeader = "ondrava-skin";
// Counted in bytes, so a family name with multi-byte characters reaches the limit sooner.
constexpr std::size_t kMaxFamily = 64;
// Four digits give at most 9999, so the sum in TakeNumber cannot overflow.
constexpr std::size_t kMaxDigits = 4;

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}
bool IsLower(char c) {
    return c >= 'a' && c <= 'z';
}

// Reads a number of at most four digits from the front of S.
bool TakeNumber(std::string_view& s, int& value) {
    std::size_t n = 0;
    while (n < s.size() && IsDigit(s[n]))
        ++n;
    // All leading digits are counted before this test, so 12345 is refused rather than read as
    // 1234 with a 5 left over. On failure neither argument has been changed.
    if (n == 0 || n > kMaxDigits) return false;
    value = 0;
    for (std::size_t i = 0; i < n; ++i)
        value = value * 10 + (s[i] - '0');
    s.remove_prefix(n);
    return true;
}

int HexValue(char c) {
    if (IsDigit(c)) return c - '0';
    // The cast keeps tolower defined for bytes above 0x7f, which would be negative where char is
    // signed.
    const char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower >= 'a' && lower <= 'f') return lower - 'a' + 10;
    return -1;
}

// Works on a view, so the text must outlive Run. Position, line number, seen keys and the skin
// build up from line to line and are not reset, so one Parser serves one text.
class Parser {
  public:
    explicit Parser(std::string_view text) : rest_(text) {}

    Skin Run() {
        // Tested before a line is read, so this error carries line number 0.
        if (rest_.size() > kMaxSkinFileSize) Fail("the file is larger than 64 KiB");
        ReadHeader();
        while (!rest_.empty())
            HandleLine(NextLine());
        // The error names the first missing key in table order and carries the number of the last
        // line read.
        for (const SkinKey& key : kKeys)
            if (!seen_.count(&key))
                Fail("the key \"" + std::string(key.name) + "\" of [" + std::string(key.section) +
                     "] is missing");
        return skin_;
    }

  private:
    [[noreturn]] void Fail(const std::string& what) const { throw ESkinFormat(line_, what); }

    std::string_view NextLine() {
        ++line_;
        const std::size_t lf = rest_.find('\n');
        std::string_view line = rest_.substr(0, lf);
        // Without a line feed the whole rest is the line and rest_ becomes empty, which ends the
        // loop in Run. From "a\r\nb" the line is "a" and "b" remains.
        rest_.remove_prefix(lf == std::string_view::npos ? rest_.size() : lf + 1);
        // Removed before the control character test, so that a CR LF ending passes while a CR
        // elsewhere in the line fails.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        for (char c : line)
            if ((static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7f)
                Fail("control character in the line");
        return line;
    }

    void ReadHeader() {
        std::string_view line = TrimBlanks(NextLine());
        if (line.substr(0, kHeader.size()) != kHeader)
            Fail("the file does not begin with \"ondrava-skin 1\"");
        line.remove_prefix(kHeader.size());
        // The text after the word must start with a blank, which keeps out "ondrava-skin1";
        // "ondrava-skin 1" leaves " 1", which trims to "1".
        if (line.empty() || !IsBlank(line.front()) || TrimBlanks(line) != "1")
            Fail("unknown format version; expected \"ondrava-skin 1\"");
    }

    void HandleLine(std::string_view line) {
        line = TrimBlanks(line);
        // A # starts a comment only at the front of a line. In "text = #102030 # ink" it belongs
        // to the value, which Store then refuses for its length.
        if (line.empty() || line.front() == '#') return;
        if (line.front() == '[') return OpenSection(line);
        // The first = divides the line, so a font family may contain another one.
        const std::size_t eq = line.find('=');
        if (eq == std::string_view::npos) Fail("expected \"key = value\"");
        const std::string_view name = TrimBlanks(line.substr(0, eq));
        const std::string_view value = TrimBlanks(line.substr(eq + 1));
        if (section_.empty()) Fail("entry before the first section");
        if (name.empty() || !IsLower(name.front()) ||
            !std::all_of(name.begin(), name.end(),
                         [](char c) { return IsLower(c) || IsDigit(c) || c == '.' || c == '-'; }))
            Fail("bad key name");
        const SkinKey* key = Find(name);
        if (!key) Fail("unknown key \"" + std::string(name) + "\" in [" + section_ + "]");
        // The address of the table row identifies the key; insert reports false when it is already
        // in the set.
        if (!seen_.insert(key).second) Fail("the key \"" + std::string(name) + "\" is repeated");
        std::visit([&](auto target) { Store(target, value); }, key->target);
    }

    void OpenSection(std::string_view line) {
        // The line arrives trimmed and starts with a bracket. A lone "[" fails here, so the length
        // is at least 2 when the name is cut out.
        if (line.back() != ']') Fail("unclosed section name");
        const std::string_view name = line.substr(1, line.size() - 2);
        if (name != "colors" && name != "metrics" && name != "fonts")
            Fail("unknown section [" + std::string(name) + "]");
        // A section may be opened again later in the file; only its keys must not repeat.
        section_ = std::string(name);
    }

    // The section is part of the match because a name can occur twice: "caption" is a colour in
    // [colors] and a font in [fonts].
    const SkinKey* Find(std::string_view name) const {
        for (const SkinKey& key : kKeys)
            if (key.section == section_ && key.name == name) return &key;
        return nullptr;
    }

    void Store(Rgb Skin::*field, std::string_view value) {
        if (value.size() != 7 || value.front() != '#') Fail("a colour is written #RRGGBB");
        int channel[3];
        for (int i = 0; i < 3; ++i) {
            // The digits of channel i stand at 1 + 2i and 2 + 2i. In #1A2B3C the first pair gives
            // 1 * 16 + 10 = 26; no pair exceeds 255, so the casts below lose nothing.
            const int hi = HexValue(value[1 + 2 * i]), lo = HexValue(value[2 + 2 * i]);
            if (hi < 0 || lo < 0) Fail("a colour is written #RRGGBB");
            channel[i] = hi * 16 + lo;
        }
        skin_.*field =
            Rgb{static_cast<std::uint8_t>(channel[0]), static_cast<std::uint8_t>(channel[1]),
                static_cast<std::uint8_t>(channel[2])};
    }

    void Store(IntRange range, std::string_view value) {
        int number = 0;
        // TakeNumber cuts the digits off the view, so a remainder, as in "24px", means it was not
        // a plain number. A sign is no digit and fails as well.
        if (!TakeNumber(value, number) || !value.empty()) Fail("expected a whole number");
        if (number < range.min || number > range.max)
            Fail("the number must lie in " + std::to_string(range.min) + ".." +
                 std::to_string(range.max));
        skin_.*(range.field) = number;
    }

    void Store(FontSpec Skin::*field, std::string_view value) {
        // Fail throws, so code after a call of bad() may rely on what was tested, such as a value
        // not being empty.
        const auto bad = [this] { Fail("a font is written \"Family\" SIZE [bold]"); };
        if (value.size() < 2 || value.front() != '"') bad();
        // In "Sans" 12 bold, quotes included, the closing quote is at 5, the family takes the 4
        // characters before it, and " 12 bold" remains.
        const std::size_t close = value.find('"', 1);
        if (close == std::string_view::npos) bad();
        FontSpec font;
        font.family = std::string(value.substr(1, close - 1));
        if (font.family.empty() || font.family.size() > kMaxFamily) bad();
        value.remove_prefix(close + 1);
        if (value.empty() || !IsBlank(value.front())) bad();
        value = TrimBlanks(value);
        if (!TakeNumber(value, font.pixelSize) || font.pixelSize < 6 || font.pixelSize > 48) bad();
        if (!value.empty()) {
            // The blank is required, so "12bold" is refused.
            if (!IsBlank(value.front()) || TrimBlanks(value) != "bold") bad();
            font.bold = true;
        }
        skin_.*field = font;
    }

    std::string_view rest_;
    int line_ = 0;
    std::string section_;
    std::set<const SkinKey*> seen_;
    Skin skin_;
};

} // namespace

std::span<const SkinKey> SkinKeys() {
    return kKeys;
}

Skin ParseSkin(std::string_view text) {
    return Parser(text).Run();
}

bool HasSkinExtension(std::string_view fileName) {
    constexpr std::string_view ext = ".ksp";
    if (fileName.size() < ext.size()) return false;
    const std::string_view tail = fileName.substr(fileName.size() - ext.size());
    return std::equal(tail.begin(), tail.end(), ext.begin(), [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) == b;
    });
}

std::optional<Skin> LoadSkinFile(const std::filesystem::path& file) noexcept {
    // The function is noexcept, so an exception leaving it would end the program.
    try {
        if (!HasSkinExtension(file.filename().string())) return std::nullopt;
        std::error_code error;
        if (!std::filesystem::is_regular_file(file, error)) return std::nullopt;
        // One byte above the limit is asked for, so that a file of exactly 65536 bytes still fits;
        // 65537 bytes that come back untruncated fail the size test in Run.
        const WholeFile read = ReadWholeFile(file.string(), kMaxSkinFileSize + 1);
        if (read.error || read.truncated) return std::nullopt; // larger than a skin file may be
        return ParseSkin(read.bytes);
    } catch (...) {
        // A skin that cannot be read is no skin: the window keeps its system frame.
        return std::nullopt;
    }
}

} // namespace ondrava::skin
