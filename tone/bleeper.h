// SPDX-License-Identifier: GPL-3.0-or-later
// Tone output: the single entry through which the program sounds and
// silences tones, and the speaker-port back-end used on the 9x family.
#pragma once

#include <cstdint>

namespace ondrava {
class ToneService;
class VersionQuery;
class TickCounter;
class PortOutput;
class EventPump;
} // namespace ondrava

namespace ondrava::Bleeper {

using Frequency = uint16_t; // hertz
using Duration = int32_t;   // milliseconds; -1 leaves the tone sounding

// What the module needs of the host system. The program's start-up installs
// the real services; tests install fakes.
struct Platform {
    ToneService* toneService = nullptr; // the NT family's Beep
    VersionQuery* versionQuery = nullptr;
    TickCounter* tickCounter = nullptr;
    PortOutput* ports = nullptr; // ports 0x42, 0x43, 0x61
    EventPump* eventPump = nullptr;
};
void InstallPlatform(const Platform& platform);

// The module's start-up step: records the Windows family once.
void Initialize();

// Validates and sounds a tone; raises ERangeError for a request out of range.
void Bleep(Frequency Freq, Duration MSecs);
// Silences whatever tone is sounding; never raises.
void NoSound();

void DetectPlatform();
bool IsNT();

// Speaker-port back-end (9x family).
void SpeakerOn(uint16_t Divisor);
void SpeakerOff();
void SpeakerBeep(Frequency Freq, Duration MSecs);
void WaitMs(int32_t MSecs);

// Puts IsNT back to its state before start-up; for tests only.
void ResetForTesting();

} // namespace ondrava::Bleeper
