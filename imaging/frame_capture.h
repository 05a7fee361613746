// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "imaging/drawing_area.h"
#include "imaging/scan_tracking.h"
#include "sensor/register_link.h"

#include <array>
#include <cstdint>

namespace korvix {

// One frame's levels, 0-63, row by row from the top-left cell.
using FrameLevels = std::array<std::uint8_t, 18 * 18>;

// What one frame's pixel reads looked like, for wiring diagnostics, and the
// levels it painted.
struct FrameReport {
    std::int16_t pixelReads = 0;    // reads of the pixel register, retries included
    std::int16_t invalidReads = 0;  // of those, reads whose valid bit was clear
    bool allZero = true;            // every pixel byte read was 0x00
    bool allOnes = true;            // every pixel byte read was 0xFF
    FrameLevels levels{};
    // The byte each pixel's last read returned (its level and valid bit),
    // in the same order as the levels.
    std::array<std::uint8_t, 18 * 18> bytes{};
    // Scan mode only: the motion counts read before each column.
    std::array<std::int8_t, 18> dy{};
    std::array<std::int8_t, 18> dx{};
    // Scan mode only: the frame was read while no sensor answered, so it
    // was not painted and the offset stayed where it was.
    bool leftOut = false;

    [[nodiscard]] std::uint8_t level(int column, int row) const { return levels[std::size_t(row * 18 + column)]; }

    // A line held low or floating high all frame long: no sensor is answering.
    [[nodiscard]] bool looksAbsent() const { return allZero || allOnes; }
};

// Reads the sensor's whole 18 x 18 image and paints it, one grey box per
// pixel, at the current offset. In normal view each box is painted as soon
// as its pixel is read. In scan mode the frame's boxes are painted once it
// has been read whole, each column at the offset its motion counts gave:
// a frame read while no sensor answers (every byte 0x00, or the floating
// line's 0xFF) is not painted and its counts do not move the offset, so a
// loose wire cannot streak the mosaic or send it off to one side.
class FrameCapture {
public:
    static constexpr int side = 18;
    static constexpr int triesPerPixel = 10;

    FrameCapture(RegisterLink& link, ScanTracking& tracking, DrawingArea& area)
        : link_(link), tracking_(tracking), area_(area)
    {
    }

    FrameReport drawframe();

private:
    std::int16_t readPixel(FrameReport& report);
    void paint(int column, int row, std::uint8_t level, double posx, std::int16_t posy);

    RegisterLink& link_;
    ScanTracking& tracking_;
    DrawingArea& area_;
};

}  // namespace korvix
