// SPDX-License-Identifier: GPL-3.0-or-later
#include "imaging/pixel_rect.h"

#include <algorithm>

namespace korvix {

void PixelRect::unite(const PixelRect& other)
{
    if (other.empty()) return;
    if (empty()) {
        *this = other;
        return;
    }
    const int right = std::max(x + width, other.x + other.width);
    const int bottom = std::max(y + height, other.y + other.height);
    x = std::min(x, other.x);
    y = std::min(y, other.y);
    width = right - x;
    height = bottom - y;
}

namespace {

// A frame's boxes are 27 pixels wide in the 18 x 18 grid: this loop is built
// to run in vector stores (see CMakeLists.txt).
void fillLine(std::uint32_t* line, int count, std::uint32_t pixel)
{
    for (int x = 0; x < count; ++x) line[x] = pixel;
}

}  // namespace

void fillPixels(std::uint32_t* pixels, std::ptrdiff_t stride, const PixelRect& box, std::uint32_t pixel)
{
    std::uint32_t* line = pixels + std::ptrdiff_t(box.y) * stride + box.x;
    for (int y = 0; y < box.height; ++y, line += stride) fillLine(line, box.width, pixel);
}

void fillRuns(std::uint32_t* pixels, std::ptrdiff_t stride, int y, int height, std::span<const PixelRun> runs)
{
    std::uint32_t* line = pixels + std::ptrdiff_t(y) * stride;
    for (int row = 0; row < height; ++row, line += stride) {
        for (const PixelRun& run : runs) fillLine(line + run.x, run.width, run.pixel);
    }
}

}  // namespace korvix
