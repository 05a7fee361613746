// SPDX-License-Identifier: GPL-3.0-or-later
#include "imaging/whole_canvas.h"

#include <algorithm>

namespace korvix {

WholeCanvas::WholeCanvas(int visibleWidth, int visibleHeight, float userWidth, float userHeight, Rgb24 background)
    : units_(visibleWidth, visibleHeight, userWidth, userHeight, reach, reach),
      width_(std::max(visibleWidth, reach)),
      height_(std::max(visibleHeight, reach)),
      background_(0xFF000000u | background),
      pixels_(std::size_t(width_) * std::size_t(height_), background_),
      covered_(pixels_.size(), 0)
{
}

PixelRect WholeCanvas::boxPixels(float x1, float y1, float x2, float y2) const
{
    const PixelSpan xs = units_.columns(x1, x2);
    const PixelSpan ys = units_.rows(y1, y2);
    if (xs.empty() || ys.empty()) return {};
    return {xs.first, ys.first, xs.last - xs.first, ys.last - ys.first};
}

void WholeCanvas::fillBox(float x1, float y1, float x2, float y2, Rgb24 colour)
{
    const PixelRect box = boxPixels(x1, y1, x2, y2);
    if (box.empty()) return;
    fillPixels(pixels_.data(), width_, box, 0xFF000000u | colour);
    for (int y = box.y; y < box.y + box.height; ++y) {
        std::fill_n(covered_.begin() + std::ptrdiff_t(index(box.x, y)), box.width, std::uint8_t{1});
    }
    painted_.unite(box);
    changed_.unite(box);
}

void WholeCanvas::clear()
{
    std::fill(pixels_.begin(), pixels_.end(), background_);
    std::fill(covered_.begin(), covered_.end(), std::uint8_t{0});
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
