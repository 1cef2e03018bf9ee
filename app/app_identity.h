// SPDX-License-Identifier: GPL-3.0-or-later
// Who the program is to the desktop, both set once in the build: the
// reverse-domain id that names its menu entry, icon, store metadata and
// session-bus name, and its version.
#pragma once

namespace ondrava {

inline constexpr const char* kAppId = ONDRAVA_APP_ID;
inline constexpr const char* kVersion = ONDRAVA_VERSION;

} // namespace ondrava
