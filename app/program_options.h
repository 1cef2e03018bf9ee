// SPDX-License-Identifier: GPL-3.0-or-later
// The program's own command-line options: --help and --version are answered
// on standard output without opening a window; --tray, --run and --stop say
// how the program starts (or what a running copy is asked to do);
// --autostart on|off adds or removes the session's start-up entry. Every
// other argument is left to the toolkit (-style NAME, ...).
#pragma once

#include <optional>
#include <string>
#include <variant>

namespace ondrava {

// The text asked for by -h, --help or --version anywhere among the
// arguments, or nothing when the program is to start. PROGRAM_FILE is where
// the program itself lies, named in the usage for those who start it in a
// folder of their own.
std::optional<std::string> AnswerToOptions(int argc, const char* const argv[],
                                           const std::string& programFile);

// How this start goes.
struct StartOptions {
    bool tray = false;             // the window hidden in the tray, as Go Tray leaves it
    bool run = false;              // the sweep started at once
    bool stop = false;             // the sweep stopped (acts on a running copy)
    std::optional<bool> autostart; // --autostart on|off: only that, then end
};

// The start options among the arguments, or the message for an option that
// cannot be taken (an --autostart without on or off, --run with --stop).
std::variant<StartOptions, std::string> ParseStartOptions(int argc, const char* const argv[]);

} // namespace ondrava
