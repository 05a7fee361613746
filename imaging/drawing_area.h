// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>

namespace korvix {

// A 24-bit colour, 0xRRGGBB.
using Rgb24 = std::uint32_t;

inline constexpr Rgb24 grey(std::uint32_t g)
{
    return (g << 16) | (g << 8) | g;
}

// The surface frames are painted on. Its origin is the inner top-left corner,
// x grows rightward and y downward; its units are either user units (the
// inner area is W x H of them) or device pixels. What is painted stays until
// it is painted over or cleared.
class DrawingArea {
public:
    virtual ~DrawingArea() = default;

    virtual void useDevicePixels() = 0;
    // Each keeps the origin where it is and makes the inner area that many
    // units high (wide).
    virtual void setUserHeight(float units) = 0;
    virtual void setUserWidth(float units) = 0;
    // The inner size in current units.
    [[nodiscard]] virtual float width() const = 0;
    [[nodiscard]] virtual float height() const = 0;
    // Fills the box between two corners, outline and interior in `colour`.
    virtual void fillBox(float x1, float y1, float x2, float y2, Rgb24 colour) = 0;
    virtual void clear() = 0;
};

}  // namespace korvix
