// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "acquisition/acquisition_session.h"
#include "imaging/discarding_area.h"
#include "simsensor/simulated_sensor.h"

#include <utility>
#include <vector>

namespace korvix::testing {

// A scan-mode run of the simulated sensor gliding over its page, one frame
// every 50 ms on a clock moved by hand: what it recorded, and where each
// frame's picture truly was (the centre of its top-left pixel).
struct SimulatedScan {
    std::vector<RecordedFrame> frames;
    std::vector<sim::ViewPosition> truth;
};

// From frame `looseFrom` on, four frames are read on the empty port, as
// through a wire come loose. `glideSpeed` 0 holds the sensor still where
// the glide starts, over the middle of the page.
inline SimulatedScan simulatedScan(sim::SensorFlaws flaws, int frames, sim::Surface page = sim::Surface(),
                                   int looseFrom = -10, double glideSpeed = 1.0)
{
    sim::ManualClock clock;
    sim::SimulatedSensor sensor{clock, std::move(page), glideSpeed, flaws};
    DiscardingArea area;
    AcquisitionSession session{sensor.port(), area};
    session.wake(0);
    session.setscanmode(true);
    SimulatedScan scan;
    for (int f = 0; f < frames; ++f) {
        clock.advance(50'000'000);
        session.choosePort(f >= looseFrom && f < looseFrom + 4 ? "&h278" : "&h378");
        session.frame(50 * (f + 1));
        scan.truth.push_back(sensor.registers().truePixel(0, 0));
    }
    scan.frames = session.recording().frames();
    return scan;
}

}  // namespace korvix::testing
