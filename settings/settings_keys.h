// SPDX-License-Identifier: GPL-3.0-or-later
// Where the three parameters live in the settings file: its section and keys.
#pragma once

namespace ondrava {

inline constexpr const char* kSettingsSection = "Ondrava2";
inline constexpr const char* kKeyTimeChange = "TIME CHANGE";
inline constexpr const char* kKeyValueChange = "VALUE CHANGE";
inline constexpr const char* kKeyDuration = "DURATION";

} // namespace ondrava
