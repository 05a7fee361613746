// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "imaging/area_units.h"
#include "imaging/drawing_area.h"
#include "imaging/window_area.h"

#include <cstdint>
#include <vector>

namespace korvix::testing {

// A drawing area that rasterises into memory with the program's own pixel
// rule, and remembers every box it was asked to fill.
class PixelCanvas : public DrawingArea {
public:
    // The corners are kept as the caller gave them, in the units in force at that moment and not
    // in pixels. Equality compares the floats exactly.
    struct Box {
        float x1, y1, x2, y2;
        Rgb24 colour;
        friend bool operator==(const Box&, const Box&) = default;
    };
    // Differs from `unpainted`, so a test can tell a cleared pixel from one nothing has touched
    // since construction.
    static constexpr Rgb24 background = 0x123456;
    static constexpr Rgb24 unpainted = 0xFFFFFFFF;  // not a 24-bit colour

    // The main window's drawing area, in its starting units, unless told otherwise.
    PixelCanvas(int pixelWidth = window_area::pixelWidth, int pixelHeight = window_area::pixelHeight,
                float userWidth = window_area::startWidth, float userHeight = window_area::startHeight)
        : units_(pixelWidth, pixelHeight, userWidth, userHeight),
          pixels_(std::size_t(pixelWidth) * std::size_t(pixelHeight), unpainted)
    {
    }

    // The unit changes affect later fills only: pixels already painted and boxes already recorded
    // stay as they are.
    void useDevicePixels() override { units_.useDevicePixels(); }
    void setUserHeight(float units) override { units_.setUserHeight(units); }
    void setUserWidth(float units) override { units_.setUserWidth(units); }
    [[nodiscard]] float width() const override { return units_.width(); }
    [[nodiscard]] float height() const override { return units_.height(); }

    void fillBox(float x1, float y1, float x2, float y2, Rgb24 colour) override
    {
        // Recorded before the conversion to pixels, so a box too thin to cover a pixel is still
        // listed.
        if (recording) boxes.push_back({x1, y1, x2, y2, colour});
        // `last` is exclusive, so a span with `first` equal to `last` paints nothing.
        const PixelSpan xs = units_.columns(x1, x2);
        const PixelSpan ys = units_.rows(y1, y2);
        for (int y = ys.first; y < ys.last; ++y)
            for (int x = xs.first; x < xs.last; ++x) pixels_[index(x, y)] = colour;
    }

    // Leaves `boxes` alone; a test that wants only later fills must empty it itself.
    void clear() override
    {
        ++clears;
        std::fill(pixels_.begin(), pixels_.end(), background);
    }

    [[nodiscard]] Rgb24 at(int x, int y) const { return pixels_[index(x, y)]; }
    [[nodiscard]] const AreaUnits& units() const { return units_; }

    bool recording = true;
    std::vector<Box> boxes;
    int clears = 0;

private:
    // Row by row from the top: 493 pixels wide, (2, 1) is 1 * 493 + 2 = 495. There is no bounds
    // check.
    [[nodiscard]] std::size_t index(int x, int y) const
    {
        return std::size_t(y) * std::size_t(units_.pixelWidth()) + std::size_t(x);
    }

    AreaUnits units_;
    std::vector<Rgb24> pixels_;
};

}  // namespace korvix::testing
