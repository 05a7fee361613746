// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "simsensor/glide_path.h"

namespace korvix::sim {

// The sensor as a hand moves it: gliding on its path over the page until
// someone takes hold of it, then where it was put, keeping still while
// nobody moves it; and gliding again on request, the path carrying on from
// wherever the sensor stands.
class SteeredPath : public SensorPath {
public:
    explicit SteeredPath(GlidePath glide) : glide_(glide) {}

    [[nodiscard]] ViewPosition at(std::int64_t nanoseconds) const override;

    [[nodiscard]] bool gliding() const { return gliding_; }
    // Takes hold of the sensor at `nanoseconds` (stopping the glide) and
    // moves it by (dx, dy) sensor pixels, or to (x, y).
    void moveBy(double dx, double dy, std::int64_t nanoseconds);
    void moveTo(ViewPosition place, std::int64_t nanoseconds);
    // Lets go: from `nanoseconds` on the glide's figure runs again from here.
    void glide(std::int64_t nanoseconds);

private:
    GlidePath glide_;
    bool gliding_ = true;
    ViewPosition shift_{};      // added to the glide's own position
    std::int64_t since_ = 0;    // the glide's time runs from here
    ViewPosition held_{};       // where the sensor is while held
};

}  // namespace korvix::sim
