// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/str_to_int.h"

#include "platform/exceptions.h"

namespace ondrava {
namespace {

// Converts text to a 32-bit integer in one left-to-right pass: blanks, sign, hexadecimal prefix,
// digits, end. TryStrToInt reports any failure as an empty optional, and StrToInt turns that into
// an exception quoting the text.
int HexDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

} // namespace

std::optional<int32_t> TryStrToInt(const std::string& text) {
    size_t i = 0;
    const size_t n = text.size();
    while (i < n && text[i] == ' ')
        ++i;

    bool negative = false;
    if (i < n && (text[i] == '-' || text[i] == '+')) {
        negative = text[i] == '-';
        ++i;
    }

    bool hex = false;
    if (i < n && (text[i] == '$' || text[i] == 'x' || text[i] == 'X')) {
        hex = true;
        ++i;
    } else if (i + 1 < n && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        hex = true;
        i += 2;
    }

    // Remembered so that a sign or prefix without digits, such as "-" or "$", can be refused
    // below.
    const size_t firstDigit = i;
    uint64_t value = 0;
    if (hex) {
        for (; i < n && HexDigitValue(text[i]) >= 0; ++i) {
            value = value * 16 + static_cast<uint64_t>(HexDigitValue(text[i]));
            // Checked after each digit, so the 64-bit value cannot overflow however long the text
            // is.
            if (value > 0xFFFFFFFFULL) return std::nullopt; // more than 32 bits
        }
    } else {
        // The negative range reaches one further: "-2147483648" passes, "2147483648" does not.
        const uint64_t limit = negative ? 2147483648ULL : 2147483647ULL;
        for (; i < n && text[i] >= '0' && text[i] <= '9'; ++i) {
            value = value * 10 + static_cast<uint64_t>(text[i] - '0');
            if (value > limit) return std::nullopt;
        }
    }
    if (i == firstDigit || i != n) return std::nullopt;

    // Two's-complement: a hexadecimal pattern is taken bit for bit, then negated.
    uint32_t bits = static_cast<uint32_t>(value);
    // Unsigned negation wraps without overflow: "$FFFFFFFF" gives -1, "-$FFFFFFFF" gives 1, and
    // 2147483648 negated keeps its bits and becomes the lowest int32_t.
    if (negative) bits = 0U - bits;
    return static_cast<int32_t>(bits);
}

int32_t StrToInt(const std::string& text) {
    if (auto value = TryStrToInt(text)) return *value;
    throw EConvertError("'" + text + "' is not a valid integer value");
}

} // namespace ondrava
