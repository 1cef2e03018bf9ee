// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/ini_file.h"

#include "platform/exceptions.h"
#include "platform/profile/profile_text.h"
#include "settings/profile_store.h"

namespace ondrava {

// Binds a file name to the profile store that is current at construction and passes reads and
// writes on to it. The store is held by reference, so it must outlive this object. A write checks
// its value first, and a store that reports failure becomes an exception.
IniFile::IniFile(std::string fileName)
    : fileName_(std::move(fileName)), store_(CurrentProfileStore()) {}

std::string IniFile::ReadString(const std::string& section, const std::string& key,
                                const std::string& defaultValue) const {
    return store_.Get(section, key, defaultValue, fileName_);
}

void IniFile::CheckValue(const std::string& value) {
    if (!IsStorableValue(value))
        throw EIniFileException("'" + value +
                                "' cannot be saved: it holds a line break or NUL "
                                "character");
}

void IniFile::WriteString(const std::string& section, const std::string& key,
                          const std::string& value) {
    // Comes before the store call, so a refused value leaves the file untouched.
    CheckValue(value);
    if (!store_.Write(section, key, value, fileName_))
        throw EIniFileException("Unable to write to " + fileName_);
}

} // namespace ondrava
