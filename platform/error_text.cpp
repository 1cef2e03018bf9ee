// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/error_text.h"

namespace ondrava {

std::string ErrorBoxText(const std::string& message) {
    // The cast makes bytes from 0x80 up, as in UTF-8 text, sort after ".".
    if (!message.empty() && static_cast<unsigned char>(message.back()) > '.') return message + ".";
    return message;
}

} // namespace ondrava
