// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/profile/profile_text.h"

#include "platform/blanks.h"

#include <algorithm>

namespace ondrava {
namespace {

// Finds or replaces one value by letting a ProfileScanner call back into OnLine for each line it
// reports. ValueLookup and EditPlanner share one pattern: Feed takes text until it returns false,
// then Finish must run once to flush a last line without a line end and give the result. Both ask
// for key lines only inside the first matching section and stop at the next header. FindValue and
// WithValue run that sequence over a whole text.
constexpr std::string_view kLineEnd = "\r\n";

// Enough of a value to give back its longest form, one quote before it
// included; names longer than the ones asked for never match.
std::size_t ScanCapacity(std::string_view section, std::string_view key) {
    // Room for the value limit, an opening quote and one byte over; a name gets one byte more than
    // the one sought.
    return std::max({kMaxProfileValueLength + 2, section.size() + 1, key.size() + 1});
}

// Quotes are judged by the true length and last byte, which stay exact when the head is cut. A
// quoted raw value of 3000 bytes keeps 2049, loses its opening quote and is cut to 2047; a lone
// quote has length 1 and stays.
std::string ValueOf(const TrimmedText& raw) {
    std::string_view value = raw.Head();
    const std::size_t length = raw.Length();
    if (length >= 2 && value.front() == raw.Last() && (raw.Last() == '"' || raw.Last() == '\''))
        value = value.substr(1, length - 2);
    return std::string(value.substr(0, kMaxProfileValueLength));
}

std::string KeyLine(std::string_view key, std::string_view value) {
    std::string line;
    line.reserve(key.size() + value.size() + 3);
    line.append(key).append("=").append(value).append(kLineEnd);
    return line;
}

} // namespace

// The names are members declared before scanner_, so they are already trimmed when the capacity is
// computed. The handler captures this, so the object must stay in place while text is fed.
ValueLookup::ValueLookup(std::string_view section, std::string_view key)
    : section_(TrimBlanks(section)), key_(TrimBlanks(key)),
      scanner_(ScanCapacity(section_, key_),
               [this](const ProfileLine& line) { return OnLine(line); }) {}

bool ValueLookup::OnLine(const ProfileLine& line) {
    if (line.kind == ProfileLineKind::Section) {
        if (inSection_) return false; // the section ended without the key
        inSection_ = !sectionSeen_ && NameIs(*line.name, section_);
        sectionSeen_ = sectionSeen_ || inSection_;
        scanner_.SetWantKeys(inSection_);
    } else if (line.kind == ProfileLineKind::Key && inSection_ && NameIs(*line.name, key_)) {
        // An empty value still sets the optional, which keeps "key=" distinct from a missing key.
        value_ = ValueOf(*line.value);
        return false;
    }
    return true;
}

std::optional<std::string> ValueLookup::Finish() {
    scanner_.Finish();
    return value_;
}

EditPlanner::EditPlanner(std::string_view section, std::string_view key, std::string_view value)
    : section_(TrimBlanks(section)), key_(TrimBlanks(key)), value_(value),
      scanner_(ScanCapacity(section_, key_),
               [this](const ProfileLine& line) { return OnLine(line); }) {}

bool EditPlanner::OnLine(const ProfileLine& line) {
    if (line.kind == ProfileLineKind::Section) {
        if (inSection_) return false; // the key goes after the section's last key line
        inSection_ = !sectionSeen_ && NameIs(*line.name, section_);
        sectionSeen_ = sectionSeen_ || inSection_;
        scanner_.SetWantKeys(inSection_);
        if (inSection_) {
            // The header is the first anchor, so a section without keys gets its new key directly
            // below it.
            anchorEnd_ = line.end;
            anchorHasLineEnd_ = line.HasLineEnd();
        }
    } else if (line.kind == ProfileLineKind::Key && inSection_) {
        if (NameIs(*line.name, key_)) {
            // Only the value changes: the key's spelling, the blanks and the line end stay.
            const TrimmedText& old = *line.value;
            // In "[a]\nx = 1", setting x to 5 replaces bytes 8 to 9. The comparison uses the raw
            // text, so adding or dropping quotes counts as a change, and a value too long to be
            // kept whole is never reported as unchanged.
            keyEdit_ =
                ProfileEdit{old.Begin(), old.End(), value_, old.Complete() && old.Head() == value_};
            return false;
        }
        anchorEnd_ = line.end;
        anchorHasLineEnd_ = line.HasLineEnd();
    }
    return true;
}

ProfileEdit EditPlanner::Finish() {
    // Must come first: the final line may hold the key or move the anchor.
    scanner_.Finish();
    if (keyEdit_) return *keyEdit_;
    ProfileEdit edit;
    if (sectionSeen_) {
        edit.from = edit.to = anchorEnd_;
        // For "[a]\nx=1" and a new y=2, the insert at offset 7 is CR LF, "y=2", CR LF.
        if (!anchorHasLineEnd_) edit.insert.append(kLineEnd); // the anchor was the last line
    } else {
        // Size is the end of the text only when all of it was fed, which holds here because
        // without a matching section OnLine never asks to stop.
        edit.from = edit.to = scanner_.Size();
        if (scanner_.Size() > 0 && !scanner_.EndsWithLineEnd()) edit.insert.append(kLineEnd);
        edit.insert.append("[").append(section_).append("]").append(kLineEnd);
    }
    edit.insert.append(KeyLine(key_, value_));
    return edit;
}

std::optional<std::string> FindValue(std::string_view content, std::string_view section,
                                     std::string_view key) {
    ValueLookup lookup(section, key);
    lookup.Feed(content);
    return lookup.Finish();
}

std::string WithValue(std::string_view content, std::string_view section, std::string_view key,
                      std::string_view value) {
    EditPlanner planner(section, key, value);
    planner.Feed(content);
    const ProfileEdit edit = planner.Finish();
    std::string result;
    result.reserve(content.size() + edit.insert.size());
    result.append(content.substr(0, edit.from));
    result.append(edit.insert);
    result.append(content.substr(edit.to));
    return result;
}

bool IsStorableValue(std::string_view value) {
    // The explicit length 3 keeps the NUL in the set; a plain literal would end before it.
    return value.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

bool IsStorableEntry(std::string_view section, std::string_view key, std::string_view value) {
    for (std::string_view part : {section, key, value}) {
        if (!IsStorableValue(part)) return false;
    }
    // Structure is checked on the trimmed names, the form EditPlanner writes, so " ;a" is refused
    // as a key.
    const std::string_view sectionName = TrimBlanks(section);
    const std::string_view keyName = TrimBlanks(key);
    if (sectionName.empty() || sectionName.find(']') != std::string_view::npos) return false;
    if (keyName.empty() || keyName.find('=') != std::string_view::npos) return false;
    return keyName.front() != ';' && keyName.front() != '[';
}

} // namespace ondrava
