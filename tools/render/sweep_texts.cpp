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

bool IsFile(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

} // namespace

int32_t ConvertText(const ParameterText& parameter) {
    try {
        return StrToInt(parameter.text);
    } catch (const EConvertError& error) {
        throw RenderError(parameter.source + ": " + ErrorBoxText(error.Message()));
    }
}

void LoadSettingsFile(const std::string& path, SweepTexts& texts) {
    if (!IsFile(path)) throw RenderError("no settings file at " + path);
    const auto load = [&path](const char* key, ParameterText& parameter) {
        ReadIniString(path, kSettingsSection, key, parameter.text);
        parameter.source = std::string(key) + " in " + path;
    };
    load(kKeyTimeChange, texts.timeChange);
    load(kKeyValueChange, texts.valueChange);
    load(kKeyDuration, texts.duration);
}

void ConvertTexts(const SweepTexts& texts, SweepParameters& parameters) {
    // The timer takes the interval as an unsigned number: -1 is 4294967295.
    parameters.intervalMs = static_cast<uint32_t>(ConvertText(texts.timeChange));
    parameters.step = ConvertText(texts.valueChange);
    parameters.durationMs = ConvertText(texts.duration);
}

} // namespace ondrava::render
