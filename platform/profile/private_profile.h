// Linux versions of the Windows private-profile functions the program used to
// keep its settings in an INI file. They keep the file's layout: only the line
// of the key written changes (or one or two lines are added).
#pragma once

#include <string>

namespace ondrava {

// The value of `key` in `section` of the file at `path`, cut to its first
// kMaxProfileValueLength characters; `defaultValue` (cut the same way) when
// the file, section or key is missing or unreadable. Never throws.
std::string GetPrivateProfileString(const std::string& section, const std::string& key,
                                    const std::string& defaultValue, const std::string& path);

// Sets `key` in `section` of the file at `path` to `value`, creating the file
// or section as needed. False when the write failed: an empty path, a path
// naming a folder, a read-only file or folder, an entry that would break the
// file's structure (see IsStorableEntry), or an I/O error. Never throws.
bool WritePrivateProfileString(const std::string& section, const std::string& key,
                               const std::string& value, const std::string& path);

} // namespace ondrava
