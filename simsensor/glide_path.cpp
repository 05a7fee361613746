// SPDX-License-Identifier: GPL-3.0-or-later
#include "simsensor/glide_path.h"

#include "model/frame_geometry.h"


#include <cmath>
#include <numbers>

namespace korvix::sim {

GlidePath::GlidePath(int pageWidth, int pageHeight, double speed)
    : centreX_((pageWidth - frameSide) / 2.0), centreY_((pageHeight - frameSide) / 2.0), speed_(speed)
{
}

ViewPosition GlidePath::at(std::int64_t nanoseconds) const
{
    constexpr double reachX = 110, periodX = 4;   // seconds for one sweep there and back
    constexpr double reachY = 90, periodY = 60;   // sweeps 19 pixels apart, just touching
    const double t = double(nanoseconds) * 1e-9 * speed_;
    const double turn = 2 * std::numbers::pi;
    return {centreX_ + reachX * std::sin(turn * t / periodX), centreY_ + reachY * std::sin(turn * t / periodY)};
}

}  // namespace korvix::sim
