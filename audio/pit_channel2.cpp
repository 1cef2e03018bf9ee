// SPDX-License-Identifier: GPL-3.0-or-later
#include "audio/pit_channel2.h"

#include "platform/port_output.h"

namespace ondrava {

namespace {

constexpr uint8_t kGateAndSpeakerData = 0x03; // timer 2 gate and speaker enable

// Modes 2 and 3 (and their aliases 6 and 7) repeat; the others give single pulses.
bool IsPeriodic(uint8_t mode) {
    return (mode & 0x3) == 2 || (mode & 0x3) == 3;
}

uint32_t FromBcd(uint16_t raw) {
    uint32_t value = 0;
    for (int shift = 12; shift >= 0; shift -= 4)
        value = value * 10 + ((raw >> shift) & 0xF) % 10;
    return value;
}

} // namespace

void Pit8254Channel2::Write(uint16_t port, uint8_t value) {
    switch (port) {
    case kPitCommandPort:
        WriteCommand(value);
        break;
    case kPitChannel2Port:
        WriteCount(value);
        break;
    case kSpeakerGatePort:
        gate_ = value;
        break;
    default:
        break;
    }
}

void Pit8254Channel2::WriteCommand(uint8_t value) {
    if ((value >> 6) != 2) return; // another channel, or a read-back command
    const auto access = static_cast<Access>((value >> 4) & 0x3);
    if (access == Access::kLatch) return; // latching affects reads only
    access_ = access;
    mode_ = (value >> 1) & 0x7;
    bcd_ = (value & 0x1) != 0;
    expectHigh_ = false;
    // The chip stops counting until the new count arrives, a few microseconds
    // later; the old tone keeps sounding meanwhile so a pitch change does not click.
}

void Pit8254Channel2::WriteCount(uint8_t value) {
    switch (access_) {
    case Access::kLowOnly:
        LoadCount(value);
        break;
    case Access::kHighOnly:
        LoadCount(static_cast<uint16_t>(value << 8));
        break;
    case Access::kLowThenHigh:
        if (!expectHigh_) {
            low_ = value;
            expectHigh_ = true;
        } else {
            expectHigh_ = false;
            LoadCount(static_cast<uint16_t>(low_ | (value << 8)));
        }
        break;
    case Access::kLatch:
        break;
    }
}

void Pit8254Channel2::LoadCount(uint16_t raw) {
    const uint32_t count = bcd_ ? FromBcd(raw) : raw;
    divisor_ = count != 0 ? count : (bcd_ ? 10000u : 65536u);
}

SpeakerTone Pit8254Channel2::Tone() const {
    SpeakerTone tone;
    if (divisor_ != 0) tone.frequencyHz = static_cast<double>(kPitClockHz) / divisor_;
    tone.sounding =
        divisor_ != 0 && IsPeriodic(mode_) && (gate_ & kGateAndSpeakerData) == kGateAndSpeakerData;
    return tone;
}

} // namespace ondrava
