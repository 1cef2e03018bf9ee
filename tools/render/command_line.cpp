#include "render/command_line.h"

#include <cstdio>

namespace ondrava::render {

int ReportUsageError(const char* tool, const UsageError& error) {
    std::fprintf(stderr, "%s: %s\nTry '%s --help'.\n", tool, error.what(), tool);
    return 2;
}

} // namespace ondrava::render
