// SPDX-License-Identifier: GPL-3.0-or-later
// A page file reads (loadPage, which both korvix-probe and the window use)
// as the levels its picture holds: the greys Qt's own reader finds in it,
// turned to grey by qGray.
#include "app/sim_page.h"
#include "ui/local_path.h"

#include <QBuffer>
#include <QColor>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace korvix::ui {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The highest byte goes out first, the order a PNG wants for its lengths, sizes and checksums:
// 65549 becomes 00 01 00 0D.
void put32(Bytes& out, std::uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(std::uint8_t(value >> shift));
}

// The length counts the data alone, while the checksum covers the type and the data. `type` must
// hold four characters; its closing zero is not written.
void chunk(Bytes& out, const char* type, const Bytes& data)
{
    put32(out, std::uint32_t(data.size()));
    // Taken after the length is written, so that the checksum below begins at the type.
    const std::size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    put32(out, std::uint32_t(crc32(0, out.data() + start, uInt(out.size() - start))));
}

// A PNG of any bit depth and colour type, interlaced (Adam7) or not, which
// Qt's writer does not make. `samples` holds each pixel's channels in turn.
struct PngPicture {
    int width, height, depth, colourType;
    bool interlaced;
    // Row by row, width * height * channelsOf(colourType) values, each below 1 << depth: pngBytes
    // packs them without masking, so a larger one would spill into its neighbours.
    std::vector<std::uint16_t> samples;
    // Three bytes an entry, red, green and blue. Left empty, no PLTE chunk is written.
    Bytes palette = {};
};

// Grey (0) and palette (3) pictures both take the default: one sample a pixel, a level or an
// index.
int channelsOf(int colourType)
{
    switch (colourType) {
    case 2: return 3;
    case 4: return 2;
    case 6: return 4;
    default: return 1;
    }
}

