// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace korvix {

// A run of pixels on a canvas: [x, x + width) x [y, y + height).
struct PixelRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;

    [[nodiscard]] bool empty() const { return width <= 0 || height <= 0; }
    void unite(const PixelRect& other);
    friend bool operator==(const PixelRect&, const PixelRect&) = default;
};

// Sets every pixel of `box` to `pixel`, in 32-bit words laid out row after
// row, `stride` words apart. The box must lie inside the buffer.
void fillPixels(std::uint32_t* pixels, std::ptrdiff_t stride, const PixelRect& box, std::uint32_t pixel);

// Boxes side by side on the same rows, [x, x + width) each.
struct PixelRun {
    int x = 0;
    int width = 0;
    std::uint32_t pixel = 0;
};

// Fills rows [y, y + height) with `runs`, in that order, a whole row before
// the next: as memory runs, so a row of narrow boxes fills as fast as one
// wide box.
void fillRuns(std::uint32_t* pixels, std::ptrdiff_t stride, int y, int height, std::span<const PixelRun> runs);

}  // namespace korvix
