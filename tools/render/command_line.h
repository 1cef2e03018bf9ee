// The companion tools' command lines: options taken one by one, each with the
// value after it, and one way of saying what was wrong.
#pragma once

#include <stdexcept>
#include <string>

namespace ondrava::render {

class UsageError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

class CommandLine {
  public:
    CommandLine(int argc, char** argv) : argc_(argc), argv_(argv) {}
    // Moves to the next argument; false after the last.
    bool Next() {
        if (++index_ >= argc_) return false;
        arg_ = argv_[index_];
        return true;
    }
    const std::string& Arg() const { return arg_; }
    // The argument after the current option; UsageError when there is none.
    std::string Value() {
        if (index_ + 1 >= argc_) throw UsageError(arg_ + " needs a value");
        return argv_[++index_];
    }

  private:
    int argc_;
    char** argv_;
    int index_ = 0;
    std::string arg_;
};

// "TOOL: MESSAGE" and a pointer to --help on the error stream; the exit status 2.
int ReportUsageError(const char* tool, const UsageError& error);

} // namespace ondrava::render
