// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "simsensor/sensor_path.h"

namespace korvix::sim {

// The way a hand sweeps a scanner over a page: smoothly to and fro across
// it, while drifting slowly down it and back up, so that the sweeps lie side
// by side and a mosaic fills in. At most about 175 sensor pixels a second;
// the whole figure is 238 x 198 pixels, so wherever on it scan mode starts,
// the mosaic stays inside the window's drawing area; the view never leaves
// the page.
class GlidePath : public SensorPath {
public:
    // Centred on a page of that size; `speed` 2 runs the same figure twice
    // as fast.
    explicit GlidePath(int pageWidth = 768, int pageHeight = 768, double speed = 1);
    [[nodiscard]] ViewPosition at(std::int64_t nanoseconds) const override;

private:
    double centreX_;
    double centreY_;
    double speed_;
};

}  // namespace korvix::sim
