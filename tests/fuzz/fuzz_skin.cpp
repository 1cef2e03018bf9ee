// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzzes the skin file reader: any bytes either read as a skin whose numbers
// lie in their ranges or are rejected with ESkinFormat; nothing else may
// happen (no crash, no other exception, no hang).
#include "widgets/skin/skin_format.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace ondrava::skin;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        const Skin skin = ParseSkin(text);
        for (const SkinKey& key : SkinKeys())
            if (const auto* range = std::get_if<IntRange>(&key.target)) {
                const int value = skin.*(range->field);
                if (value < range->min || value > range->max) std::abort();
            }
        if (skin.captionFont.family.empty() || skin.controlFont.family.empty()) std::abort();
    } catch (const ESkinFormat&) {
        // rejected: the window keeps the system frame
    }
    (void)HasSkinExtension(text);
    return 0;
}
