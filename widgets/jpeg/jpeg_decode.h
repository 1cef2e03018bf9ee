// SPDX-License-Identifier: GPL-3.0-or-later
// Decodes JPEG data in memory with libjpeg into 8-bit RGB pixels.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace ondrava {

struct RgbPicture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels; // rows top to bottom, 3 bytes (R, G, B) each

    const std::uint8_t* At(int x, int y) const {
        return pixels.data() + (static_cast<std::size_t>(y) * width + x) * 3;
    }
};

// Throws EJPEG with libjpeg's message when the data is not a JPEG it can read.
RgbPicture DecodeJpeg(std::span<const std::uint8_t> data);

} // namespace ondrava
