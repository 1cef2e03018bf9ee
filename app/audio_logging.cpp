// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/audio_logging.h"

#include "audio/audio_log.h"

#include <QLoggingCategory>
#include <QString>

namespace ondrava {
namespace {

// Debug messages are off unless the user's logging rules turn them on.
Q_LOGGING_CATEGORY(lcAudio, "ondrava.audio", QtInfoMsg)

void ToQtLog(std::string_view message) {
    qCDebug(lcAudio).noquote() << QString::fromUtf8(message.data(),
                                                    static_cast<qsizetype>(message.size()));
}

} // namespace

void ConnectAudioLogging() {
    // Rules are read once here: a silent program builds no messages at all.
    audio_log::SetSink(lcAudio().isDebugEnabled() ? &ToQtLog : nullptr);
}

void FinishAudioLogging() {
    audio_log::SetSink(nullptr);
}

} // namespace ondrava
