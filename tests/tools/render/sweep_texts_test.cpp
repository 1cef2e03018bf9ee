// SPDX-License-Identifier: GPL-3.0-or-later
#include "render/sweep_texts.h"

#include <gtest/gtest.h>

#include "render/render_error.h"
#include "temp_folder.h"

namespace ondrava::testing {
namespace {

using render::ParameterText;
using render::RenderError;
using render::SweepParameters;
using render::SweepTexts;

// Checks how parameter texts, given directly or loaded from a settings file, become numbers, and
// how a refusal names the source of the bad text. A text travels with its source in a
// ParameterText, and ConvertTexts uses that source as the start of its message. ErrorOf() converts
// into a throwaway result and returns the RenderError's message, or an empty string when
// everything converts; other exceptions pass through and fail the test.
std::string ErrorOf(const SweepTexts& texts) {
    SweepParameters parameters;
    try {
        render::ConvertTexts(texts, parameters);
    } catch (const RenderError& error) {
        return error.what();
    }
    return "";
}

TEST(ConvertTexts, TheWindowsFormsAndItsMessage) {
    SweepTexts texts;
    // Leading blanks, a sign and a hex prefix are accepted together: $3E8 is 1000 and 0x0A is 10.
    texts.timeChange.text = "  +$3E8";
    texts.valueChange.text = "-0x0A";
    texts.duration.text = "-1";
    SweepParameters parameters;
    render::ConvertTexts(texts, parameters);
    EXPECT_EQ(parameters.intervalMs, 1000u);
    EXPECT_EQ(parameters.step, -10);
    EXPECT_EQ(parameters.durationMs, -1);

    texts.duration = ParameterText{"1e3", "--duration"};
    EXPECT_EQ(ErrorOf(texts), "--duration: '1e3' is not a valid integer value.");
    // Valid again, so that the next message can only come from the value change.
    texts.duration.text = "1000";
    // A trailing blank is refused, although leading ones are accepted above.
    texts.valueChange = ParameterText{"10 ", "--value-change"};
    EXPECT_EQ(ErrorOf(texts), "--value-change: '10 ' is not a valid integer value.");
}

// A value that converts but breaks a rule is named with its source and the rule.
TEST(ConvertTexts, ValuesOutsideTheRulesNameTheirSourceAndTheRule) {
    struct Case {
        ParameterText timeChange, duration;
        const char* error;
    };
    const Case cases[] = {
        {{"-1", "--time-change"}, {"1000", "--duration"}, "--time-change: must be at least 1 ms"},
        {{"0", "TIME CHANGE in a.ini"},
         {"1000", "--duration"},
         "TIME CHANGE in a.ini: must be at least 1 ms"},
        {{"1", "--time-change"},
         {"-2", "--duration"},
         "--duration: must be -1 or more (Bleeper: MSecs < -1.)"},
        {{"1", "--time-change"},
         {"-5", "DURATION in a.ini"},
         "DURATION in a.ini: must be -1 or more (Bleeper: MSecs < -1.)"},
        {{"1", "--time-change"}, {"-1", "--duration"}, ""}, // the edges themselves are fine
    };
    // The value change keeps its default text, which must convert for the last case to give no
    // error.
    for (const Case& c : cases) {
        SweepTexts texts;
        texts.timeChange = c.timeChange;
        texts.duration = c.duration;
        EXPECT_EQ(ErrorOf(texts), c.error) << c.timeChange.text << " " << c.duration.text;
    }
}

class SettingsFile : public TempFolderTest {};

TEST_F(SettingsFile, ReadAsTheWindowLoadsIt) {
    // DURATION=5 belongs to another section and must not be taken. The lower-case section and key
    // here, against the spelling in the next test, require names to match whatever their case; x1E
    // is hex for 30.
    WriteBytes(IniPath(), "[other]\r\nDURATION=5\r\n[ondrava2]\r\ntime change=200\r\n"
                          "VALUE CHANGE=x1E\r\nDURATION=150\r\n");
    SweepTexts texts;
    render::LoadSettingsFile(IniPath(), texts);
    SweepParameters parameters;
    render::ConvertTexts(texts, parameters);
    EXPECT_EQ(parameters.intervalMs, 200u);
    EXPECT_EQ(parameters.step, 30);
    EXPECT_EQ(parameters.durationMs, 150);
}

TEST_F(SettingsFile, AMissingKeyIsAnEmptyTextAndSaysWhere) {
    WriteBytes(IniPath(), "[Ondrava2]\r\nTIME CHANGE=200\r\nVALUE CHANGE=10\r\n");
    SweepTexts texts;
    // Loading succeeds without the key; the empty text is refused only on conversion, and by then
    // its source holds the key and the path.
    render::LoadSettingsFile(IniPath(), texts);
    EXPECT_EQ(ErrorOf(texts), "DURATION in " + IniPath() + ": '' is not a valid integer value.");
}

TEST_F(SettingsFile, NoFileIsAnError) {
    SweepTexts texts;
    EXPECT_THROW(render::LoadSettingsFile(IniPath(), texts), RenderError);
    EXPECT_THROW(render::LoadSettingsFile(Folder().string(), texts), RenderError); // a folder
}

} // namespace
} // namespace ondrava::testing
