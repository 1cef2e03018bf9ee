// SPDX-License-Identifier: GPL-3.0-or-later
// Where IniFile reads and writes its values. The file-based profile functions
// by default; tests put in a store that fails on purpose to check how callers
// cope with a write that does not happen.
#pragma once

#include <string>

namespace ondrava {

class ProfileStore {
  public:
    virtual ~ProfileStore() = default;
    virtual std::string Get(const std::string& section, const std::string& key,
                            const std::string& defaultValue, const std::string& path) = 0;
    // False when the value could not be written.
    virtual bool Write(const std::string& section, const std::string& key, const std::string& value,
                       const std::string& path) = 0;
};

// GetPrivateProfileString / WritePrivateProfileString on real files.
class FileProfileStore : public ProfileStore {
  public:
    std::string Get(const std::string& section, const std::string& key,
                    const std::string& defaultValue, const std::string& path) override;
    bool Write(const std::string& section, const std::string& key, const std::string& value,
               const std::string& path) override;
};

// The store new IniFile objects use.
ProfileStore& CurrentProfileStore();

// Makes `store` the current one (nullptr brings back the file store). The
// caller keeps ownership and must keep it alive while it is current.
void SetProfileStore(ProfileStore* store);

} // namespace ondrava
