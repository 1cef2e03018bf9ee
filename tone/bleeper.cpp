// SPDX-License-Identifier: GPL-3.0-or-later
#include "tone/bleeper.h"

#include "platform/event_pump.h"
#include "platform/exceptions.h"
#include "platform/port_output.h"
#include "platform/tick_counter.h"
#include "platform/tone_service.h"
#include "platform/version_query.h"

#include <chrono>
#include <string>

namespace ondrava::Bleeper {
namespace {

Platform g_platform;
bool g_isNT = false;

constexpr Frequency kLowestFreqNT = 37;
constexpr Frequency kLowestFreq9x = 20;
constexpr Frequency kHighestFreq = 20000;
constexpr uint8_t kPitChannel2SquareWave = 0xB6; // channel 2, low then high byte, mode 3
constexpr uint8_t kGateOn = 0x03;                // gate open, output to the speaker
constexpr uint8_t kGateOff = 0x00;

} // namespace

void InstallPlatform(const Platform& platform) {
    g_platform = platform;
}

void Initialize() {
    DetectPlatform();
}

void ResetForTesting() {
    g_isNT = false;
}

bool IsNT() {
    return g_isNT;
}

void DetectPlatform() {
    OSVersionInfoA info{};
    info.dwOSVersionInfoSize = sizeof(OSVersionInfoA);
    // The query's own result is not looked at: a record it left untouched
    // holds platform id 0, which counts as "not NT".
    if (g_platform.versionQuery) g_platform.versionQuery->GetVersionExA(info);
    g_isNT = info.dwPlatformId == VER_PLATFORM_WIN32_NT;
}

void Bleep(Frequency Freq, Duration MSecs) {
    if (MSecs < -1) throw ERangeError("Bleeper: MSecs < -1");
    const Frequency lowest = g_isNT ? kLowestFreqNT : kLowestFreq9x;
    if (Freq < lowest) throw ERangeError("Bleeper: Freq < " + std::to_string(lowest));
    if (Freq > kHighestFreq) throw ERangeError("Bleeper: Freq > 20000");

    if (g_isNT) {
        // The duration goes on bit for bit: -1 arrives as 4294967295.
        if (g_platform.toneService)
            g_platform.toneService->Beep(Freq, static_cast<uint32_t>(MSecs));
    } else {
        SpeakerBeep(Freq, MSecs);
    }
}

void NoSound() {
    if (g_isNT) {
        // Straight to the service: Bleep's lower bound would refuse 1 Hz.
        if (g_platform.toneService) g_platform.toneService->Beep(1, 0);
    } else {
        SpeakerOff();
    }
}

void SpeakerOn(uint16_t Divisor) {
    PortOutput* ports = g_platform.ports;
    if (!ports) return;
    // The gate is opened before the timer gets its mode and count.
    ports->OutPort(kSpeakerGatePort, kGateOn);
    ports->OutPort(kPitCommandPort, kPitChannel2SquareWave);
    ports->OutPort(kPitChannel2Port, static_cast<uint8_t>(Divisor & 0xFF));
    ports->OutPort(kPitChannel2Port, static_cast<uint8_t>(Divisor >> 8));
}

void SpeakerOff() {
    if (g_platform.ports) g_platform.ports->OutPort(kSpeakerGatePort, kGateOff);
}

void SpeakerBeep(Frequency Freq, Duration MSecs) {
    // Bleep's lower bound keeps 0 out; a direct call with it is refused
    // rather than divided by, and the speaker is left as it was.
    if (Freq == 0) return;
    const uint32_t quotient = kPitClockHz / Freq;
    SpeakerOn(static_cast<uint16_t>(quotient));
    if (MSecs < 0) return; // left sounding until the next NoSound or tone end
    WaitMs(MSecs);
    SpeakerOff();
}

void WaitMs(int32_t MSecs) {
    TickCounter* clock = g_platform.tickCounter;
    if (!clock) return;
    const uint32_t start = clock->GetTickCount();
    // Long tones keep the user interface alive; short ones just wait.
    EventPump* pump = MSecs > 1000 ? g_platform.eventPump : nullptr;
    for (;;) {
        if (pump) pump->ProcessMessages();
        const uint32_t now = clock->GetTickCount();
        const uint32_t elapsed = now - start; // modulo 2^32 survives a wrap
        if (!(MSecs > static_cast<int32_t>(elapsed))) return;
        // Nothing to do before the deadline but the events that come.
        if (pump)
            pump->WaitForMessages(
                std::chrono::milliseconds(static_cast<uint32_t>(MSecs) - elapsed));
        else
            clock->SleepUntil(start + static_cast<uint32_t>(MSecs));
    }
}

} // namespace ondrava::Bleeper
