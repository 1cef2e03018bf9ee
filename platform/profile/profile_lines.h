// Splits profile (INI) text into lines and says what each line is, following
// the rules of the Windows private-profile functions. Works on raw bytes so
// that untouched lines can be copied back byte for byte.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace ondrava {

enum class ProfileLineKind {
    Section, // "[name]" after optional blanks
    Key,     // "name=value", not a comment, not a section header
    Other,   // comments (";" first), blank lines, lines without "="
};

struct ProfileLine {
    std::size_t begin = 0;   // offset of the first byte of the line
    std::size_t textEnd = 0; // offset just past the text, before the line end
    std::size_t end = 0;     // offset just past the line end (LF, CR LF or CR)
    ProfileLineKind kind = ProfileLineKind::Other;
    std::string_view name;  // section or key name, blanks trimmed
    std::string_view value; // raw value for Key lines, blanks trimmed, quotes kept

    bool HasLineEnd() const { return end != textEnd; }
};

// Every line of the text in order. A final line without a line end counts;
// an empty text has no lines. A leading UTF-8 byte order mark is not part of
// the first line's text (Notepad writes one), but stays inside its span.
std::vector<ProfileLine> SplitProfileLines(std::string_view content);

// Section and key names match without regard to ASCII case.
bool SameProfileName(std::string_view a, std::string_view b);

} // namespace ondrava
