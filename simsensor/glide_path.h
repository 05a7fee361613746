#pragma once

#include "simsensor/sensor_path.h"

namespace korvix::sim {

// A slow, smooth figure over the middle of the surface, the way a hand
// would sweep a scanner to and fro: at most about 120 sensor pixels a
// second, and the whole view always on the page.
class GlidePath : public SensorPath {
public:
    [[nodiscard]] ViewPosition at(std::int64_t nanoseconds) const override;
};

}  // namespace korvix::sim
