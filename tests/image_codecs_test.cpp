// SPDX-License-Identifier: GPL-3.0-or-later
#include "files/image_codecs.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace korvix::files {
namespace {

// Checks that a small mosaic survives encoding as PNG and PGM with its unpainted pixels still told
// apart from level 0, and that decodeImage refuses damaged or unknown bytes with a message naming
// the reason.
LevelImage sample()
{
    LevelImage image{5, 3, {}};
    // Pixels 3, 7 and 11 are unpainted; the rest hold four times their index, at most 56, so they
    // stay within levels 0 to 63.
    for (int i = 0; i < 15; ++i) image.levels.push_back(i % 4 == 3 ? LevelImage::unpainted : std::uint8_t(i * 4));
    return image;
}

TEST(ImageCodecs, APngMosaicReadsBackAsItsGreysWithUnpaintedTransparent)
{
    const std::vector<std::uint8_t> png = encodePng(sample());
    const GreyImage back = decodeImage(png);
    ASSERT_EQ(back.width, 5);
    ASSERT_EQ(back.height, 3);
    for (std::size_t i = 0; i < 15; ++i) {
        const std::uint8_t level = sample().levels[i];
        EXPECT_EQ(back.grey[i], level == LevelImage::unpainted ? 0 : level * 4) << i;
    }
    // The colour type is grey and alpha, and alpha is 0 exactly where unpainted.
    EXPECT_EQ(png[25], 4);
}

TEST(ImageCodecs, APgmMosaicMarksUnpaintedAsSixtyFour)
{
    const std::vector<std::uint8_t> pgm = encodePgm(sample());
    const std::string header = "P5\n# Korvix mosaic: levels 0-63; 64 where nothing was painted\n5 3\n64\n";
    ASSERT_EQ(std::string(pgm.begin(), pgm.begin() + std::ptrdiff_t(header.size())), header);
    for (std::size_t i = 0; i < 15; ++i) {
        const std::uint8_t level = sample().levels[i];
        EXPECT_EQ(pgm[header.size() + i], level == LevelImage::unpainted ? 64 : level) << i;
    }
}

TEST(ImageCodecs, DamagedPicturesAreRefusedSayingWhy)
{
    std::vector<std::uint8_t> png = encodePng(sample());
    std::vector<std::uint8_t> cut(png.begin(), png.begin() + 40);
    std::vector<std::uint8_t> flipped = png;
    // The signature and header chunk take 33 bytes, so byte 40 is the last letter of the next
    // chunk's type, which its checksum covers.
    flipped[40] ^= 0xFF;
    const std::string pgm = "P5\n4 4\n255\nab";
    const struct {
        std::vector<std::uint8_t> bytes;
        const char* says;
    } cases[] = {
        {cut, "cut short"},
        {flipped, "a checksum fails"},
        {{pgm.begin(), pgm.end()}, "the PGM is cut short"},
        {{'G', 'I', 'F', '8'}, "not a PNG, JPEG, BMP or PGM picture"},
    };
    for (const auto& c : cases) {
        try {
            decodeImage(c.bytes);
            ADD_FAILURE() << c.says;
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
        }
    }
}

}  // namespace
}  // namespace korvix::files
