// SPDX-License-Identifier: GPL-3.0-or-later
// The one text-to-integer conversion used for every parameter text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace ondrava {

// Leading blanks (code 32 only), one optional sign, then decimal digits within
// the signed 32-bit range, or hexadecimal digits after "$", "x", "X", "0x" or
// "0X" taken as a 32-bit pattern (negated after "-"). Nothing may follow.
std::optional<int32_t> TryStrToInt(const std::string& text);

// As TryStrToInt, raising EConvertError "'<text>' is not a valid integer value".
int32_t StrToInt(const std::string& text);

} // namespace ondrava
