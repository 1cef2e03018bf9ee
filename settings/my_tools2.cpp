// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/my_tools2.h"

#include "settings/ini_file.h"

#include <exception>

namespace ondrava {

// Wraps IniFile in free functions that build a fresh object for each read or write. Reading turns
// exceptions derived from std::exception into an empty value, the same result as a missing key,
// whereas checking and writing let them reach the caller.
void ReadIniString(const std::string& path, const std::string& section, const std::string& key,
                   std::string& value) {
    try {
        const IniFile ini(path);
        value = ini.ReadString(section, key, "");
    } catch (const std::exception&) { // only out of memory can get here
        value.clear();
    }
}

void CheckIniValue(const std::string& value) {
    IniFile::CheckValue(value);
}

void WriteIniString(const std::string& path, const std::string& section, const std::string& key,
                    const std::string& value) {
    IniFile ini(path);
    ini.WriteString(section, key, value);
}

} // namespace ondrava
