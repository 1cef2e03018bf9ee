// SPDX-License-Identifier: GPL-3.0-or-later
// Version query for Linux: reports the NT family, or the 9x family when the
// compatibility-layer variable asks for a 9x system, as Windows itself does.
#pragma once

#include "platform/version_query.h"

#include <string>

namespace ondrava {

class LinuxVersionQuery final : public VersionQuery {
  public:
    bool GetVersionExA(OSVersionInfoA& info) override;
};

// True when the compatibility-layer text names Win95, Win98 or WinME among its
// blank-separated layers (case does not matter).
bool CompatLayerAsks9x(const std::string& layers);

} // namespace ondrava
