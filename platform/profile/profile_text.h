// SPDX-License-Identifier: GPL-3.0-or-later
// Reading and editing one value of profile (INI) text with the rules of
// GetPrivateProfileString / WritePrivateProfileString. The text streams
// through in chunks, so a file of any size is read with bounded memory; the
// in-memory forms below are the same rules on a whole text, for tests and
// fuzzing.
#pragma once

#include "platform/profile/profile_lines.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace ondrava {

// The Windows functions were called with a 2048-byte buffer: at most 2047
// characters of a value come back.
inline constexpr std::size_t kMaxProfileValueLength = 2047;

// Looks up `key` in the first section named `section`. Names match without
// regard to ASCII case and blanks around them; blanks around the value and
// one matching pair of single or double quotes enclosing it are removed, and
// the value is cut to kMaxProfileValueLength. The first of duplicated keys
// wins.
class ValueLookup {
  public:
    ValueLookup(std::string_view section, std::string_view key);
    // False once the answer is known and the rest of the text is not needed.
    bool Feed(std::string_view chunk) { return scanner_.Feed(chunk); }
    // The value, or nothing when the section or key is missing.
    std::optional<std::string> Finish();

  private:
    bool OnLine(const ProfileLine& line);

    std::string section_;
    std::string key_;
    bool inSection_ = false;
    bool sectionSeen_ = false;
    std::optional<std::string> value_;
    ProfileScanner scanner_;
};

// How writing one value changes a text: bytes [from, to) give way to `insert`.
struct ProfileEdit {
    std::size_t from = 0;
    std::size_t to = 0;
    std::string insert;
    bool changesNothing = false; // the key already holds exactly this value
};

// Plans the edit that sets `key` in `section` to `value`. An existing key
// keeps its own spelling, blanks and line end: only its value changes. A
// missing key is added as "key=value" CR LF after the last key line of the
// section (so blank lines before the next section stay where they are); a
// missing section is added at the end as "[section]" and "key=value", each
// ending in CR LF.
class EditPlanner {
  public:
    EditPlanner(std::string_view section, std::string_view key, std::string_view value);
    bool Feed(std::string_view chunk) { return scanner_.Feed(chunk); }
    ProfileEdit Finish();

  private:
    bool OnLine(const ProfileLine& line);

    std::string section_;
    std::string key_;
    std::string value_;
    bool inSection_ = false;
    bool sectionSeen_ = false;
    // Where a missing key goes: after the last key line of the section, or its header.
    std::size_t anchorEnd_ = 0;
    bool anchorHasLineEnd_ = true;
    std::optional<ProfileEdit> keyEdit_;
    ProfileScanner scanner_;
};

std::optional<std::string> FindValue(std::string_view content, std::string_view section,
                                     std::string_view key);

std::string WithValue(std::string_view content, std::string_view section, std::string_view key,
                      std::string_view value);

// Whether an entry can be stored without breaking the file's structure: no
// line break or NUL anywhere; names non-empty after trimming blanks; no "]"
// in the section name; no "=" in the key, which also may not start with ";"
// or "[" (it would read back as a comment or a section).
bool IsStorableEntry(std::string_view section, std::string_view key, std::string_view value);

// The part of that rule a value must meet: no line break and no NUL.
bool IsStorableValue(std::string_view value);

} // namespace ondrava
