// SPDX-License-Identifier: GPL-3.0-or-later
// Channel 2 of the 8254 timer and the speaker gate, as far as the speaker hears
// them: which byte sequences on ports 0x42, 0x43 and 0x61 make it sound, and at
// what frequency.
#pragma once

#include <cstdint>

namespace ondrava {

struct SpeakerTone {
    bool sounding = false;
    double frequencyHz = 0.0; // of the loaded count; 0 before any count is loaded

    bool operator==(const SpeakerTone&) const = default;
};

class Pit8254Channel2 {
  public:
    // Bytes written to any port; other ports are ignored.
    void Write(uint16_t port, uint8_t value);
    SpeakerTone Tone() const;

  private:
    enum class Access : uint8_t { kLatch = 0, kLowOnly = 1, kHighOnly = 2, kLowThenHigh = 3 };

    void WriteCommand(uint8_t value);
    void WriteCount(uint8_t value);
    void LoadCount(uint16_t raw);

    // The BIOS leaves channel 2 in mode 3 with low-then-high access.
    Access access_ = Access::kLowThenHigh;
    uint8_t mode_ = 3;
    bool bcd_ = false;
    bool expectHigh_ = false; // the low/high flip-flop
    uint8_t low_ = 0;
    uint32_t divisor_ = 0; // 0 until a count is loaded; a count of 0 means 65536
    uint8_t gate_ = 0;
};

} // namespace ondrava
