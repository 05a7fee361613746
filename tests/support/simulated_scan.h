// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "acquisition/acquisition_session.h"
#include "imaging/discarding_area.h"
#include "simsensor/simulated_sensor.h"

#include <cstdint>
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

// A page made of `level(x, y)`, with a grain of a level either way where
// `grain` (paper is never quite even).
template <typename Level>
sim::Surface pageOf(Level level, bool grain = true, int size = 768)
{
    std::vector<std::uint8_t> levels(std::size_t(size) * std::size_t(size));
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            std::uint32_t h = std::uint32_t(x) * 0x9E3779B1u ^ std::uint32_t(y) * 0x85EBCA77u;
            h ^= h >> 15, h *= 0x2C1B3C6Du, h ^= h >> 12;
            levels[std::size_t(y) * std::size_t(size) + std::size_t(x)] =
                static_cast<std::uint8_t>(level(x, y) + (grain ? int(h % 3) - 1 : 0));
        }
    return sim::Surface{size, size, std::move(levels)};
}

// Flat bands 8 to 60 pixels wide, their edges all up and down the page.
inline int bandLevel(int x, int /*y*/)
{
    int band = 0;
    for (int edge = 0; edge <= x; ++band) edge += 8 + int((std::uint32_t(band) * 2654435761u >> 7) % 53);
    return 15 + int((std::uint32_t(band) * 40503u >> 3) % 36);
}

}  // namespace korvix::testing
