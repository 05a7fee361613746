// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "stitching/restitcher.h"
#include "support/simulated_scan.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace korvix::testing {

// The largest distance of a placed frame from where it truly was, the
// first frame taken as the truth.
inline double worstError(const SimulatedScan& scan, const stitching::Placement& placement)
{
    double worst = 0;
    const sim::ViewPosition origin = scan.truth[placement.frames[0]];
    for (std::size_t k = 0; k < placement.frames.size(); ++k) {
        const sim::ViewPosition truth = scan.truth[placement.frames[k]];
        worst = std::max({worst, std::abs(placement.x[k] - (truth.x - origin.x)),
                          std::abs(placement.y[k] - (truth.y - origin.y))});
    }
    return worst;
}

// The share of placed frames within `limit` pixels of where they truly were.
inline double shareWithin(const SimulatedScan& scan, const stitching::Placement& placement, double limit)
{
    const sim::ViewPosition origin = scan.truth[placement.frames[0]];
    std::size_t within = 0;
    for (std::size_t k = 0; k < placement.frames.size(); ++k) {
        const sim::ViewPosition truth = scan.truth[placement.frames[k]];
        if (std::abs(placement.x[k] - (truth.x - origin.x)) <= limit &&
            std::abs(placement.y[k] - (truth.y - origin.y)) <= limit) {
            ++within;
        }
    }
    return double(within) / double(placement.frames.size());
}

}  // namespace korvix::testing
