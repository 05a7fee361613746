// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>

namespace korvix::sim {

// Where on the surface the sensor's view has its top-left corner, in sensor
// pixels (y grows downward).
struct ViewPosition {
    double x = 0;
    double y = 0;
};

// How the sensor moves over the surface with time.
class SensorPath {
public:
    virtual ~SensorPath() = default;
    [[nodiscard]] virtual ViewPosition at(std::int64_t nanoseconds) const = 0;
};

}  // namespace korvix::sim
