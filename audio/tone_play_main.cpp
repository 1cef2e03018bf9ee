// SPDX-License-Identifier: GPL-3.0-or-later
// ondrava-tone-play: plays tones through the sound device.
//   ondrava-tone-play sine HZ MS
//   ondrava-tone-play square DIVISOR MS           (through the speaker ports)
//   ondrava-tone-play sweep START STEP INTERVAL_MS DURATION_MS COUNT
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "audio/audio_output.h"
#include "audio/pit_speaker_ports.h"
#include "audio/sound_tone_service.h"
#include "platform/port_output.h"

namespace {

int Usage() {
    std::fprintf(stderr,
                 "usage: ondrava-tone-play sine HZ MS\n"
                 "       ondrava-tone-play square DIVISOR MS\n"
                 "       ondrava-tone-play sweep START STEP INTERVAL_MS DURATION_MS COUNT\n");
    return 2;
}

uint32_t Arg(char** argv, int i) {
    return static_cast<uint32_t>(std::strtoul(argv[i], nullptr, 0));
}

void PlaySquare(ondrava::PortOutput& ports, uint32_t divisor, uint32_t ms) {
    ports.OutPort(ondrava::kPitCommandPort, 0xB6); // channel 2, low then high, mode 3
    ports.OutPort(ondrava::kPitChannel2Port, static_cast<uint8_t>(divisor & 0xFF));
    ports.OutPort(ondrava::kPitChannel2Port, static_cast<uint8_t>((divisor >> 8) & 0xFF));
    ports.OutPort(ondrava::kSpeakerGatePort, 0x03);
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    ports.OutPort(ondrava::kSpeakerGatePort, 0x00);
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) return Usage();
    const std::string what = argv[1];
    ondrava::AudioOutput output;
    ondrava::SoundToneService tones(output);
    ondrava::PitSpeakerPorts ports(output);

    if (what == "sine" && argc == 4) {
        tones.Beep(Arg(argv, 2), Arg(argv, 3));
    } else if (what == "square" && argc == 4) {
        PlaySquare(ports, Arg(argv, 2), Arg(argv, 3));
    } else if (what == "sweep" && argc == 7) {
        const uint32_t start = Arg(argv, 2), step = Arg(argv, 3), count = Arg(argv, 6);
        const uint32_t interval = Arg(argv, 4), duration = Arg(argv, 5);
        for (uint32_t i = 0; i < count; ++i) {
            tones.Beep(start + i * step, duration);
            // Beep returns as its tone ends; the next one must follow at once to
            // join without a gap, so only a pause longer than nothing is slept.
            if (interval > duration)
                std::this_thread::sleep_for(std::chrono::milliseconds(interval - duration));
        }
    } else {
        return Usage();
    }
    // Let the fade-out and the device's buffers play before the stream closes.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    return 0;
}
