// SPDX-License-Identifier: GPL-3.0-or-later
// Blanks in text files: spaces and tabs only, as the profile functions and
// the skin file count them.
#pragma once

#include <string_view>

namespace ondrava {

constexpr bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

constexpr std::string_view TrimBlanks(std::string_view text) {
    while (!text.empty() && IsBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

} // namespace ondrava
