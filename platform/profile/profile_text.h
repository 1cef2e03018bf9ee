// Reading and editing one value of profile (INI) text held in memory, with
// the rules of GetPrivateProfileString / WritePrivateProfileString. Kept apart
// from file access so that the rules can be tested and fuzzed directly.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace ondrava {

// The Windows functions were called with a 2048-byte buffer: at most 2047
// characters of a value come back.
inline constexpr std::size_t kMaxProfileValueLength = 2047;

// The value of `key` in the first section named `section`, or nothing when
// the section or key is missing. Names match without regard to ASCII case and
// blanks around them; blanks around the value and one matching pair of single
// or double quotes enclosing it are removed. The first of duplicated keys
// wins. The value is not cut to kMaxProfileValueLength here.
std::optional<std::string> FindValue(std::string_view content, std::string_view section,
                                     std::string_view key);

// The text with `key` in `section` set to `value`. An existing key line is
// replaced in place by "key=value" CR LF; a missing key is added after the
// last key line of the section (so blank lines before the next section stay
// where they are); a missing section is added at the end as "[section]" and
// "key=value", each ending in CR LF. All other bytes stay as they were.
std::string WithValue(std::string_view content, std::string_view section, std::string_view key,
                      std::string_view value);

// Whether WithValue can store this entry without breaking the file's
// structure: no line breaks anywhere; names non-empty after trimming blanks;
// no "]" in the section name; no "=" in the key, which also may not start
// with ";" or "[" (it would read back as a comment or a section).
bool IsStorableEntry(std::string_view section, std::string_view key, std::string_view value);

} // namespace ondrava
