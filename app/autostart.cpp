// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/autostart.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string_view>
#include <system_error>

namespace ondrava {

namespace {

// A desktop entry's string value: backslashes and line breaks escaped.
std::string EntryString(std::string_view text) {
    // Bytes outside the four cases are copied as they are, so UTF-8 text comes through whole.
    std::string out;
    for (const char c : text) {
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\r':
            out += "\\r";
            break;
        default:
            out += c;
        }
    }
    return out;
}

// One argument of an Exec key: quoted where it holds a reserved character,
// with ", `, $ and \ escaped inside the quotes, and % doubled.
std::string ExecArgument(std::string_view argument) {
    constexpr std::string_view kReserved = " \t\n\"'\\><~|&;$*?#()`";
    std::string out;
    // A percent sign alone does not call for quotes, as doubling it works with or without them:
    // 50% becomes 50%%, while "50% off" is quoted for its space.
    const bool quoted = argument.find_first_of(kReserved) != std::string_view::npos;
    if (quoted) out += '"';
    for (const char c : argument) {
        if (quoted && (c == '"' || c == '`' || c == '$' || c == '\\')) out += '\\';
        if (c == '%') out += '%';
        out += c;
    }
    if (quoted) out += '"';
    return out;
}

const char* NonEmptyEnv(const char* name) {
    const char* value = std::getenv(name);
    // A variable set to nothing counts as unset, so an empty XDG_CONFIG_HOME falls through to
    // HOME. The pointer belongs to the environment and is not to be freed.
    return value && *value ? value : nullptr;
}

} // namespace

std::string AutostartFile(const std::string& appId) {
    std::filesystem::path config;
    if (const char* xdg = NonEmptyEnv("XDG_CONFIG_HOME"))
        config = xdg;
    else if (const char* home = NonEmptyEnv("HOME"))
        config = std::filesystem::path(home) / ".config";
    else
        return {};
    return (config / "autostart" / (appId + ".desktop")).string();
}

std::string AutostartEntry(const std::string& appId, const std::string& programFile,
                           const std::string& workingFolder) {
    // The program path is escaped twice, and the order matters: first as an argument, then as a
    // string value. A file a$b becomes "a\$b" with its quotes, then "a\\$b"; a reader undoes the
    // two in reverse. Path is no command line, so it gets the string escapes only.
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Ondrava\n"
           "Comment=Sweep in the system tray from login\n"
           "Exec=" +
           EntryString(ExecArgument(programFile)) +
           " --tray --run\n"
           "Path=" +
           EntryString(workingFolder) +
           "\n"
           "Icon=" +
           appId +
           "\n"
           "Terminal=false\n"
           "X-GNOME-Autostart-enabled=true\n";
}

std::string SetAutostart(bool on, const std::string& appId, const std::string& programFile,
                         const std::string& workingFolder) {
    const std::string file = AutostartFile(appId);
    if (file.empty()) return "neither XDG_CONFIG_HOME nor HOME is set";
    std::error_code error;
    if (!on) {
        // Removing a missing file leaves the error code clear, so switching off twice succeeds
        // both times.
        std::filesystem::remove(file, error);
        return error ? file + ": " + error.message() : std::string();
    }
    // Folders that already exist are no error here; on a fresh account the autostart folder may
    // still be missing.
    std::filesystem::create_directories(std::filesystem::path(file).parent_path(), error);
    if (error) return file + ": " + error.message();
    // Written beside it and renamed over it: a session starting meanwhile
    // reads the old entry or the new one, never half of one.
    const std::string temporary = file + ".new";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << AutostartEntry(appId, programFile, workingFolder);
        // Closed before the test because buffered text may reach the disk only now, and a full
        // disk would show up only here. A failed open or write also leaves the stream failed, so
        // one test covers all three.
        out.close();
        if (!out) {
            std::filesystem::remove(temporary, error);
            return temporary + ": could not be written";
        }
    }
    // Both names lie in the same folder, so the rename stays within one file system and replaces
    // an existing entry in one step.
    std::filesystem::rename(temporary, file, error);
    return error ? file + ": " + error.message() : std::string();
}

} // namespace ondrava
