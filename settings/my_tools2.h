// The settings routines of the MyTools2 unit: one value of an INI file read
// or written per call, each call with its own short-lived IniFile.
#pragma once

#include <string>

namespace ondrava {

// Sets `value` to the key's value, or to "" when the file, section or key is
// missing or cannot be read. Never raises.
void ReadIniString(const std::string& path, const std::string& section, const std::string& key,
                   std::string& value);

// Raises EIniFileException "Unable to write to <path>" when the write fails.
void WriteIniString(const std::string& path, const std::string& section, const std::string& key,
                    const std::string& value);

} // namespace ondrava
