// SPDX-License-Identifier: GPL-3.0-or-later
#include "simsensor/steady_clock.h"

#include <chrono>

namespace korvix::sim {

// The performance counter: a user-mode read, far finer than anything the
// simulation times.
std::int64_t SteadyClock::nanoseconds() const
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace korvix::sim
