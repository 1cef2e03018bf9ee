// SPDX-License-Identifier: GPL-3.0-or-later
// The parameter conversion: every accepted form and every failure.
#include "platform/str_to_int.h"

#include "platform/exceptions.h"

#include <gtest/gtest.h>

namespace ondrava::testing {
namespace {

// Converts parameter texts to 32-bit integers, one table for texts that must give a number and one
// for texts that must throw EConvertError with a message that quotes the input.
struct Accepted {
    const char* text;
    int32_t value;
};

class StrToIntAccepts : public ::testing::TestWithParam<Accepted> {};

TEST_P(StrToIntAccepts, GivesTheValue) {
    EXPECT_EQ(StrToInt(GetParam().text), GetParam().value) << '"' << GetParam().text << '"';
}

// "$3E8" is 3 * 256 + 14 * 16 + 8 = 1000. The lowest value is written as a subtraction because
// 2147483648 does not fit an int. Negating the pattern 80000000 wraps round to itself, and leading
// zeros do not count towards the 32 bits.
INSTANTIATE_TEST_SUITE_P(
    Forms, StrToIntAccepts,
    ::testing::Values(Accepted{"10", 10}, Accepted{"   10", 10}, Accepted{"+10", 10},
                      Accepted{"  -10", -10}, Accepted{"0", 0}, Accepted{"-0", 0},
                      Accepted{"007", 7}, Accepted{"1000", 1000},
                      Accepted{"2147483647", 2147483647}, Accepted{"-2147483648", -2147483647 - 1},
                      Accepted{"$3E8", 1000}, Accepted{"x3E8", 1000}, Accepted{"X3e8", 1000},
                      Accepted{"0x3E8", 1000}, Accepted{"0X3e8", 1000}, Accepted{"-$3E8", -1000},
                      Accepted{"+0x10", 16}, Accepted{" $0", 0},
                      // A hexadecimal number is a 32-bit pattern, negated after "-".
                      Accepted{"$FFFFFFFF", -1}, Accepted{"-$FFFFFFFF", 1},
                      Accepted{"$80000000", -2147483647 - 1},
                      Accepted{"-$80000000", -2147483647 - 1}, Accepted{"$000000000000000A", 10}));

class StrToIntRefuses : public ::testing::TestWithParam<const char*> {};

TEST_P(StrToIntRefuses, WithTheTextAsTyped) {
    const std::string text = GetParam();
    try {
        StrToInt(text);
        // FAIL records the failure and returns without throwing, so the handler below cannot
        // swallow it.
        FAIL() << "accepted \"" << text << '"';
    } catch (const EConvertError& e) {
        EXPECT_EQ(e.Message(), "'" + text + "' is not a valid integer value");
    }
}

// Leading spaces are accepted, but tabs and anything after the number are not. 2147483648 is
// refused in decimal, though its hexadecimal form "$80000000" is accepted.
INSTANTIATE_TEST_SUITE_P(Failures, StrToIntRefuses,
                         ::testing::Values("", "   ", "-", "+", "10 ", "1e3", "2147483648",
                                           "-2147483649", "99999999999999999999", "$", "0x", "x",
                                           "$1FFFFFFFF", "$100000000", "\t10", "10\t", "--1", "+-1",
                                           "1 0", "abc", "0x-1", "$ 10", "1,000", "12a", "0b101",
                                           "$G"));

} // namespace
} // namespace ondrava::testing
