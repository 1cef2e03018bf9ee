// SPDX-License-Identifier: GPL-3.0-or-later
// Operating-system version query, shaped like the ANSI version record.
#pragma once

#include <cstdint>

namespace ondrava {

constexpr uint32_t VER_PLATFORM_WIN32_WINDOWS = 1; // the 9x family
constexpr uint32_t VER_PLATFORM_WIN32_NT = 2;      // the NT family

struct OSVersionInfoA {
    uint32_t dwOSVersionInfoSize;
    uint32_t dwMajorVersion;
    uint32_t dwMinorVersion;
    uint32_t dwBuildNumber;
    uint32_t dwPlatformId;
    char szCSDVersion[128];
};
static_assert(sizeof(OSVersionInfoA) == 148);

class VersionQuery {
  public:
    virtual ~VersionQuery() = default;
    // Fills in the record whose size field the caller has set; false when
    // the size is not one the query knows.
    virtual bool GetVersionExA(OSVersionInfoA& info) = 0;
};

} // namespace ondrava
