// SPDX-License-Identifier: GPL-3.0-or-later
// The program's own options: --help and --version are answered wherever they
// stand, every other argument starts the program; the start options are read
// wherever they stand and turn into the requests a second launch makes.
#include "app/program_options.h"

#include "app/app_identity.h"
#include "app/start_actions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ondrava {
namespace {

// Feeds argument lists to the two readers of the command line and checks what they make of them.
// Answer and Parse both put the program name in front, as main would receive it, so the lists in
// the tests hold only the arguments proper. AnswerToOptions gives a text to print, or nothing when
// the program is to start; ParseStartOptions gives either the options or a text saying what is
// wrong. ActionsFor then turns the options into the requests for a copy that is already running.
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
    // The last row holds both options and expects the version, which stands first. Only the start
    // of each answer is compared, so the rest of the usage text is not fixed here.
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
    // An option must match whole: --helpful, help and -version come close and are still no
    // question to answer.
    for (const auto& arguments : std::vector<std::vector<const char*>>{
             {}, {"-style", "fusion"}, {"--helpful"}, {"help"}, {"-version"}, {"--prepare-only"}}) {
        // The empty list needs its own label, as front() on an empty vector is undefined.
        EXPECT_FALSE(Answer(arguments)) << (arguments.empty() ? "(none)" : arguments.front());
    }
}

std::variant<StartOptions, std::string> Parse(std::vector<const char*> arguments) {
    arguments.insert(arguments.begin(), "ondrava");
    return ParseStartOptions(static_cast<int>(arguments.size()), arguments.data());
}

TEST(StartOptions, AreReadWhereverTheyStand) {
    struct Case {
        std::vector<const char*> arguments;
        bool tray, run, stop;
        std::optional<bool> autostart;
        QStringList askedOfRunningCopy;
    };
    // autostart has three states, so "off" stays distinct from "not mentioned". show-window is
    // asked for only where tray, run and stop are all unset, which is why --autostart on alone
    // still yields it, while --autostart off --run yields start-sweep alone. Arguments such as
    // -style fusion are passed over.
    const Case cases[] = {
        {{}, false, false, false, std::nullopt, {"show-window"}},
        {{"--tray"}, true, false, false, std::nullopt, {"go-tray"}},
        {{"--run"}, false, true, false, std::nullopt, {"start-sweep"}},
        {{"--run", "-style", "fusion", "--tray"},
         true,
         true,
         false,
         std::nullopt,
         {"start-sweep", "go-tray"}},
        {{"--stop"}, false, false, true, std::nullopt, {"stop-sweep"}},
        {{"--autostart", "on"}, false, false, false, true, {"show-window"}},
        {{"--autostart", "off", "--run"}, false, true, false, false, {"start-sweep"}},
    };
    for (const Case& c : cases) {
        const auto parsed = Parse(c.arguments);
        // The streamed text is evaluated only when the assertion fails, and then the variant holds
        // the string that std::get asks for.
        ASSERT_TRUE(std::holds_alternative<StartOptions>(parsed)) << std::get<std::string>(parsed);
        const auto& options = std::get<StartOptions>(parsed);
        const std::string label = c.arguments.empty() ? "(none)" : c.arguments.front();
        EXPECT_EQ(options.tray, c.tray) << label;
        EXPECT_EQ(options.run, c.run) << label;
        EXPECT_EQ(options.stop, c.stop) << label;
        EXPECT_EQ(options.autostart, c.autostart) << label;
        EXPECT_EQ(ActionsFor(options), c.askedOfRunningCopy) << label;
    }
}

TEST(StartOptions, WhatCannotBeTakenIsNamed) {
    // A missing word, an unknown word, another option in the word's place, and two options that
    // contradict each other: each gives a text instead of options.
    for (const auto& arguments : std::vector<std::vector<const char*>>{{"--autostart"},
                                                                       {"--autostart", "yes"},
                                                                       {"--autostart", "--tray"},
                                                                       {"--run", "--stop"}}) {
        const auto parsed = Parse(arguments);
        ASSERT_TRUE(std::holds_alternative<std::string>(parsed)) << arguments.back();
        EXPECT_FALSE(std::get<std::string>(parsed).empty());
    }
}

} // namespace
} // namespace ondrava
