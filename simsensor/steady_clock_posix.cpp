// SPDX-License-Identifier: GPL-3.0-or-later
#include "simsensor/steady_clock.h"

#include <time.h>

namespace korvix::sim {

// The coarse monotonic clock is read without entering the kernel and costs a
// few nanoseconds; the chip reads it on every clock edge. Its resolution (a
// few milliseconds) is far finer than anything the simulation times.
std::int64_t SteadyClock::nanoseconds() const
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    return std::int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec;
}

}  // namespace korvix::sim
