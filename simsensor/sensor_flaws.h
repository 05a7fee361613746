// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>

namespace korvix::sim {

// The ways a real sensor of this kind falls short of the ideal one the
// simulation is by default, each off unless asked for. With all of them
// off the simulated sensor is exactly the ideal one.
struct SensorFlaws {
    // The view sits where the sensor really is, between page pixels, and
    // each pixel is the page sampled there (bilinear), not a whole-pixel crop.
    bool subpixel = false;
    // Each pixel read is off by up to this many levels either way, evenly.
    int noiseLevels = 0;
    // The counts are this share too many (0.03: 3 % off scale).
    double countScaleError = 0;
    // Each count read is off by up to this many counts either way, and the
    // next read sets it right: the counts jitter, but do not wander off.
    int countJitter = 0;
    // The sensor turns against the page by this many degrees a minute, about
    // its view's centre; its counts and its picture turn with it.
    double turnDegreesPerMinute = 0;
    // Where the noise and the jitter come from: a run repeats exactly.
    std::uint64_t seed = 1;

    // The values a real sensor of this kind shows (the README says why).
    static constexpr bool realSubpixel = true;
    static constexpr int realNoiseLevels = 2;
    static constexpr double realCountScaleError = 0.03;
    static constexpr int realCountJitter = 1;
    static constexpr double realTurnDegreesPerMinute = 3;

    // Every flaw, as a real sensor of this kind shows it.
    [[nodiscard]] static SensorFlaws real(std::uint64_t seed = 1)
    {
        SensorFlaws flaws;
        flaws.subpixel = realSubpixel, flaws.noiseLevels = realNoiseLevels;
        flaws.countScaleError = realCountScaleError, flaws.countJitter = realCountJitter;
        flaws.turnDegreesPerMinute = realTurnDegreesPerMinute;
        flaws.seed = seed;
        return flaws;
    }

    [[nodiscard]] bool any() const
    {
        return subpixel || noiseLevels != 0 || countScaleError != 0 || countJitter != 0 || turnDegreesPerMinute != 0;
    }
};

}  // namespace korvix::sim
