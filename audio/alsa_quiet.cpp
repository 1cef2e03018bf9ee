// SPDX-License-Identifier: GPL-3.0-or-later
#include "audio/alsa_quiet.h"

#include <alsa/asoundlib.h>

#include <mutex>

namespace ondrava {

namespace {

void IgnoreAlsaError(const char* /*file*/, int /*line*/, const char* /*function*/, int /*err*/,
                     const char* /*fmt*/, ...) {}

} // namespace

void SilenceAlsaLibMessages() {
    static std::once_flag once;
    std::call_once(once, [] { snd_lib_error_set_handler(&IgnoreAlsaError); });
}

} // namespace ondrava
