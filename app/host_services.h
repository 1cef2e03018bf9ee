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
