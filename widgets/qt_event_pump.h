// SPDX-License-Identifier: GPL-3.0-or-later
// The tone generator's event pump, backed by the application object.
#pragma once

#include "platform/event_pump.h"
#include "widgets/application.h"

namespace ondrava {

class QtEventPump final : public EventPump {
  public:
    void ProcessMessages() override { Application::Instance().ProcessMessages(); }
    void WaitForMessages(std::chrono::milliseconds atMost) override {
        Application::Instance().WaitForMessages(atMost);
    }
};

} // namespace ondrava
