// SPDX-License-Identifier: GPL-3.0-or-later
// The one table of the formats Korvix writes: which suffix asks for which,
// what each save takes, and the words the window and korvix-probe show.
#include "app/output_formats.h"
#include "files/image_codecs.h"

#include <gtest/gtest.h>

namespace korvix {
namespace {

using Id = OutputFormat::Id;

// Each row pairs a name and a kind of save with the format expected, where no value stands for a
// null pointer from outputFormatFor. The answer depends on both: scan.jpg gives nothing for a
// marked mosaic but Jpeg for a plain one, and scan.csv gives nothing for a picture but Recording
// for a recording.
TEST(OutputFormats, TheFormatFollowsTheSuffix)
{
    const struct {
        const char* name;
        Saved saved;
        std::optional<Id> format;
    } cases[] = {
        {"scan.png", Saved::MarkedMosaic, Id::Png},
        {"SCAN.PGM", Saved::MarkedMosaic, Id::Pgm},
        {"scan.jpg", Saved::MarkedMosaic, std::nullopt},
        {"scan", Saved::MarkedMosaic, std::nullopt},
        {"scan.jpg", Saved::Mosaic, Id::Jpeg},
        {"scan.JPEG", Saved::Picture, Id::Jpeg},
        {"scan.bmp", Saved::Picture, Id::Bmp},
        {"scan.csv", Saved::Picture, std::nullopt},
        {"scan.csv", Saved::Recording, Id::Recording},
        {"scan.png", Saved::Recording, std::nullopt},
        {"scan.tar.png", Saved::Mosaic, Id::Png},
        {"scan.", Saved::Mosaic, std::nullopt},
        {".png", Saved::Mosaic, std::nullopt},  // a name that is its only dot has no suffix
    };
    for (const auto& c : cases) {
        const OutputFormat* format = outputFormatFor(c.name, c.saved);
        // Stops the test on a mismatch, because the lines below read *c.format whenever a format
        // came back, and that must not happen when none was expected.
        ASSERT_EQ(format != nullptr, c.format.has_value()) << c.name;
        if (format != nullptr) {
            EXPECT_EQ(format->id, *c.format) << c.name;
        }
    }
    // The window gives the suffix as its file dialogs find it.
    EXPECT_EQ(outputFormatOfSuffix("Jpg", Saved::Picture)->id, Id::Jpeg);
    EXPECT_EQ(outputFormatOfSuffix("", Saved::Picture), nullptr);
}

TEST(OutputFormats, EachSaveSaysItsFormatsAsTheWindowAndTheProbeDo)
{
    // The whole string is compared, so the order of the formats, the double semicolons between
    // filters and the spaces between patterns all count.
    EXPECT_EQ(dialogFilters(Saved::Picture),
              "PNG images (*.png);;PGM images (*.pgm);;JPEG images (*.jpg *.jpeg);;BMP images (*.bmp)");
    EXPECT_EQ(dialogFilters(Saved::Mosaic), dialogFilters(Saved::Picture));
    EXPECT_EQ(dialogFilters(Saved::MarkedMosaic), "PNG images (*.png);;PGM images (*.pgm)");
    EXPECT_EQ(dialogFilters(Saved::Recording), "Recordings (*.csv)");
    EXPECT_EQ(defaultSuffix(Saved::Mosaic), "png");
    EXPECT_EQ(defaultSuffix(Saved::Recording), "csv");
    EXPECT_EQ(formatNames(Saved::Picture), "PNG, PGM, JPEG or BMP");
    // One suffix is named for each format: JPEG shows only .jpg here, though the dialog filter
    // above also takes *.jpeg.
    EXPECT_EQ(suffixNames(Saved::Picture), ".png, .pgm, .jpg or .bmp");
    EXPECT_EQ(formatNames(Saved::MarkedMosaic), "PNG or PGM");
    EXPECT_EQ(suffixNames(Saved::MarkedMosaic), ".png or .pgm");
}

TEST(OutputFormats, AMarkedMosaicIsWrittenByTheCodecsAndRestitchedToTheSameFormat)
{
    // Two pixels in one row, one painted at level 5 and one unpainted, so both kinds pass through
    // each encoder.
    files::LevelImage mosaic{2, 1, {5, files::LevelImage::unpainted}};
    // Dereferenced without a check: the first test's rows hold that PNG and PGM are found for a
    // marked mosaic.
    const OutputFormat& png = *outputFormatFor("m.png", Saved::MarkedMosaic);
    const OutputFormat& pgm = *outputFormatFor("m.pgm", Saved::MarkedMosaic);
    EXPECT_EQ(writeMosaic(png, mosaic), files::encodePng(mosaic));
    EXPECT_EQ(writeMosaic(pgm, mosaic), files::encodePgm(mosaic));
    EXPECT_EQ(restitchOutputFor(png), RestitchOutput::Png);
    EXPECT_EQ(restitchOutputFor(pgm), RestitchOutput::Pgm);
    // Runs over the whole table, so a format added with a level writer but not marked as keeping
    // unpainted pixels, or the other way round, fails here.
    for (const OutputFormat& format : outputFormats()) {
        EXPECT_EQ(format.writeLevels != nullptr, format.marksUnpainted) << format.name;
    }
}

}  // namespace
}  // namespace korvix
