// SPDX-License-Identifier: GPL-3.0-or-later
// Access to one INI file by name, in the manner of the TIniFile class: each
// call goes to the profile store, so no file stays open between calls.
#pragma once

#include <string>

namespace ondrava {

class ProfileStore;

class IniFile {
  public:
    explicit IniFile(std::string fileName);

    std::string ReadString(const std::string& section, const std::string& key,
                           const std::string& defaultValue) const;

    // Raises EIniFileException "Unable to write to <file name>" on failure,
    // and the one of CheckValue for a value that cannot be stored.
    void WriteString(const std::string& section, const std::string& key, const std::string& value);

    // A line break or a NUL in a value would break the file's lines: raises
    // EIniFileException "'<value>' cannot be saved: it holds a line break or
    // NUL character".
    static void CheckValue(const std::string& value);

  private:
    std::string fileName_;
    ProfileStore& store_;
};

} // namespace ondrava
