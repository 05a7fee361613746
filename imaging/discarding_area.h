// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "imaging/drawing_area.h"
#include "imaging/window_area.h"

namespace korvix {

// A drawing area the size of the window's that keeps nothing: for a frame
// whose picture nobody looks at, such as the wiring check's.
class DiscardingArea : public DrawingArea {
public:
    void useDevicePixels() override { pixels_ = true; }
    void setUserHeight(float units) override { height_ = units, pixels_ = false; }
    void setUserWidth(float units) override { width_ = units, pixels_ = false; }
    [[nodiscard]] float width() const override { return pixels_ ? float(window_area::pixelWidth) : width_; }
    [[nodiscard]] float height() const override { return pixels_ ? float(window_area::pixelHeight) : height_; }
    void fillBox(float x1, float, float, float, Rgb24 colour) override { sink_ += x1 + float(colour & 1); }
    void clear() override {}

    [[nodiscard]] float sink() const { return sink_; }

private:
    bool pixels_ = false;
    float width_ = window_area::startWidth;
    float height_ = window_area::startHeight;
    float sink_ = 0;
};

}  // namespace korvix
