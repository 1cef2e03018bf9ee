// Where the settings file lives: the working directory at window creation.
#pragma once

#include <string>

namespace ondrava {

inline constexpr const char* kIniFileName = "TORVEK.INI";

// Joined without looking at the directory's last character: the root "/"
// gives "//TORVEK.INI", which names the root's file.
inline std::string IniPathIn(const std::string& directory) {
    return directory + "/" + kIniFileName;
}

} // namespace ondrava
