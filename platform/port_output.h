// SPDX-License-Identifier: GPL-3.0-or-later
// Byte output to an I/O port (the PC speaker's timer and gate ports).
#pragma once

#include <cstdint>

namespace ondrava {

constexpr uint16_t kPitChannel2Port = 0x42;
constexpr uint16_t kPitCommandPort = 0x43;
constexpr uint16_t kSpeakerGatePort = 0x61;
constexpr uint32_t kPitClockHz = 1193181;

class PortOutput {
  public:
    virtual ~PortOutput() = default;
    // Takes effect at once and in program order.
    virtual void OutPort(uint16_t port, uint8_t value) = 0;
};

} // namespace ondrava
