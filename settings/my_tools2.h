// SPDX-License-Identifier: GPL-3.0-or-later
// The settings routines of the MyTools2 unit: one value of an INI file read
// or written per call, each call with its own short-lived IniFile.
#pragma once

#include <string>

namespace ondrava {

// Sets `value` to the key's value, or to "" when the file, section or key is
// missing or cannot be read. Never raises.
void ReadIniString(const std::string& path, const std::string& section, const std::string& key,
                   std::string& value);

// Raises EIniFileException naming the value when it holds a line break or a
// NUL, which would break the file's lines; "Unable to write to <path>" when
// the write fails.
void WriteIniString(const std::string& path, const std::string& section, const std::string& key,
                    const std::string& value);

// Raises the EIniFileException above when `value` cannot be stored; lets a
// caller check every value before it writes any.
void CheckIniValue(const std::string& value);

} // namespace ondrava
