// SPDX-License-Identifier: GPL-3.0-or-later
// The real host services the program runs on: the sound output for the tone
// service and the speaker ports, the version query, the tick counter and the
// event pump.
#pragma once

#include "tone/bleeper.h"

#include <memory>

namespace ondrava {

class HostServices {
  public:
    static HostServices& Instance();
    // No services once shut down.
    Bleeper::Platform BleeperPlatform();
    // Opens the sound stream in the background while the window comes up, so
    // that the first press does not wait for a server that is slow to set
    // one up (PipeWire takes 50 ms); unused, it is released after silence.
    void PrepareSound();
    // Takes the services back from the tone generator and stops the sound
    // output; called once no caller of the tone generator is left.
    void Shutdown();

  private:
    HostServices();
    ~HostServices();
    struct Parts;
    std::unique_ptr<Parts> parts_;
};

} // namespace ondrava
