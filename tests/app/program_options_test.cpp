// SPDX-License-Identifier: GPL-3.0-or-later
// The program's own options: --help and --version are answered wherever they
// stand, every other argument starts the program.
#include "app/program_options.h"

#include "app/app_identity.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ondrava {
namespace {

std::optional<std::string> Answer(std::vector<const char*> arguments) {
    arguments.insert(arguments.begin(), "ondrava");
    return AnswerToOptions(static_cast<int>(arguments.size()), arguments.data(), "/opt/x/ondrava");
}

TEST(ProgramOptions, HelpAndVersionAreAnsweredWhereverTheyStand) {
    struct Case {
        std::vector<const char*> arguments;
        std::string answerStart;
    };
    const std::string version = std::string("ondrava ") + kVersion + "\n";
    const Case cases[] = {
        {{"--help"}, "usage: ondrava "},
        {{"-h"}, "usage: ondrava "},
        {{"-style", "fusion", "--help"}, "usage: ondrava "},
        {{"--version"}, version},
        {{"--version", "--help"}, version},
    };
    for (const Case& c : cases) {
        const auto answer = Answer(c.arguments);
        ASSERT_TRUE(answer) << c.arguments.front();
        EXPECT_EQ(answer->substr(0, c.answerStart.size()), c.answerStart) << c.arguments.front();
    }
}

TEST(ProgramOptions, TheUsageNamesTheProgramFile) {
    const auto answer = Answer({"--help"});
    ASSERT_TRUE(answer);
    EXPECT_NE(answer->find("\n  /opt/x/ondrava\n"), std::string::npos) << *answer;
}

TEST(ProgramOptions, OtherArgumentsStartTheProgram) {
    for (const auto& arguments : std::vector<std::vector<const char*>>{
             {}, {"-style", "fusion"}, {"--helpful"}, {"help"}, {"-version"}, {"--prepare-only"}}) {
        EXPECT_FALSE(Answer(arguments)) << (arguments.empty() ? "(none)" : arguments.front());
    }
}

} // namespace
} // namespace ondrava
