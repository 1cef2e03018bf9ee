// SPDX-License-Identifier: GPL-3.0-or-later
#include "render/command_line.h"

#include <cstdio>

#include <cstdlib>

#include "platform/error_text.h"
#include "platform/exceptions.h"

namespace ondrava::render {

// Steps through the arguments one at a time and turns a tool's outcome into an exit status. The
// index moves before the read, so the first entry, the program's own name, is skipped. RunCommand
// wraps the whole work, so a UsageError thrown while parsing ends there.
bool CommandLine::Next() {
    if (++index_ >= argc_) return false;
    arg_ = argv_[index_];
    if (arg_ == "-h" || arg_ == "--help") {
        std::fputs(usage_, stdout);
        std::exit(0);
    }
    if (arg_ == "--version") {
        std::printf("%s %s\n", tool_, ONDRAVA_VERSION);
        std::exit(0);
    }
    return true;
}

// UsageError is caught ahead of std::exception, its base; otherwise it would end with status 1 and
// no pointer to --help.
int RunCommand(const char* tool, const std::function<int()>& work) {
    try {
        return work();
    } catch (const UsageError& error) {
        std::fprintf(stderr, "%s: %s\nTry '%s --help'.\n", tool, error.what(), tool);
        return 2;
    } catch (const Exception& error) {
        std::fprintf(stderr, "%s: %s\n", tool, ErrorBoxText(error.Message()).c_str());
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s: %s\n", tool, error.what());
    }
    return 1;
}

} // namespace ondrava::render
