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

    // Raises EIniFileException "Unable to write to <file name>" on failure.
    void WriteString(const std::string& section, const std::string& key, const std::string& value);

  private:
    std::string fileName_;
    ProfileStore& store_;
};

} // namespace ondrava
