// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/host_services.h"

#include "audio/audio_output.h"
#include "audio/pit_speaker_ports.h"
#include "audio/sound_tone_service.h"
#include "platform/linux_version_query.h"
#include "platform/monotonic_tick_counter.h"
#include "widgets/qt_event_pump.h"

namespace ondrava {

// One sound output serves both families: the tone service's sine and the
// speaker model's square wave.
struct HostServices::Parts {
    AudioOutput sound;
    SoundToneService toneService{sound};
    PitSpeakerPorts speakerPorts{sound};
    LinuxVersionQuery versionQuery;
    MonotonicTickCounter tickCounter;
    QtEventPump eventPump;
};

HostServices& HostServices::Instance() {
    static HostServices services;
    return services;
}

HostServices::HostServices() : parts_(std::make_unique<Parts>()) {}

void HostServices::PrepareSound() {
    if (parts_) parts_->sound.Prepare();
}
HostServices::~HostServices() = default;

Bleeper::Platform HostServices::BleeperPlatform() {
    if (!parts_) return {};
    return {&parts_->toneService, &parts_->versionQuery, &parts_->tickCounter,
            &parts_->speakerPorts, &parts_->eventPump};
}

void HostServices::Shutdown() {
    // The tone generator must not keep pointing at the services it loses:
    // a late call finds none and does nothing.
    Bleeper::InstallPlatform({});
    parts_.reset();
}

} // namespace ondrava