// Builds the scanlines of each pass one after the other, deflates them together into a single
// IDAT, then wraps that in the signature and the other chunks.
Bytes pngBytes(const PngPicture& p)
{
    const int channels = channelsOf(p.colourType);
    // Adam7's passes: first column and row, and steps; one pass when not
    // interlaced.
    struct Pass {
        int x0, y0, dx, dy;
    };
    // Each pixel belongs to exactly one pass. In a picture 13 wide, the second pass starts at
    // column 4 and steps by 8, so it takes columns 4 and 12.
    const std::vector<Pass> passes = p.interlaced ? std::vector<Pass>{{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                                                       {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}}
                                                  : std::vector<Pass>{{0, 0, 1, 1}};
    Bytes rows;
    for (const Pass& pass : passes) {
        // A picture four wide or less has no column for the second pass. Filter bytes written for
        // it would put the reader out of step with the passes that follow.
        if (pass.x0 >= p.width || pass.y0 >= p.height) continue;  // an empty pass has no rows
        for (int y = pass.y0; y < p.height; y += pass.dy) {
            rows.push_back(0);  // no filter
            // Started afresh for each row, as every row begins on a byte of its own.
            int bits = 0;
            unsigned pending = 0;
            for (int x = pass.x0; x < p.width; x += pass.dx) {
                for (int c = 0; c < channels; ++c) {
                    const unsigned s = p.samples[(std::size_t(y) * std::size_t(p.width) + std::size_t(x)) * std::size_t(channels) + std::size_t(c)];
                    // Two bytes a sample, high byte first, so nothing is ever left pending at this
                    // depth.
                    if (p.depth == 16) {
                        rows.push_back(std::uint8_t(s >> 8));
                        rows.push_back(std::uint8_t(s));
                        continue;
                    }
                    // Earlier samples end up in the higher bits: at depth 4, 0xA then 0x3 give
                    // 0xA3. Depths 1, 2, 4 and 8 all divide 8, so `bits` meets 8 exactly and no
                    // sample straddles two bytes.
                    pending = pending << p.depth | s;
                    bits += p.depth;
                    if (bits == 8) rows.push_back(std::uint8_t(pending)), pending = 0, bits = 0;
                }
            }
            // Fills the row's last byte with zeros on the right. Of 13 one-bit samples, 8 make a
            // whole byte and the other 5 are shifted left by 3.
            if (bits > 0) rows.push_back(std::uint8_t(pending << (8 - bits)));
        }
    }
    // Room for the worst case. compress() then puts the length really used into `size`, and the
    // resize drops the rest, which would otherwise be counted in the IDAT chunk.
    uLongf size = compressBound(uLong(rows.size()));
    Bytes packed(size);
    compress(packed.data(), &size, rows.data(), uLong(rows.size()));
    packed.resize(size);

    Bytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Bytes header;
    put32(header, std::uint32_t(p.width));
    put32(header, std::uint32_t(p.height));
    // After width and height come depth, colour type, compression method, filter method and
    // interlacing, 13 bytes in all. The refused pages below patch the file at offsets that rely on
    // this layout.
    header.insert(header.end(), {std::uint8_t(p.depth), std::uint8_t(p.colourType), 0, 0, std::uint8_t(p.interlaced)});
    chunk(out, "IHDR", header);
    // The palette has to stand before the image data that uses it.
    if (!p.palette.empty()) chunk(out, "PLTE", p.palette);
    chunk(out, "IDAT", packed);
    chunk(out, "IEND", {});
    return out;
}

// Samples spread over the whole range, different in each channel.
PngPicture png(int depth, int colourType, bool interlaced = false)
{
    PngPicture p{13, 11, depth, colourType, interlaced, {}};
    // A palette picture holds indices, kept to the 16 entries made below even at 8 bits; other
    // kinds reach the top of their depth, such as 255 or 65535.
    const unsigned top = colourType == 3 ? 15u : (1u << depth) - 1;
    const std::size_t count = std::size_t(p.width * p.height * channelsOf(colourType));
    // A fixed scramble of the running index, so every run makes the same picture. At 8 bits the
    // first two samples are 0 and 243.
    for (std::size_t i = 0; i < count; ++i) p.samples.push_back(std::uint16_t((i * 2654435761u >> 7) % (top + 1)));
    if (colourType == 3) {
        // All three stay within a byte: the last entry, k = 15, is 240, 120, 225.
        for (unsigned k = 0; k < 16; ++k) p.palette.insert(p.palette.end(), {std::uint8_t(k * 16), std::uint8_t(255 - k * 9), std::uint8_t(k * k)});
    }
    return p;
}

// The 90 is the quality, which matters for the lossy JPEG. A failed save is reported but does not
// stop the test here.
Bytes qtWritten(const QImage& image, const char* format)
{
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(image.save(&buffer, format, 90)) << format;
    return {data.begin(), data.end()};
}

// Red reaches 234 and green falls to 25 within the 40 by 24 pixels; blue is the one that needs
// wrapping, as x * y goes up to 897.
QImage photo(QImage::Format format)
{
    QImage image(40, 24, format);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) image.setPixelColor(x, y, QColor(x * 6, 255 - y * 10, (x * y) % 256));
    }
    return image;
}

// The levels Qt's reader finds in a file: each channel's high byte (16
// bits or 8), grey by qGray, alpha left out.
std::vector<int> qtLevels(const Bytes& bytes)
{
    QImage image;
    // If Qt cannot read the bytes, the image is null and the list stays empty, so the caller's
    // comparison of sizes fails as well.
    EXPECT_TRUE(image.loadFromData(bytes.data(), int(bytes.size())));
    std::vector<int> levels;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgba64 c = image.pixelColor(x, y).rgba64();
            // Dividing by 4 brings 0-255 down to the 0-63 of a page's levels: white, 255, becomes
            // 63.
            levels.push_back(qGray(c.red() >> 8, c.green() >> 8, c.blue() >> 8) / 4);
        }
    }
    return levels;
}

// Goes row by row like qtLevels, so the same index means the same pixel in both lists.
std::vector<int> levelsOf(const sim::Surface& page)
{
    std::vector<int> levels;
    for (int y = 0; y < page.height(); ++y) {
        for (int x = 0; x < page.width(); ++x) levels.push_back(page.level(x, y));
    }
    return levels;
}

struct PageFileTest : ::testing::Test {
    // The names carry no suffix, so only the contents can tell what kind of picture it is. The
    // file is closed, and so flushed, on return, before the caller reads it.
    std::filesystem::path write(const Bytes& bytes)
    {
        const QString path = dir.filePath(QString("page%1").arg(++files));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size()));
        return localPath(path);
    }

    QTemporaryDir dir;
    int files = 0;
};

