// SPDX-License-Identifier: GPL-3.0-or-later
// The companion tools' command lines: options taken one by one, each with the
// value after it, --help and --version answered alike, and one way of saying
// what was wrong.
#pragma once

#include <functional>
#include <stdexcept>
#include <string>

namespace ondrava::render {

class UsageError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

class CommandLine {
  public:
    CommandLine(int argc, char** argv, const char* tool, const char* usage)
        : argc_(argc), argv_(argv), tool_(tool), usage_(usage) {}
    // Moves to the next argument; false after the last. -h and --help print
    // the usage, --version the tool's name and version ("ondrava-render 2.0"),
    // and end the program.
    bool Next();
    const std::string& Arg() const { return arg_; }
    // The argument after the current option; UsageError when there is none.
    std::string Value() {
        if (index_ + 1 >= argc_) throw UsageError(arg_ + " needs a value");
        return argv_[++index_];
    }

  private:
    int argc_;
    char** argv_;
    const char* tool_;
    const char* usage_;
    int index_ = 0;
    std::string arg_;
};

// Runs a tool's work and says why it failed, as "TOOL: MESSAGE" on the error
// stream: the exit status 2 for a usage error (with a pointer to --help), 1
// for any other failure; the program's own exceptions worded as its error box
// words them.
int RunCommand(const char* tool, const std::function<int()>& work);

} // namespace ondrava::render
