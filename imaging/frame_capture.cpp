// SPDX-License-Identifier: GPL-3.0-or-later
#include "imaging/frame_capture.h"

#include "sensor/register_map.h"

namespace korvix {

namespace {

constexpr std::int16_t validBit = 0x40;
constexpr std::int16_t levelBits = 0x3F;

}  // namespace

// Stops at the first byte with its valid bit set, or after ten reads. The last byte is returned
// even if still invalid, and its low six bits then become the level, so callers cannot tell from
// the value's level alone. A line stuck at 0x00 costs 18 x 18 x 10 = 3240 reads, which the 16-bit
// counters hold.
std::int16_t FrameCapture::readPixel(FrameReport& report)
{
    std::int16_t p = 0;
    int tries = triesPerPixel;
    do {
        p = link_.readreg(registers::pixels);
        --tries;
        ++report.pixelReads;
        if ((p & validBit) == 0) ++report.invalidReads;
        // Retries count too: one differing byte anywhere in the frame clears the flag until the
        // next report.
        report.allZero = report.allZero && p == 0x00;
        report.allOnes = report.allOnes && p == 0xFF;
    } while ((p & validBit) == 0 && tries != 0);
    return p;
}

void FrameCapture::paint(int column, int row, std::uint8_t level, double posx, std::int16_t posy)
{
    // Level 63 becomes grey 252; mosaicOf relies on this scale to get levels back.
    const auto g = static_cast<std::uint32_t>(level * 4);
    const double x = column + posx;
    const auto y = static_cast<std::int16_t>(row + posy);
    area_.fillBox(static_cast<float>(x), static_cast<float>(y), static_cast<float>(x + 1), static_cast<float>(y + 1),
                  grey(g));
}

FrameReport FrameCapture::drawframe()
{
    FrameReport report;
    const bool scanning = tracking_.scanning();
    // A sensor board is sent the whole frame here; its answer then serves
    // the reads below, in the same order.
    link_.beginFrame(FramePlan{scanning, side, triesPerPixel, static_cast<std::uint8_t>(validBit)});
    // Restarts the sensor's pixel dump; cell positions count from here.
    link_.writereg(registers::pixels, 0x00);

    // Kept before the first updatepos, whose rounding and clamping cannot be undone by subtracting
    // the counts.
    const double startX = tracking_.posx();
    const std::int16_t startY = tracking_.posy();
    std::array<double, side> columnX{};
    std::array<std::int16_t, side> columnY{};

    // The dump runs column by column from the left, each column from the
    // bottom row up.
    for (std::int16_t c = 0; c < side; ++c) {
        if (scanning) {
            tracking_.updatepos();
            columnX[std::size_t(c)] = tracking_.posx();
            columnY[std::size_t(c)] = tracking_.posy();
            report.dy[std::size_t(c)] = static_cast<std::int8_t>(tracking_.lastDy());
            report.dx[std::size_t(c)] = static_cast<std::int8_t>(tracking_.lastDx());
        }
        for (std::int16_t r = side - 1; r >= 0; --r) {
            const std::int16_t p = readPixel(report);
            const auto level = static_cast<std::uint8_t>(p & levelBits);
            // The first pixel read has r = 17, c = 0 and lands at index 306, the bottom-left cell.
            report.levels[std::size_t(r * side + c)] = level;
            report.bytes[std::size_t(r * side + c)] = static_cast<std::uint8_t>(p);
            if (!scanning) paint(c, r, level, tracking_.posx(), tracking_.posy());
        }
    }
    if (!scanning) return report;

    if (report.looksAbsent()) {
        tracking_.placeAt(startX, startY);
        report.leftOut = true;
        return report;
    }
    // Goes column by column in reading order, so where motion makes columns overlap, the later one
    // stays on top.
    for (int c = 0; c < side; ++c) {
        for (int r = side - 1; r >= 0; --r) {
            paint(c, r, report.levels[std::size_t(r * side + c)], columnX[std::size_t(c)], columnY[std::size_t(c)]);
        }
    }
    return report;
}

}  // namespace korvix
