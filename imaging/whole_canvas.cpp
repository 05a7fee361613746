#include "imaging/whole_canvas.h"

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

WholeCanvas::WholeCanvas(int visibleWidth, int visibleHeight, float userWidth, float userHeight, Rgb24 background)
    : units_(visibleWidth, visibleHeight, userWidth, userHeight, reach, reach),
      width_(std::max(visibleWidth, reach)),
      height_(std::max(visibleHeight, reach)),
      background_(0xFF000000u | background),
      pixels_(std::size_t(width_) * std::size_t(height_), background_)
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
    const PixelSpan xs = units_.columns(x1, x2);
    const PixelSpan ys = units_.rows(y1, y2);
    if (xs.empty() || ys.empty()) return;
    // In the 18 x 18 grid a frame fills the whole area, 27 x 22 pixels a
    // cell: this loop is built to run in vector stores (see CMakeLists.txt).
    const std::uint32_t pixel = 0xFF000000u | colour;
    const int count = xs.last - xs.first;
    for (int y = ys.first; y < ys.last; ++y) {
        std::uint32_t* line = pixels_.data() + index(xs.first, y);
        for (int x = 0; x < count; ++x) line[x] = pixel;
    }
    const PixelRect box{xs.first, ys.first, xs.last - xs.first, ys.last - ys.first};
    painted_.unite(box);
    changed_.unite(box);
}

void WholeCanvas::clear()
{
    std::fill(pixels_.begin(), pixels_.end(), background_);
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
