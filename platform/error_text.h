// SPDX-License-Identifier: GPL-3.0-or-later
// How the default error handler words a failure's message for its box.
#pragma once

#include <string>

namespace ondrava {

// The message with a full stop appended when it is not empty and its last
// character sorts after "." (letters, digits); ".", "!", blanks and the other
// characters that sort before "." get none.
std::string ErrorBoxText(const std::string& message);

} // namespace ondrava
