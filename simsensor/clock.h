// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>

namespace korvix::sim {

// Where the simulated sensor takes its time from; tests hand it a clock they
// move by hand.
class Clock {
public:
    virtual ~Clock() = default;
    [[nodiscard]] virtual std::int64_t nanoseconds() const = 0;
};

// A clock that only moves when told to.
class ManualClock : public Clock {
public:
    [[nodiscard]] std::int64_t nanoseconds() const override { return now_; }
    void advance(std::int64_t ns) { now_ += ns; }

private:
    std::int64_t now_ = 0;
};

}  // namespace korvix::sim
