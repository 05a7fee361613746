// SPDX-License-Identifier: GPL-3.0-or-later
#include "imaging/whole_canvas.h"

#include <algorithm>

namespace korvix {

// Keeps a retained pixel buffer and, beside it, one bit per pixel that records whether a box has
// covered it. fillBox turns its box from units into pixels through boxPixels, writes the colour,
// sets the coverage bits and grows two rectangles. takeChanged hands out one of them and resets
// it, while the other lasts until clear. Members initialise in declaration order, so the sizes and
// background_ must stay declared before the vectors built from them.
WholeCanvas::WholeCanvas(int visibleWidth, int visibleHeight, float userWidth, float userHeight, Rgb24 background)
    : units_(visibleWidth, visibleHeight, userWidth, userHeight, reach, reach),
      width_(std::max(visibleWidth, reach)),
      height_(std::max(visibleHeight, reach)),
      background_(0xFF000000u | background),
      pixels_(std::size_t(width_) * std::size_t(height_), background_),
      coverWords_((std::size_t(width_) + 63) / 64),
      covered_(coverWords_ * std::size_t(height_), 0)
{
}

PixelRect WholeCanvas::boxPixels(float x1, float y1, float x2, float y2) const
{
    const PixelSpan xs = units_.columns(x1, x2);
    const PixelSpan ys = units_.rows(y1, y2);
    if (xs.empty() || ys.empty()) return {};
    // The spans are half-open, so the difference is the size with no + 1.
    return {xs.first, ys.first, xs.last - xs.first, ys.last - ys.first};
}

void WholeCanvas::fillBox(float x1, float y1, float x2, float y2, Rgb24 colour)
{
    const PixelRect box = boxPixels(x1, y1, x2, y2);
    if (box.empty()) return;
    fillPixels(pixels_.data(), width_, box, 0xFF000000u | colour);
    const int first = box.x;
    const int last = box.x + box.width - 1;
    const std::size_t w0 = std::size_t(first >> 6), w1 = std::size_t(last >> 6);
    // Columns 60 to 130 set bits 60-63 of word 0, all of word 1 and bits 0-2 of word 2. Both
    // shifts stay within 0-63, since shifting by 64 would be undefined.
    const std::uint64_t head = ~std::uint64_t{0} << (first & 63);
    const std::uint64_t tail = ~std::uint64_t{0} >> (63 - (last & 63));
    for (int y = box.y; y < box.y + box.height; ++y) {
        std::uint64_t* row = covered_.data() + std::size_t(y) * coverWords_;
        if (w0 == w1) {
            row[w0] |= head & tail;
            continue;
        }
        row[w0] |= head;
        for (std::size_t w = w0 + 1; w < w1; ++w) row[w] = ~std::uint64_t{0};
        row[w1] |= tail;
    }
    painted_.unite(box);
    changed_.unite(box);
}

void WholeCanvas::clear()
{
    std::fill(pixels_.begin(), pixels_.end(), background_);
    std::fill(covered_.begin(), covered_.end(), std::uint64_t{0});
    painted_ = {};
    changed_ = {0, 0, width_, height_};
}

PixelRect WholeCanvas::takeChanged()
{
    const PixelRect changed = changed_;
    changed_ = {};
    return changed;
}

}  // namespace korvix
