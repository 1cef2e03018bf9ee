// SPDX-License-Identifier: GPL-3.0-or-later
// Linux versions of the Windows private-profile functions the program used to
// keep its settings in an INI file. They keep the file's layout: only the
// value of the key written changes (or one or two lines are added). Only
// regular files are read or written, and a file of any size is read in
// chunks with little memory.
#pragma once

#include <string>

namespace ondrava {

// The value of `key` in `section` of the file at `path`, cut to its first
// kMaxProfileValueLength characters; `defaultValue` (cut the same way) when
// the file, section or key is missing or unreadable. Never throws.
std::string GetPrivateProfileString(const std::string& section, const std::string& key,
                                    const std::string& defaultValue, const std::string& path);

// Sets `key` in `section` of the file at `path` to `value`, creating the file
// or section as needed. The file is replaced safely through a temporary file
// in its folder; where the folder may not be written but the file may, the
// file is written in place. False when the write failed: an empty path, a
// path naming no regular file, a read-only file, a missing file in a
// read-only folder, an entry that would break the file's structure (see
// IsStorableEntry), or an I/O error. Never throws.
bool WritePrivateProfileString(const std::string& section, const std::string& key,
                               const std::string& value, const std::string& path);

} // namespace ondrava
