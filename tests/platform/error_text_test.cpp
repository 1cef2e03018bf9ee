// SPDX-License-Identifier: GPL-3.0-or-later
// The full-stop rule of the error box.
#include "platform/error_text.h"

#include <gtest/gtest.h>

namespace ondrava::testing {
namespace {

// The last character alone decides each result: '1' (0x31) sorts after '.' (0x2E) and gains a
// stop, while '!' (0x21), a blank or '.' itself leaves the text as it was, and an empty message
// stays empty.
TEST(ErrorBoxText, AppendsAFullStopOnlyAfterCharactersSortingAfterIt) {
    // The Thai row ends in byte 0x87, which is negative as a signed char, so it guards against a
    // plain signed comparison with '.'.
    const struct {
        const char* message;
        const char* shown;
    } cases[] = {
        {"", ""},
        {"Bleeper: MSecs < -1", "Bleeper: MSecs < -1."},
        {"Bleeper: Freq > 20000", "Bleeper: Freq > 20000."},
        {"'abc' is not a valid integer value", "'abc' is not a valid integer value."},
        {"Not enough timers available", "Not enough timers available."},
        {"ends in a full stop.", "ends in a full stop."},
        {"ends in an exclamation!", "ends in an exclamation!"},
        {"ends in a blank ", "ends in a blank "},
        {"ends in a hyphen -", "ends in a hyphen -"}, // '-' sorts before '.'
        {"ends in a slash /", "ends in a slash /."},  // '/' sorts after '.'
        {"ends in a quote'", "ends in a quote'"},
        {"ends in a bracket)", "ends in a bracket)"},
        {"ends in a colon:", "ends in a colon:."},
        {"ends in Thai \xE0\xB8\x87", "ends in Thai \xE0\xB8\x87."},
    };
    // EXPECT_EQ does not end the test, so one run reports every failing row, each named by its
    // message.
    for (const auto& c : cases)
        EXPECT_EQ(ErrorBoxText(c.message), c.shown) << c.message;
}

} // namespace
} // namespace ondrava::testing
