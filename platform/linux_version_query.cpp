// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/linux_version_query.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace ondrava {

bool CompatLayerAsks9x(const std::string& layers) {
    std::istringstream words(layers);
    std::string word;
    while (words >> word) {
        std::transform(word.begin(), word.end(), word.begin(),
                       [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
        // Whole words are compared, so "win98 640x480" matches on its first word but "Win98SE"
        // does not.
        if (word == "WIN95" || word == "WIN98" || word == "WINME") return true;
    }
    return false;
}

bool LinuxVersionQuery::GetVersionExA(OSVersionInfoA& info) {
    // The caller must set the size field first; on a mismatch nothing in info is changed.
    if (info.dwOSVersionInfoSize != sizeof(OSVersionInfoA)) return false;
    const char* layers = std::getenv("__COMPAT_LAYER");
    // An unset variable gives null, which must not reach the std::string parameter.
    const bool is9x = layers != nullptr && CompatLayerAsks9x(layers);
    std::memset(info.szCSDVersion, 0, sizeof info.szCSDVersion);
    if (is9x) { // what Windows 98 SE reports
        info.dwMajorVersion = 4;
        info.dwMinorVersion = 10;
        info.dwBuildNumber = 2222;
        info.dwPlatformId = VER_PLATFORM_WIN32_WINDOWS;
        std::strcpy(info.szCSDVersion, " A ");
    } else {
        // The Windows 8 version, which later releases also report to programs whose manifest does
        // not name them.
        info.dwMajorVersion = 6;
        info.dwMinorVersion = 2;
        info.dwBuildNumber = 9200;
        info.dwPlatformId = VER_PLATFORM_WIN32_NT;
    }
    return true;
}

} // namespace ondrava
