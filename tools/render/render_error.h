// SPDX-License-Identifier: GPL-3.0-or-later
// A render that cannot be done, with a message for the user.
#pragma once

#include <stdexcept>

namespace ondrava::render {

class RenderError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

} // namespace ondrava::render
