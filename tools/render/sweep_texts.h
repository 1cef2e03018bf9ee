// SPDX-License-Identifier: GPL-3.0-or-later
// The three parameter texts as the window's boxes hold them: from the design,
// from a settings file, or typed on the command line; converted to numbers by
// the program's own conversion.
#pragma once

#include <cstdint>
#include <string>

#include "render/sweep_render.h"

namespace ondrava::render {

struct ParameterText {
    std::string text;
    std::string
        source; // where it came from, for messages: "--duration", "DURATION in a/TORVEK.INI"
};

struct SweepTexts {
    ParameterText timeChange{"1000", "Time change"};
    ParameterText valueChange{"10", "Value change"};
    ParameterText duration{"1000", "Duration"};
};

// Replaces the texts by the values of the file's section "Ondrava2", read as
// the window loads them (a missing key gives the empty text). RenderError
// when there is no such file.
void LoadSettingsFile(const std::string& path, SweepTexts& texts);

// One text by the program's conversion; RenderError as below.
int32_t ConvertText(const ParameterText& parameter);

// Converts the texts into `parameters`. RenderError naming the text's source,
// with the conversion's message ("--duration: '1e3' is not a valid integer
// value.") or the rule the value breaks: a Time change of at least 1 ms
// ("--time-change: must be at least 1 ms"), a Duration of -1 or more.
void ConvertTexts(const SweepTexts& texts, SweepParameters& parameters);

} // namespace ondrava::render