// Each picture is read twice, by loadPage from a file and by Qt from the same bytes in memory, and
// the two lists of levels are compared pixel by pixel.
TEST_F(PageFileTest, BothFrontEndsReadEveryKindOfPageAsTheSameLevels)
{
    const QImage colour = photo(QImage::Format_RGB32);
    const struct {
        const char* kind;
        Bytes bytes;
        int tolerance;  // in levels, from Qt's reading: only a JPEG's decoders may differ
    } cases[] = {
        {"1-bit grey PNG", pngBytes(png(1, 0)), 0},
        {"2-bit grey PNG", pngBytes(png(2, 0)), 0},
        {"4-bit grey PNG", pngBytes(png(4, 0)), 0},
        {"8-bit grey PNG", pngBytes(png(8, 0)), 0},
        {"16-bit grey PNG", pngBytes(png(16, 0)), 0},
        {"8-bit grey and alpha PNG", pngBytes(png(8, 4)), 0},
        {"16-bit grey and alpha PNG, interlaced", pngBytes(png(16, 4, true)), 0},
        {"1-bit grey PNG, interlaced", pngBytes(png(1, 0, true)), 0},
        {"4-bit palette PNG", pngBytes(png(4, 3)), 0},
        {"8-bit palette PNG, interlaced", pngBytes(png(8, 3, true)), 0},
        {"8-bit RGB PNG", pngBytes(png(8, 2)), 0},
        {"16-bit RGB PNG", pngBytes(png(16, 2)), 0},
        {"8-bit RGBA PNG, interlaced", pngBytes(png(8, 6, true)), 0},
        {"16-bit RGBA PNG", pngBytes(png(16, 6)), 0},
        {"Qt's PNG", qtWritten(photo(QImage::Format_ARGB32), "PNG"), 0},
        {"Qt's 1-bit PNG", qtWritten(colour.convertToFormat(QImage::Format_Mono), "PNG"), 0},
        {"Qt's palette PNG", qtWritten(colour.convertToFormat(QImage::Format_Indexed8), "PNG"), 0},
        {"Qt's BMP", qtWritten(colour, "BMP"), 0},
        {"Qt's palette BMP", qtWritten(colour.convertToFormat(QImage::Format_Indexed8), "BMP"), 0},
        {"Qt's PGM", qtWritten(colour.convertToFormat(QImage::Format_Grayscale8), "PGM"), 0},
        {"Qt's colour JPEG", qtWritten(colour, "JPEG"), 1},
        {"Qt's grey JPEG", qtWritten(colour.convertToFormat(QImage::Format_Grayscale8), "JPEG"), 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        const std::filesystem::path file = write(c.bytes);
        std::string why;
        const std::optional<sim::Surface> page = loadPage(file, why);
        // Ends the whole test, not just this case, as there is no page to compare.
        ASSERT_TRUE(page) << why;
        const std::vector<int> probe = levelsOf(*page);
        const std::vector<int> qt = qtLevels(c.bytes);
        ASSERT_EQ(probe.size(), qt.size());
        int furthest = 0;
        // Keeps the largest difference alone, so a bad case gives one failure and not one for each
        // pixel.
        for (std::size_t i = 0; i < qt.size(); ++i) furthest = std::max(furthest, std::abs(probe[i] - qt[i]));
        EXPECT_LE(furthest, c.tolerance) << "from the levels Qt's reader finds";
    }
}

TEST_F(PageFileTest, ARefusedPageIsRefusedInTheSameWordsByBoth)
{
    const Bytes goodPng = pngBytes(png(8, 2));
    const Bytes jpeg = qtWritten(photo(QImage::Format_RGB32), "JPEG");
    const Bytes bmp = qtWritten(photo(QImage::Format_RGB32), "BMP");
    // A picture's header asking for more pixels than a page may have, with
    // its checksums right: refused before anything is allocated for it.
    PngPicture huge = png(8, 0);
    Bytes hugePng = pngBytes(huge);
    // Width starts at byte 16, after the signature (8), the chunk's length (4) and its type (4);
    // height follows at 20.
    hugePng[16] = 0x00, hugePng[17] = 0x01;  // width 65536 + 13 ...
    hugePng[20] = 0x00, hugePng[21] = 0x01;  // ... by 65536 + 11
    // 17 bytes from the type on: 4 of type and 13 of header. The checksum itself therefore lies at
    // 12 + 17 = 29.
    const uLong crc = crc32(0, hugePng.data() + 12, 17);
    for (int i = 0; i < 4; ++i) hugePng[29 + std::size_t(i)] = std::uint8_t(crc >> (24 - 8 * i));
    Bytes hugeJpeg = jpeg;
    const std::uint8_t startOfFrame[] = {0xFF, 0xC0};
    const auto sof = std::search(hugeJpeg.begin(), hugeJpeg.end(), std::begin(startOfFrame), std::end(startOfFrame));
    ASSERT_NE(sof, hugeJpeg.end());
    // Past the marker (2), the segment's length (2) and the sample precision (1) lie height and
    // width, two bytes each.
    std::fill(sof + 5, sof + 9, std::uint8_t(0xFF));  // 65535 by 65535
    // Tables a hostile JPEG gets wrong, which stb_image would trust.
    const auto segment = [&](std::uint8_t marker) {
        const std::uint8_t start[] = {0xFF, marker};
        Bytes bytes = jpeg;
        // Finds the first segment with this marker in a fresh copy of the JPEG. The index returned
        // is that of its contents, past two bytes of marker and two of length.
        const auto at = std::search(bytes.begin(), bytes.end(), std::begin(start), std::end(start));
        EXPECT_NE(at, bytes.end()) << int(marker);
        return std::make_pair(bytes, std::size_t(at - bytes.begin()) + 4);
    };
    auto [tooManyCodes, table] = segment(0xC4);
    // The first byte names the table; the next ones count its codes of each length, here those of
    // one and two bits.
    tooManyCodes[table + 1] = tooManyCodes[table + 2] = 200;  // 400 codes for room for 256
    auto [undefinedTable, scan] = segment(0xDA);
    // Past the number of components and the first one's id. Each half of the byte picks a table,
    // so 0x33 asks for number 3 of both kinds.
    undefinedTable[scan + 2] = 0x33;  // the first component's tables: never defined
    Bytes badData = goodPng;  // the image data not deflated, its checksum right
    // The first byte of the image data: signature 8, header chunk 25, then length and type, 4
    // each, make 41. This holds because an RGB picture has no palette chunk in between.
    badData[41] = 0xFF;
    // Reads the length from its two low bytes, enough for this small picture, and adds 4 for the
    // type.
    const uLong dataCrc = crc32(0, badData.data() + 37, uInt(badData[36]) + 4 + (uInt(badData[35]) << 8));
    const std::size_t dataEnd = 41 + std::size_t(badData[35]) * 256 + badData[36];
    for (int i = 0; i < 4; ++i) badData[dataEnd + std::size_t(i)] = std::uint8_t(dataCrc >> (24 - 8 * i));
    // The cut PNG loses its 12-byte IEND chunk, the image data's checksum and the last 4 bytes of
    // that data. The JPEG without its end loses just the two-byte end marker.
    const struct {
        const char* kind;
        Bytes bytes;
        std::string says;
    } cases[] = {
        {"text", {'h', 'e', 'l', 'l', 'o', '\n'}, "not a PNG, JPEG, BMP or PGM picture"},
        {"an empty file", {}, "not a PNG, JPEG, BMP or PGM picture"},
        {"a cut PNG", {goodPng.begin(), goodPng.end() - 20}, "the PNG is cut short"},
        {"a cut JPEG", {jpeg.begin(), jpeg.end() - 200}, "the JPEG is cut short"},
        {"a JPEG without its end", {jpeg.begin(), jpeg.end() - 2}, "the JPEG is cut short"},
        {"a cut BMP", {bmp.begin(), bmp.end() - 30}, "the BMP is cut short"},
        {"a huge PNG", hugePng, "the picture is too large (over 64 million pixels)"},
        {"a huge JPEG", hugeJpeg, "the picture is too large (over 64 million pixels)"},
        {"a JPEG with too many codes in a table", tooManyCodes, "the JPEG is damaged (a Huffman table)"},
        {"a JPEG whose scan uses no table of its own", undefinedTable,
         "the JPEG is damaged (a scan uses a Huffman table it does not define)"},
        {"a PNG whose data does not unpack", badData, "the PNG is damaged or of a kind not read (bad zlib header)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        const std::filesystem::path file = write(c.bytes);
        // New for each case, so that words left from the one before cannot pass for this one's.
        std::string why;
        EXPECT_FALSE(loadPage(file, why)) << "it was read";
        EXPECT_EQ(why, c.says);
    }
}

}  // namespace
}  // namespace korvix::ui
