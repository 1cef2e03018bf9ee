// SPDX-License-Identifier: GPL-3.0-or-later
// The program's own command-line options: --help and --version are answered
// on standard output without opening a window; every other argument is left
// to the toolkit (-style NAME, ...).
#pragma once

#include <optional>
#include <string>

namespace ondrava {

// The text asked for by -h, --help or --version anywhere among the
// arguments, or nothing when the program is to start. PROGRAM_FILE is where
// the program itself lies, named in the usage for those who start it in a
// folder of their own.
std::optional<std::string> AnswerToOptions(int argc, const char* const argv[],
                                           const std::string& programFile);

} // namespace ondrava
