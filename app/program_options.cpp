// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/program_options.h"

#include "app/app_identity.h"

#include <string_view>

namespace ondrava {

namespace {

// Turns the command line into either a text to print or a set of start options, and prints nothing
// itself: the caller does that. The caller asks AnswerToOptions first, so a request for help or
// the version wins over options that ParseStartOptions would refuse. Both functions walk the
// arguments from index 1, pass over those they do not know and leave argv as it was, so the
// toolkit can still read its own. The help text is kept in two halves because the program file's
// path, known only at run time, goes between them.
constexpr const char* kUsage =
    "usage: ondrava [--tray] [--run | --stop] [Qt options such as -style NAME]\n"
    "       ondrava --autostart on|off\n"
    "       ondrava -h | --help | --version\n"
    "Sweeps a high-pitched tone upward through 15000-20000 Hz on a timer, in a window\n"
    "that can hide in the system tray while the sweep goes on.\n"
    "\n"
    "The program keeps its settings file TORVEK.INI in the working directory and\n"
    "reads its state pictures from skin/ there; its skin comes from skin/ beside the\n"
    "program file. Installed, the command ondrava starts it in the per-user folder\n"
    "${XDG_DATA_HOME:-~/.local/share}/ondrava, which it prepares. The program file\n"
    "itself, for a folder of one's own (with a skin/ folder holding mos1.bmp and\n"
    "mos2.bmp), is\n"
    "  ";
// The opening line break ends the line on which the program's path was printed.
constexpr const char* kOptions =
    "\n"
    "Started while it already runs in the desktop session, it brings the running\n"
    "window back (as the tray menu's Show WIN does) and ends; given --tray, --run\n"
    "or --stop, it asks the running copy to do only that and ends.\n"
    "While the sweep runs, the program keeps the machine from sleeping (logind and\n"
    "the desktop portal's inhibitors).\n"
    "\n"
    "  --tray            start with the window hidden in the system tray, as Go Tray\n"
    "                    leaves it (minimised when there is no tray)\n"
    "  --run             start the sweep at once, as Alt+P does\n"
    "  --stop            stop the sweep of the running copy\n"
    "  --autostart on    start hidden in the tray with the sweep running at every\n"
    "                    login (ondrava --tray --run, an entry in\n"
    "                    ${XDG_CONFIG_HOME:-~/.config}/autostart) and exit\n"
    "  --autostart off   remove that entry and exit\n"
    "  -h, --help        print this text and exit\n"
    "  --version         print the version and exit\n"
    "The manual page: man ondrava\n";

} // namespace

std::optional<std::string> AnswerToOptions(int argc, const char* const argv[],
                                           const std::string& programFile) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        // The first match decides: --version --help prints the version. The path in the middle is
        // a std::string, which is what lets + join the two plain character pointers around it.
        if (argument == "-h" || argument == "--help") return kUsage + programFile + kOptions;
        if (argument == "--version") return std::string("ondrava ") + kVersion + "\n";
    }
    return std::nullopt;
}

std::variant<StartOptions, std::string> ParseStartOptions(int argc, const char* const argv[]) {
    StartOptions options;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "--tray") {
            options.tray = true;
        } else if (argument == "--run") {
            options.run = true;
        } else if (argument == "--stop") {
            options.stop = true;
        } else if (argument == "--autostart") {
            // Taking the value moves the index on, so it is not read again as an option:
            // --autostart --run is refused with --run as the value. At the end of the arguments
            // the value is empty and refused the same way.
            const std::string_view value = i + 1 < argc ? argv[++i] : "";
            if (value != "on" && value != "off") return std::string("--autostart takes on or off");
            // Off stores false, which is not the same as leaving the optional empty: the caller
            // tests whether a value is there before it looks at which. Given twice, the last one
            // counts.
            options.autostart = value == "on";
        }
    }
    // Tested after the loop so that the order of the two does not matter.
    if (options.run && options.stop) return std::string("--run and --stop exclude each other");
    return options;
}

} // namespace ondrava
