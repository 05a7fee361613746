// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "probe/probe_run.h"
#include "simsensor/clock.h"

namespace korvix::testing {

// The probe's 50 ms beat on a clock that only moves when it ticks, so a run
// takes no time and its frames are always the same.
class ManualTicker : public probe::Ticker {
public:
    explicit ManualTicker(sim::ManualClock& clock) : clock_(clock) {}
    void waitForTick() override { clock_.advance(50'000'000); }
    [[nodiscard]] std::int64_t nowMs() const override { return clock_.nanoseconds() / 1'000'000; }

private:
    sim::ManualClock& clock_;
};

}  // namespace korvix::testing
