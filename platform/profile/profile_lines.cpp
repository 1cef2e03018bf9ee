#include "platform/profile/profile_lines.h"

#include "platform/blanks.h"

namespace ondrava {
namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

char AsciiLower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

void Classify(std::string_view text, ProfileLine& line) {
    const std::string_view trimmed = TrimBlanks(text);
    if (trimmed.empty() || trimmed.front() == ';') return;
    if (trimmed.front() == '[') {
        // The name runs to the first "]"; anything after it is ignored.
        std::string_view name = trimmed.substr(1);
        name = name.substr(0, name.find(']'));
        line.kind = ProfileLineKind::Section;
        line.name = TrimBlanks(name);
        return;
    }
    const std::size_t equals = trimmed.find('=');
    if (equals == std::string_view::npos) return;
    line.kind = ProfileLineKind::Key;
    line.name = TrimBlanks(trimmed.substr(0, equals));
    line.value = TrimBlanks(trimmed.substr(equals + 1));
}

} // namespace

bool SameProfileName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
    }
    return true;
}

std::vector<ProfileLine> SplitProfileLines(std::string_view content) {
    std::vector<ProfileLine> lines;
    std::size_t pos = 0;
    while (pos < content.size()) {
        ProfileLine line;
        line.begin = pos;
        std::size_t textBegin = pos;
        if (pos == 0 && content.starts_with(kUtf8Bom)) textBegin = kUtf8Bom.size();

        std::size_t textEnd = content.find_first_of("\r\n", textBegin);
        if (textEnd == std::string_view::npos) textEnd = content.size();
        std::size_t end = textEnd;
        if (end < content.size()) {
            // CR LF is one line end; a lone CR or a lone LF is one too.
            end += (content[end] == '\r' && end + 1 < content.size() && content[end + 1] == '\n')
                       ? 2
                       : 1;
        }
        line.textEnd = textEnd;
        line.end = end;
        Classify(content.substr(textBegin, textEnd - textBegin), line);
        lines.push_back(line);
        pos = end;
    }
    return lines;
}

} // namespace ondrava
