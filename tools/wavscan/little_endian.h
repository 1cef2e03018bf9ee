// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <bit>
#include <cstdint>

namespace ondrava::wavscan {

// RIFF stores every number lowest byte first. These assemble a value from its
// bytes by their weight, so the result is the same on machines of either byte
// order (and compiles to a plain load where the machine's order matches).
constexpr std::uint16_t le_u16(const unsigned char* p) {
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

constexpr std::uint32_t le_u32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// Three bytes placed at the top of an int32, so the sign carries over.
constexpr std::int32_t le_s24_high(const unsigned char* p) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(p[0]) << 8 |
                                     static_cast<std::uint32_t>(p[1]) << 16 |
                                     static_cast<std::uint32_t>(p[2]) << 24);
}

// IEEE 754 single precision, stored lowest byte first.
constexpr float le_f32(const unsigned char* p) {
    return std::bit_cast<float>(le_u32(p));
}

} // namespace ondrava::wavscan
