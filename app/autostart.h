// SPDX-License-Identifier: GPL-3.0-or-later
// The session's start-up entry (XDG autostart): started at login, the program
// goes hidden into the tray with the sweep running, in the working folder it
// was set up from (where its settings file lies).
#pragma once

#include <string>

namespace ondrava {

// The entry's file: $XDG_CONFIG_HOME/autostart/APP_ID.desktop (by default
// under ~/.config), or empty when neither that nor HOME is set.
std::string AutostartFile(const std::string& appId);

// The entry that starts PROGRAMFILE --tray --run in WORKINGFOLDER.
std::string AutostartEntry(const std::string& appId, const std::string& programFile,
                           const std::string& workingFolder);

// Writes the entry (replacing one there) or removes it; removing one that is
// not there succeeds. Returns the message of a failure, or empty.
std::string SetAutostart(bool on, const std::string& appId, const std::string& programFile,
                         const std::string& workingFolder);

} // namespace ondrava
