// SPDX-License-Identifier: GPL-3.0-or-later
// The band check's response drawn as a PNG picture: the level of each step and
// the noise floor against frequency, relative to the 1 kHz reference. Needs a
// QGuiApplication (any platform, offscreen will do).
#pragma once

#include <string>

#include "check/response.h"

namespace ondrava::check {

// False when the file cannot be written.
bool SaveResponsePlot(const Response& response, const std::string& title, const std::string& path);

} // namespace ondrava::check
