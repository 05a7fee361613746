// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "simsensor/clock.h"

namespace korvix::sim {

// The machine's monotonic clock.
class SteadyClock : public Clock {
public:
    [[nodiscard]] std::int64_t nanoseconds() const override;
};

}  // namespace korvix::sim
