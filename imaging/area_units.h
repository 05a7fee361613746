// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace korvix {

// A run of whole pixels [first, last) along one axis.
struct PixelSpan {
    int first = 0;
    int last = 0;
    [[nodiscard]] bool empty() const { return last <= first; }
};

// The coordinate system of a drawing area whose inner part is a fixed number
// of device pixels: user units or pixels, and which pixels a box covers.
//
// A box covers the pixels whose centres lie inside it, its near edge
// included and its far edge not. Boxes that share an edge therefore tile
// with no gap and no overlap at any scale: an 18 x 18 grid fills the area
// exactly, and a one-unit box in pixel units is one pixel.
//
// Boxes are clipped to the area; in pixel units they may reach further, to
// `reachWidth` x `reachHeight` pixels, where a canvas keeps what is painted
// beyond the visible part.
class AreaUnits {
public:
    AreaUnits(int pixelWidth, int pixelHeight, float userWidth, float userHeight, int reachWidth = 0,
              int reachHeight = 0);

    void useDevicePixels();
    void setUserWidth(float units);
    void setUserHeight(float units);

    [[nodiscard]] float width() const;
    [[nodiscard]] float height() const;
    [[nodiscard]] bool devicePixels() const { return devicePixels_; }
    [[nodiscard]] int pixelWidth() const { return pixelWidth_; }
    [[nodiscard]] int pixelHeight() const { return pixelHeight_; }

    // The pixels a box between x1 and x2 (y1 and y2) covers, clipped to the
    // area, or in pixel units to the reach.
    [[nodiscard]] PixelSpan columns(float x1, float x2) const;
    [[nodiscard]] PixelSpan rows(float y1, float y2) const;

private:
    void leaveDevicePixels();

    int pixelWidth_;
    int pixelHeight_;
    int reachWidth_;
    int reachHeight_;
    bool devicePixels_ = false;
    float userWidth_;
    float userHeight_;
};

}  // namespace korvix
