// SPDX-License-Identifier: GPL-3.0-or-later
#include "simsensor/steered_path.h"

namespace korvix::sim {

ViewPosition SteeredPath::at(std::int64_t nanoseconds) const
{
    if (!gliding_) return held_;
    const ViewPosition p = glide_.at(nanoseconds - since_);
    return {p.x + shift_.x, p.y + shift_.y};
}

void SteeredPath::moveTo(ViewPosition place, std::int64_t)
{
    gliding_ = false;
    held_ = place;
}

void SteeredPath::moveBy(double dx, double dy, std::int64_t nanoseconds)
{
    const ViewPosition now = at(nanoseconds);
    moveTo({now.x + dx, now.y + dy}, nanoseconds);
}

void SteeredPath::glide(std::int64_t nanoseconds)
{
    if (gliding_) return;
    // The figure at its own time 0, moved to start where the sensor stands.
    const ViewPosition start = glide_.at(0);
    shift_ = {held_.x - start.x, held_.y - start.y};
    since_ = nanoseconds;
    gliding_ = true;
}

}  // namespace korvix::sim
