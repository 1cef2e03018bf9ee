// SPDX-License-Identifier: GPL-3.0-or-later
// The session's start-up entry: where it lies, what it runs and where, quoted
// as desktop entries are read, and that off removes what on wrote.
#include "app/autostart.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include <unistd.h>

namespace ondrava {
namespace {

// Checks the text of the start-up entry first and then its life on disk. The first test builds
// entries in memory and pulls single lines out with this helper, which gives what follows "key="
// on the first line starting with it, or "(none)". The second test points XDG_CONFIG_HOME at a
// folder named after the process id, switches the entry on and off there, and compares the written
// file with the text AutostartEntry gives for the same arguments.
std::string Line(const std::string& entry, const std::string& key) {
    std::istringstream lines(entry);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind(key + "=", 0) == 0) return line.substr(key.size() + 1);
    return "(none)";
}

TEST(Autostart, TheEntryRunsTheProgramHiddenAndSweepingInItsFolder) {
    struct Case {
        std::string programFile, folder, exec, path;
    };
    // In the third row /opt/a$b\c ends up with two backslashes before the $ and four before the c:
    // quoting makes \$ and \\, then the string value doubles each backslash. Path is not quoted,
    // so /w\x gets only the doubling. The fourth row doubles the % because a single one starts a
    // field code in Exec.
    const Case cases[] = {
        {"/usr/libexec/ondrava/ondrava", "/home/a/.local/share/ondrava",
         "/usr/libexec/ondrava/ondrava --tray --run", "/home/a/.local/share/ondrava"},
        // Reserved characters quoted, with \, $, ` and " escaped inside the
        // quotes and the backslashes escaped again as the string value.
        {"/opt/my tools/ondrava", "/data/my folder", "\"/opt/my tools/ondrava\" --tray --run",
         "/data/my folder"},
        {"/opt/a$b\\c/ondrava", "/w\\x", "\"/opt/a\\\\$b\\\\\\\\c/ondrava\" --tray --run",
         "/w\\\\x"},
        {"/opt/100%/ondrava", "/w", "/opt/100%%/ondrava --tray --run", "/w"},
    };
    for (const Case& c : cases) {
        const std::string entry = AutostartEntry("org.ondrava.ondrava", c.programFile, c.folder);
        EXPECT_EQ(Line(entry, "Exec"), c.exec) << c.programFile;
        EXPECT_EQ(Line(entry, "Path"), c.path) << c.folder;
        EXPECT_EQ(Line(entry, "Type"), "Application");
        EXPECT_EQ(entry.rfind("[Desktop Entry]\n", 0), 0u);
    }
}

TEST(Autostart, OnWritesTheEntryAndOffRemovesIt) {
    const auto config =
        std::filesystem::temp_directory_path() / ("autostart_test_" + std::to_string(::getpid()));
    // Clears what an earlier run with the same process id may have left, which would upset the
    // count of files below.
    std::filesystem::remove_all(config);
    ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    const std::string file = AutostartFile("org.ondrava.ondrava");
    EXPECT_EQ(file, (config / "autostart" / "org.ondrava.ondrava.desktop").string());

    EXPECT_EQ(SetAutostart(true, "org.ondrava.ondrava", "/p/ondrava", "/w"), "");
    std::ifstream in(file);
    std::stringstream written;
    written << in.rdbuf();
    EXPECT_EQ(written.str(), AutostartEntry("org.ondrava.ondrava", "/p/ondrava", "/w"));
    EXPECT_EQ(SetAutostart(true, "org.ondrava.ondrava", "/p/ondrava", "/w"), ""); // again: replaced
    EXPECT_EQ(SetAutostart(false, "org.ondrava.ondrava", "", ""), "");
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_EQ(SetAutostart(false, "org.ondrava.ondrava", "", ""), ""); // nothing there: fine
    // The autostart folder itself stays, and its empty listing shows that no helper file was left
    // beside the entry.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(config / "autostart"),
                            std::filesystem::directory_iterator()),
              0);

    ::unsetenv("XDG_CONFIG_HOME");
    const char* home = std::getenv("HOME");
    if (home) {
        // Copied because the pointer from getenv may not survive the unsetenv and setenv calls
        // that follow.
        const std::string saved = home;
        ::unsetenv("HOME");
        // With neither variable set there is no folder to build on: the path is empty and
        // switching on returns a message.
        EXPECT_EQ(AutostartFile("x"), "");
        EXPECT_NE(SetAutostart(true, "x", "/p", "/w"), "");
        ::setenv("HOME", saved.c_str(), 1);
    }
    std::filesystem::remove_all(config);
}

} // namespace
} // namespace ondrava
