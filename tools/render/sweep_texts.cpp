// SPDX-License-Identifier: GPL-3.0-or-later
#include "render/sweep_texts.h"

#include <sys/stat.h>

#include "platform/error_text.h"
#include "platform/exceptions.h"
#include "platform/str_to_int.h"
#include "render/render_error.h"
#include "settings/my_tools2.h"
#include "settings/settings_keys.h"

namespace ondrava::render {

namespace {

// Follows symbolic links, so a link to a regular file counts; a directory, or a path that stat
// fails on, does not.
bool IsFile(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

} // namespace

int32_t ConvertText(const ParameterText& parameter) {
    try {
        return StrToInt(parameter.text);
    } catch (const EConvertError& error) {
        // Only a failed conversion is turned into RenderError here; other exceptions pass through
        // unchanged.
        throw RenderError(parameter.source + ": " + ErrorBoxText(error.Message()));
    }
}

void LoadSettingsFile(const std::string& path, SweepTexts& texts) {
    if (!IsFile(path)) throw RenderError("no settings file at " + path);
    // Text and source are replaced together, so a later ConvertText error names the key and file
    // the bad value came from.
    const auto load = [&path](const char* key, ParameterText& parameter) {
        ReadIniString(path, kSettingsSection, key, parameter.text);
        parameter.source = std::string(key) + " in " + path;
    };
    load(kKeyTimeChange, texts.timeChange);
    load(kKeyValueChange, texts.valueChange);
    load(kKeyDuration, texts.duration);
}

// Fields are stored one by one, so a throw can leave `parameters` partly changed: a Duration of -2
// is refused with all three already written.
void ConvertTexts(const SweepTexts& texts, SweepParameters& parameters) {
    // The window's timer would take a negative interval as a huge unsigned
    // one (-1 is 4294967295 ms) and 0 as never ticking: neither renders.
    const int32_t interval = ConvertText(texts.timeChange);
    if (interval < 1) throw RenderError(texts.timeChange.source + ": must be at least 1 ms");
    parameters.intervalMs = static_cast<uint32_t>(interval);
    // Needs no range check, since NextPosition clamps the sum: from 15000, a step of -10 gives
    // 14990 and so 15000 again.
    parameters.step = ConvertText(texts.valueChange);
    // The tone generator's own limit, refused before any tick.
    parameters.durationMs = ConvertText(texts.duration);
    if (parameters.durationMs < -1)
        throw RenderError(texts.duration.source + ": must be -1 or more (Bleeper: MSecs < -1.)");
}

} // namespace ondrava::render
