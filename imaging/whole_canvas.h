// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "imaging/area_units.h"
#include "imaging/drawing_area.h"
#include "imaging/pixel_rect.h"
#include "model/frame_geometry.h"

#include <cstdint>
#include <vector>

namespace korvix {

// The drawing area as both front ends keep it: every pixel that any frame
// can paint, retained. Its top-left part is the visible area, and in the
// visible area's units nothing lands outside it. In pixel units a cell can
// land anywhere the scan offsets reach, up to 1000 + 18 pixels each way, so
// the canvas runs that far and a mosaic slid past the visible edge is kept.
//
// Pixels are 32-bit words 0xFFRRGGBB, row after row, `stride()` words apart;
// the buffer is allocated once and never moves.
class WholeCanvas : public DrawingArea {
public:
    static constexpr int reach = 1000 + frameSide;

    WholeCanvas(int visibleWidth, int visibleHeight, float userWidth, float userHeight, Rgb24 background);

    void useDevicePixels() override { units_.useDevicePixels(); }
    void setUserHeight(float units) override { units_.setUserHeight(units); }
    void setUserWidth(float units) override { units_.setUserWidth(units); }
    [[nodiscard]] float width() const override { return units_.width(); }
    [[nodiscard]] float height() const override { return units_.height(); }
    void fillBox(float x1, float y1, float x2, float y2, Rgb24 colour) override;
    // The pixels fillBox would fill for that box; empty if none.
    [[nodiscard]] PixelRect boxPixels(float x1, float y1, float x2, float y2) const;
    // In the area's own units (not pixels), as the starting units and the
    // 18 x 18 grid are.
    [[nodiscard]] bool inUserUnits() const { return !units_.devicePixels(); }
    // Clears all of it, the part out of sight too.
    void clear() override;

    // What is painted stays; only what is painted from now on has it.
    void setBackground(Rgb24 colour) { background_ = 0xFF000000u | colour; }

    [[nodiscard]] int visibleWidth() const { return units_.pixelWidth(); }
    [[nodiscard]] int visibleHeight() const { return units_.pixelHeight(); }
    [[nodiscard]] int canvasWidth() const { return width_; }
    [[nodiscard]] int canvasHeight() const { return height_; }
    [[nodiscard]] int stride() const { return width_; }
    [[nodiscard]] const std::uint32_t* pixels() const { return pixels_.data(); }
    [[nodiscard]] Rgb24 at(int x, int y) const { return pixels_[index(x, y)] & 0xFFFFFFu; }
    // Whether any box covered the pixel since the last clear: what a mosaic
    // file keeps apart from every level, whatever the background's colour.
    [[nodiscard]] bool isPainted(int x, int y) const
    {
        return ((covered_[std::size_t(y) * coverWords_ + std::size_t(x >> 6)] >> (x & 63)) & 1u) != 0;
    }

    // All that was painted since the last clear; empty if nothing was.
    [[nodiscard]] PixelRect painted() const { return painted_; }
    // What changed since the last call, cleared areas included.
    PixelRect takeChanged();

private:
    [[nodiscard]] std::size_t index(int x, int y) const { return std::size_t(y) * std::size_t(width_) + std::size_t(x); }

    AreaUnits units_;
    int width_;
    int height_;
    std::uint32_t background_;
    std::vector<std::uint32_t> pixels_;
    // A bit a pixel, a row of words a row: a box marks a run of bits with a
    // word or two a row, far less than its pixels cost.
    std::size_t coverWords_;
    std::vector<std::uint64_t> covered_;
    PixelRect painted_;
    PixelRect changed_;
};

}  // namespace korvix
