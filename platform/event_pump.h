// SPDX-License-Identifier: GPL-3.0-or-later
// Dispatches every pending user-interface event and returns when none is
// left; never waits for a new one.
#pragma once

namespace ondrava {

class EventPump {
  public:
    virtual ~EventPump() = default;
    virtual void ProcessMessages() = 0;
};

} // namespace ondrava
