// SPDX-License-Identifier: GPL-3.0-or-later
// Dispatches user-interface events for a wait that must keep the window alive.
#pragma once

#include <chrono>

namespace ondrava {

class EventPump {
  public:
    virtual ~EventPump() = default;
    // Dispatches every pending event and returns when none is left; never
    // waits for a new one.
    virtual void ProcessMessages() = 0;
    // Sleeps until an event comes, dispatching it, or at most `atMost`. May
    // return early, at once by default: a waiter looks at its clock anyway.
    virtual void WaitForMessages(std::chrono::milliseconds atMost) { static_cast<void>(atMost); }
};

} // namespace ondrava
