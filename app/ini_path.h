// SPDX-License-Identifier: GPL-3.0-or-later
// Where the settings file lives: the working directory at window creation.
#pragma once

#include <filesystem>
#include <string>
#include <system_error>

namespace ondrava {

inline constexpr const char* kIniFileName = "TORVEK.INI";

// Joined without looking at the directory's last character: the root "/"
// gives "//TORVEK.INI", which names the root's file. A directory that could
// not be told (empty) gives an empty path, not the root's file.
inline std::string IniPathIn(const std::string& directory) {
    return directory.empty() ? std::string() : directory + "/" + kIniFileName;
}

// The working directory, or empty when the system cannot tell it (it was
// removed, or a folder above it may not be searched).
inline std::string WorkingDirectory() {
    std::error_code error;
    const auto dir = std::filesystem::current_path(error);
    return error ? std::string() : dir.string();
}

} // namespace ondrava
