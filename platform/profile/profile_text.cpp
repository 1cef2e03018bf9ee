#include "platform/profile/profile_text.h"

#include "platform/blanks.h"
#include "platform/profile/profile_lines.h"

#include <vector>

namespace ondrava {
namespace {

constexpr std::string_view kLineEnd = "\r\n";

std::string_view StripMatchingQuotes(std::string_view value) {
    if (value.size() >= 2 && value.front() == value.back() &&
        (value.front() == '"' || value.front() == '\'')) {
        return value.substr(1, value.size() - 2);
    }
    return value;
}

std::optional<std::size_t> FindSection(const std::vector<ProfileLine>& lines,
                                       std::string_view section) {
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].kind == ProfileLineKind::Section && SameProfileName(lines[i].name, section))
            return i;
    }
    return std::nullopt;
}

// Index of the first line of the next section, or lines.size().
std::size_t SectionEnd(const std::vector<ProfileLine>& lines, std::size_t header) {
    std::size_t i = header + 1;
    while (i < lines.size() && lines[i].kind != ProfileLineKind::Section)
        ++i;
    return i;
}

std::optional<std::size_t> FindKey(const std::vector<ProfileLine>& lines, std::size_t header,
                                   std::string_view key) {
    const std::size_t end = SectionEnd(lines, header);
    for (std::size_t i = header + 1; i < end; ++i) {
        if (lines[i].kind == ProfileLineKind::Key && SameProfileName(lines[i].name, key)) return i;
    }
    return std::nullopt;
}

std::size_t LastKeyLineOrHeader(const std::vector<ProfileLine>& lines, std::size_t header) {
    std::size_t last = header;
    const std::size_t end = SectionEnd(lines, header);
    for (std::size_t i = header + 1; i < end; ++i) {
        if (lines[i].kind == ProfileLineKind::Key) last = i;
    }
    return last;
}

bool EndsWithLineEnd(std::string_view content) {
    return !content.empty() && (content.back() == '\n' || content.back() == '\r');
}

std::string KeyLine(std::string_view key, std::string_view value) {
    std::string line;
    line.reserve(key.size() + value.size() + 3);
    line.append(key).append("=").append(value).append(kLineEnd);
    return line;
}

} // namespace

std::optional<std::string> FindValue(std::string_view content, std::string_view section,
                                     std::string_view key) {
    const std::vector<ProfileLine> lines = SplitProfileLines(content);
    const auto header = FindSection(lines, TrimBlanks(section));
    if (!header) return std::nullopt;
    const auto keyLine = FindKey(lines, *header, TrimBlanks(key));
    if (!keyLine) return std::nullopt;
    return std::string(StripMatchingQuotes(lines[*keyLine].value));
}

std::string WithValue(std::string_view content, std::string_view section, std::string_view key,
                      std::string_view value) {
    section = TrimBlanks(section);
    key = TrimBlanks(key);
    const std::vector<ProfileLine> lines = SplitProfileLines(content);
    std::string result;
    result.reserve(content.size() + section.size() + key.size() + value.size() + 8);

    const auto header = FindSection(lines, section);
    if (!header) {
        result.append(content);
        if (!content.empty() && !EndsWithLineEnd(content)) result.append(kLineEnd);
        result.append("[").append(section).append("]").append(kLineEnd);
        result.append(KeyLine(key, value));
        return result;
    }

    if (const auto keyLine = FindKey(lines, *header, key)) {
        const ProfileLine& line = lines[*keyLine];
        result.append(content.substr(0, line.begin));
        result.append(KeyLine(key, value));
        result.append(content.substr(line.end));
        return result;
    }

    const ProfileLine& anchor = lines[LastKeyLineOrHeader(lines, *header)];
    result.append(content.substr(0, anchor.end));
    if (!anchor.HasLineEnd()) result.append(kLineEnd); // the anchor was the last line
    result.append(KeyLine(key, value));
    result.append(content.substr(anchor.end));
    return result;
}

bool IsStorableEntry(std::string_view section, std::string_view key, std::string_view value) {
    constexpr std::string_view kLineBreaks = "\r\n";
    for (std::string_view part : {section, key, value}) {
        if (part.find_first_of(kLineBreaks) != std::string_view::npos) return false;
    }
    const std::string_view sectionName = TrimBlanks(section);
    const std::string_view keyName = TrimBlanks(key);
    if (sectionName.empty() || sectionName.find(']') != std::string_view::npos) return false;
    if (keyName.empty() || keyName.find('=') != std::string_view::npos) return false;
    return keyName.front() != ';' && keyName.front() != '[';
}

} // namespace ondrava
