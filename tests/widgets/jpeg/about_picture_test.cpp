// SPDX-License-Identifier: GPL-3.0-or-later
// The About picture: decoded by libjpeg from the bytes built into the program.
#include "platform/exceptions.h"
#include "widgets/jpeg/jpeg_decode.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

namespace ondrava::testing {
namespace {

// Checks the decoder against the program's own JPEG, given whole, replaced by data it must refuse,
// and cut short. The tests share one loader, which reads the file from the source tree in binary
// and returns an empty vector when it cannot be opened. The whole picture is compared by size and
// by a few sample pixels, so a change of the resource means new numbers here.
std::vector<std::uint8_t> AboutJpeg() {
    std::ifstream in(std::string(ONDRAVA_SOURCE_DIR) + "/app/resources/about.jpg",
                     std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct KnownPixel {
    int x, y;
    int r, g, b;
    int tolerance;
};

TEST(AboutPicture, DecodesToItsSizeAndKnownPixels) {
    const RgbPicture picture = DecodeJpeg(AboutJpeg());
    ASSERT_EQ(picture.width, 96);
    ASSERT_EQ(picture.height, 116);
    // 96 * 116 * 3 is 33408 bytes. These checks are fatal because the pixel reads below rely on
    // the size.
    ASSERT_EQ(picture.pixels.size(), 96u * 116u * 3u);
    const KnownPixel known[] = {
        {12, 12, 0, 0, 0, 0},
        {48, 84, 23, 58, 16, 0},
        {48, 108, 155, 226, 44, 0},
        {80, 15, 241, 236, 196, 10},
    };
    for (const KnownPixel& k : known) {
        const std::uint8_t* p = picture.At(k.x, k.y);
        // The bytes are promoted to int before subtracting, so a negative difference reaches abs
        // intact. With tolerance 10, a red of 241 passes from 231 to 251.
        EXPECT_LE(std::abs(p[0] - k.r), k.tolerance) << "red at " << k.x << "," << k.y;
        EXPECT_LE(std::abs(p[1] - k.g), k.tolerance) << "green at " << k.x << "," << k.y;
        EXPECT_LE(std::abs(p[2] - k.b), k.tolerance) << "blue at " << k.x << "," << k.y;
    }
}

TEST(AboutPicture, DataThatIsNoJpegRaisesEJPEG) {
    const std::vector<std::uint8_t> jpeg = AboutJpeg();
    const std::vector<std::vector<std::uint8_t>> bad = {
        {},
        {'B', 'M', 0, 0},
        std::vector<std::uint8_t>(jpeg.begin(), jpeg.begin() + 20), // cut inside the header
    };
    for (const auto& data : bad) {
        EXPECT_THROW(DecodeJpeg(data), EJPEG) << data.size() << " bytes";
    }
}

TEST(AboutPicture, ATruncatedImageStillDecodesToItsSize) {
    // libjpeg only warns about missing scan data and fills the rest in.
    std::vector<std::uint8_t> jpeg = AboutJpeg();
    jpeg.resize(jpeg.size() * 2 / 3);
    const RgbPicture picture = DecodeJpeg(jpeg);
    EXPECT_EQ(picture.width, 96);
    EXPECT_EQ(picture.height, 116);
}

} // namespace
} // namespace ondrava::testing
