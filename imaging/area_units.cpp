// SPDX-License-Identifier: GPL-3.0-or-later
#include "imaging/area_units.h"

#include <algorithm>
#include <cmath>

namespace korvix {

namespace {

PixelSpan cover(float a, float b, double pixelsPerUnit, int limit)
{
    if (b < a) std::swap(a, b);
    const double first = std::ceil(a * pixelsPerUnit - 0.5);
    const double last = std::ceil(b * pixelsPerUnit - 0.5);
    // Clip in double first: coordinates far off the area must not overflow int.
    return {static_cast<int>(std::clamp(first, 0.0, double(limit))),
            static_cast<int>(std::clamp(last, 0.0, double(limit)))};
}

}  // namespace

AreaUnits::AreaUnits(int pixelWidth, int pixelHeight, float userWidth, float userHeight, int reachWidth,
                     int reachHeight)
    : pixelWidth_(pixelWidth),
      pixelHeight_(pixelHeight),
      reachWidth_(std::max(pixelWidth, reachWidth)),
      reachHeight_(std::max(pixelHeight, reachHeight)),
      userWidth_(userWidth),
      userHeight_(userHeight)
{
}

void AreaUnits::useDevicePixels()
{
    devicePixels_ = true;
}

// Leaving pixel units keeps the other axis as it stands: its extent in pixels
// becomes its extent in user units until that axis is set too.
void AreaUnits::leaveDevicePixels()
{
    if (!devicePixels_) return;
    devicePixels_ = false;
    userWidth_ = static_cast<float>(pixelWidth_);
    userHeight_ = static_cast<float>(pixelHeight_);
}

void AreaUnits::setUserWidth(float units)
{
    leaveDevicePixels();
    userWidth_ = units;
}

void AreaUnits::setUserHeight(float units)
{
    leaveDevicePixels();
    userHeight_ = units;
}

float AreaUnits::width() const
{
    return devicePixels_ ? static_cast<float>(pixelWidth_) : userWidth_;
}

float AreaUnits::height() const
{
    return devicePixels_ ? static_cast<float>(pixelHeight_) : userHeight_;
}

PixelSpan AreaUnits::columns(float x1, float x2) const
{
    return cover(x1, x2, double(pixelWidth_) / width(), devicePixels_ ? reachWidth_ : pixelWidth_);
}

PixelSpan AreaUnits::rows(float y1, float y2) const
{
    return cover(y1, y2, double(pixelHeight_) / height(), devicePixels_ ? reachHeight_ : pixelHeight_);
}

}  // namespace korvix
