// SPDX-License-Identifier: GPL-3.0-or-later
#include "acquisition/acquisition_session.h"
#include "portio/memory_port.h"
#include "support/pixel_canvas.h"

#include <gtest/gtest.h>

#include <vector>

namespace korvix {
namespace {

using testing::PixelCanvas;

struct FrameCaptureTest : ::testing::Test {
    // The sensor's answers to the frame's register reads, in the order the
    // frame makes them.
    void answer(const std::vector<std::uint8_t>& registerBytes)
    {
        port.scriptStatus({});
        for (std::uint8_t b : registerBytes) port.scriptRegisterByte(b);
    }

    static std::vector<std::uint8_t> validPixels()
    {
        std::vector<std::uint8_t> bytes;
        for (int k = 0; k < 324; ++k) bytes.push_back(static_cast<std::uint8_t>(0x40 | (k % 64)));
        return bytes;
    }

    FrameReport drawframe()
    {
        session.frame(0);
        return session.lastFrame();
    }

    MemoryPort port;
    PixelCanvas area;
    AcquisitionSession session{port, area};
};

TEST_F(FrameCaptureTest, PixelsLandInDumpOrderCellsWithTheirGreys)
{
    answer(validPixels());
    const FrameReport report = drawframe();
    EXPECT_EQ(port.scriptLeft(), 0u);
    ASSERT_EQ(area.boxes.size(), 324u);
    for (int k = 0; k < 324; ++k) {
        const float c = float(k / 18);
        const float r = float(17 - k % 18);
        const PixelCanvas::Box expected{c, r, c + 1, r + 1, grey(std::uint32_t(k % 64) * 4)};
        EXPECT_EQ(area.boxes[std::size_t(k)], expected) << "pixel " << k;
        // The report holds the same levels, row by row from the top left.
        EXPECT_EQ(report.level(k / 18, 17 - k % 18), k % 64) << "pixel " << k;
    }
    // First pixel bottom-left, 18th top-left, 19th bottom of column 1, last top-right.
    EXPECT_EQ(area.boxes[0].y1, 17);
    EXPECT_EQ(area.boxes[17].y1, 0);
    EXPECT_EQ(area.boxes[18].x1, 1);
    EXPECT_EQ(area.boxes[18].y1, 17);
    EXPECT_EQ(area.boxes[323].x1, 17);
    EXPECT_EQ(area.boxes[323].y1, 0);
}

TEST_F(FrameCaptureTest, GreyComesFromTheLowSixBitsAndIgnoresBit7)
{
    const struct {
        std::uint8_t byte;
        Rgb24 colour;
    } cases[] = {{0x40, 0x000000}, {0x41, 0x040404}, {0x7F, 0xFCFCFC}, {0xFF, 0xFCFCFC}, {0xC0, 0x000000}};
    for (const auto& c : cases) {
        answer(std::vector<std::uint8_t>(324, c.byte));
        area.boxes.clear();
        drawframe();
        ASSERT_EQ(area.boxes.size(), 324u);
        EXPECT_EQ(area.boxes[0].colour, c.colour) << int(c.byte);
        EXPECT_EQ(area.boxes[323].colour, c.colour) << int(c.byte);
    }
}

TEST_F(FrameCaptureTest, InvalidReadsAreRetriedUpToTenTimesThenTheLastIsUsed)
{
    std::vector<std::uint8_t> bytes = {0x01, 0x02, 0x43};               // pixel 0: valid at the third read
    for (int i = 0; i < 9; ++i) bytes.push_back(0x3F);                  // pixel 1: nine invalid reads …
    bytes.push_back(0x05);                                              // … and a tenth, used as it is
    bytes.push_back(0x47);                                              // pixel 2 starts afresh
    for (int k = 3; k < 324; ++k) bytes.push_back(0x40);
    answer(bytes);

    const FrameReport report = drawframe();
    EXPECT_EQ(port.scriptLeft(), 0u);
    ASSERT_EQ(area.boxes.size(), 324u);
    EXPECT_EQ(area.boxes[0].colour, grey(3 * 4));
    EXPECT_EQ(area.boxes[1].colour, grey(5 * 4));
    EXPECT_EQ(area.boxes[2].colour, grey(7 * 4));
    EXPECT_EQ(report.pixelReads, 324 + 2 + 9);
    EXPECT_EQ(report.invalidReads, 2 + 10);
}

TEST_F(FrameCaptureTest, ASensorThatNeverSetsTheValidBitStillPaintsEveryCell)
{
    answer(std::vector<std::uint8_t>(3240, 0x15));
    const FrameReport report = drawframe();
    EXPECT_EQ(port.scriptLeft(), 0u);
    EXPECT_EQ(report.pixelReads, 3240);
    ASSERT_EQ(area.boxes.size(), 324u);
    EXPECT_EQ(area.boxes[100].colour, grey(0x15 * 4));
}

TEST_F(FrameCaptureTest, AFrameMakesExactlyTheProtocolsPortAccesses)
{
    // All pixels valid at the first read: one write and 324 reads, and in scan
    // mode 36 motion reads besides.
    drawframe();
    EXPECT_EQ(port.accesses(), 13640u);
    session.setscanmode(true);
    const std::size_t before = port.accesses();
    drawframe();
    EXPECT_EQ(port.accesses() - before, 15152u);
}

TEST_F(FrameCaptureTest, InScanModeEachColumnIsPaintedAtTheOffsetUpdatedJustBeforeIt)
{
    session.setscanmode(true);
    ASSERT_EQ(session.tracking().posx(), 246.5);
    ASSERT_EQ(session.tracking().posy(), 202);
    std::vector<std::uint8_t> bytes;
    for (int c = 0; c < 18; ++c) {
        bytes.push_back(c % 2 == 0 ? 0x01 : 0x00);  // dy: up by one count on even columns
        bytes.push_back(0x02);                      // dx: right by two counts
        for (int r = 0; r < 18; ++r) bytes.push_back(0x7F);
    }
    answer(bytes);
    drawframe();
    EXPECT_EQ(port.scriptLeft(), 0u);
    ASSERT_EQ(area.boxes.size(), 324u);

    double posx = 246.5;
    int posy = 202;
    for (int c = 0; c < 18; ++c) {
        posx += 2 * 1.1;
        if (c % 2 == 0) posy -= 1;
        const PixelCanvas::Box& bottom = area.boxes[std::size_t(c * 18)];
        EXPECT_EQ(bottom.x1, static_cast<float>(c + posx)) << "column " << c;
        EXPECT_EQ(bottom.x2, static_cast<float>(c + posx + 1)) << "column " << c;
        EXPECT_EQ(bottom.y1, float(17 + posy)) << "column " << c;
        EXPECT_EQ(bottom.y2, float(18 + posy)) << "column " << c;
    }
}

TEST_F(FrameCaptureTest, InScanModeAFrameWithNoSensorIsNotPaintedAndMovesNothing)
{
    session.setscanmode(true);
    const auto frameOf = [](std::uint8_t count, std::uint8_t pixel) {
        // A pixel byte without the valid bit is read ten times.
        const std::size_t reads = (pixel & 0x40) != 0 ? 18 : 180;
        std::vector<std::uint8_t> bytes;
        for (int c = 0; c < 18; ++c) {
            bytes.insert(bytes.end(), {0x00, count});  // dy 0, dx `count`
            bytes.insert(bytes.end(), reads, pixel);
        }
        return bytes;
    };
    // A loose wire: every read the floating line's 0xFF, the counts -1 each.
    for (const std::uint8_t silent : {std::uint8_t{0xFF}, std::uint8_t{0x00}}) {
        answer(frameOf(silent, silent));
        EXPECT_TRUE(drawframe().leftOut);
        EXPECT_TRUE(area.boxes.empty()) << "nothing painted";
        EXPECT_EQ(session.tracking().posx(), 246.5) << "the offset stays";
        EXPECT_EQ(session.tracking().posy(), 202);
    }
    // The sensor answers again: the mosaic goes on from where it was.
    answer(frameOf(0x01, 0x7F));
    EXPECT_FALSE(drawframe().leftOut);
    ASSERT_EQ(area.boxes.size(), 324u);
    EXPECT_EQ(area.boxes[0].x1, static_cast<float>(246.5 + 1.1));
    EXPECT_EQ(area.boxes[0].y1, 17.0f + 202);

    // In normal view every frame is painted, as it always was.
    session.setscanmode(false);
    area.boxes.clear();
    answer(std::vector<std::uint8_t>(324, 0xFF));
    EXPECT_FALSE(drawframe().leftOut);
    EXPECT_EQ(area.boxes.size(), 324u);
}

TEST_F(FrameCaptureTest, StartingUnitsGiveASmallImageAndTheGridFillsTheArea)
{
    answer(std::vector<std::uint8_t>(324, 0x7F));
    drawframe();
    // At start: one unit a cell, a 19-pixel square at the top-left corner.
    EXPECT_EQ(area.at(0, 0), 0xFCFCFCu);
    EXPECT_EQ(area.at(18, 18), 0xFCFCFCu);
    EXPECT_EQ(area.at(19, 0), PixelCanvas::unpainted);
    EXPECT_EQ(area.at(0, 19), PixelCanvas::unpainted);

    session.setscanmode(true);
    session.setscanmode(false);
    answer(std::vector<std::uint8_t>(324, 0x7F));
    drawframe();
    for (int y = 0; y < 405; ++y)
        for (int x = 0; x < 493; ++x) ASSERT_EQ(area.at(x, y), 0xFCFCFCu) << x << "," << y;
}

TEST_F(FrameCaptureTest, CellsBeyondTheVisibleAreaAreHarmless)
{
    session.setscanmode(true);
    session.placeAt(1000, 1000);
    std::vector<std::uint8_t> bytes;
    for (int c = 0; c < 18; ++c) {
        bytes.insert(bytes.end(), {0x00, 0x00});
        bytes.insert(bytes.end(), 18, 0x40);
    }
    answer(bytes);
    drawframe();
    EXPECT_EQ(area.boxes.size(), 324u);
    EXPECT_EQ(area.boxes.back().x1, 1017.0f);
    EXPECT_EQ(area.at(492, 404), PixelCanvas::background);
}

TEST_F(FrameCaptureTest, ReportTellsASilentLineFromASensor)
{
    const struct {
        std::uint8_t byte;
        bool absent;
    } cases[] = {{0x00, true}, {0xFF, true}, {0x7F, false}, {0x40, false}};
    for (const auto& c : cases) {
        answer(std::vector<std::uint8_t>(3240, c.byte));
        EXPECT_EQ(drawframe().looksAbsent(), c.absent) << int(c.byte);
    }
}

}  // namespace
}  // namespace korvix
