// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzzes the INI reader and editor. Input: "section NUL key NUL value NUL
// content"; with fewer than three NUL bytes the whole input is the content
// and the program's own names are used. Checks that reading never fails, that
// a written value reads back, and that every other line survives the edit.
#include "platform/profile/profile_text.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

using ondrava::FindValue;
using ondrava::WithValue;

// Deliberately separate from the library's splitter so that a fault there
// cannot hide itself.
struct Line {
    std::string_view text;
    std::string_view end;
};

std::vector<Line> Lines(std::string_view s) {
    std::vector<Line> lines;
    std::size_t pos = 0;
    while (pos < s.size()) {
        std::size_t stop = pos;
        while (stop < s.size() && s[stop] != '\r' && s[stop] != '\n')
            ++stop;
        std::size_t endLength = 0;
        if (stop < s.size()) endLength = (s.substr(stop, 2) == "\r\n") ? 2 : 1;
        lines.push_back({s.substr(pos, stop - pos), s.substr(stop, endLength)});
        pos = stop + endLength;
    }
    return lines;
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && IsBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

// Values that read back unchanged: blanks and one pair of enclosing quotes
// are removed on reading, and reading returns at most 2047 characters.
bool ValueReadsBack(std::string_view v) {
    if (v.size() > ondrava::kMaxProfileValueLength || Trim(v) != v) return false;
    return !(v.size() >= 2 && v.front() == v.back() && (v.front() == '"' || v.front() == '\''));
}

void Require(bool condition) {
    if (!condition) std::abort();
}

// The key line with only its value replaced: spelling, blanks and the rest kept.
std::string WithLineValue(std::string_view line, std::string_view value) {
    const std::size_t equals = line.find('=');
    std::size_t begin = equals + 1, end = line.size();
    while (begin < end && IsBlank(line[begin]))
        ++begin;
    while (end > begin && IsBlank(line[end - 1]))
        --end;
    if (begin == end) begin = end = equals + 1;
    return std::string(line.substr(0, begin)) + std::string(value) + std::string(line.substr(end));
}

// The edited text must be the original with one key line's value replaced,
// or with one or two lines ("[section]", "key=value") inserted. Only the
// original's last line may gain a line end.
void RequireOtherLinesKept(std::string_view before, std::string_view after, std::string_view key,
                           std::string_view value) {
    const auto a = Lines(before);
    const auto b = Lines(after);
    auto same = [&](std::size_t i, std::size_t j) {
        return a[i].text == b[j].text &&
               (a[i].end == b[j].end || (i + 1 == a.size() && a[i].end.empty()));
    };
    std::size_t prefix = 0;
    while (prefix < a.size() && prefix < b.size() && same(prefix, prefix))
        ++prefix;
    std::size_t suffix = 0;
    while (suffix < a.size() - prefix && suffix < b.size() - prefix &&
           same(a.size() - 1 - suffix, b.size() - 1 - suffix))
        ++suffix;

    const std::size_t removed = a.size() - prefix - suffix;
    const std::size_t added = b.size() - prefix - suffix;
    Require(removed <= 1 && added <= 2);
    if (removed == 1) { // replacement is one line for one line, with its own line end
        Require(added == 1);
        Require(b[prefix].text == WithLineValue(a[prefix].text, value));
        Require(b[prefix].end == a[prefix].end);
        return;
    }
    // Writing the value a key line already holds may change nothing at all.
    if (added == 0) return;
    const std::string keyLine = std::string(Trim(key)) + "=" + std::string(value);
    bool keyLineFound = false;
    for (std::size_t j = prefix; j < prefix + added; ++j)
        keyLineFound = keyLineFound || b[j].text == keyLine;
    Require(keyLineFound);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);

    std::string_view section = "Ondrava2", key = "DURATION", value = "1000", content = input;
    const std::size_t n1 = input.find('\0');
    const std::size_t n2 = n1 == std::string_view::npos ? n1 : input.find('\0', n1 + 1);
    const std::size_t n3 = n2 == std::string_view::npos ? n2 : input.find('\0', n2 + 1);
    if (n3 != std::string_view::npos) {
        section = input.substr(0, n1);
        key = input.substr(n1 + 1, n2 - n1 - 1);
        value = input.substr(n2 + 1, n3 - n2 - 1);
        content = input.substr(n3 + 1);
    }

    // Reading any bytes must work, whatever the names.
    (void)FindValue(input, "Ondrava2", "TIME CHANGE");
    const auto old = FindValue(content, section, key);

    if (!ondrava::IsStorableEntry(section, key, value) || !ValueReadsBack(value)) return 0;

    const std::string edited = WithValue(content, section, key, value);
    Require(FindValue(edited, section, key) == std::string(value));
    RequireOtherLinesKept(content, edited, key, value);
    // An existing key is replaced, never duplicated: the file grows by at
    // most the new line (plus a line end and a section header when added).
    if (old) Require(Lines(edited).size() == Lines(content).size());
    return 0;
}
