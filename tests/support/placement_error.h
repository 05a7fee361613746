// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "stitching/counts_track.h"
#include "stitching/frame_matcher.h"
#include "stitching/placement_problem.h"
#include "stitching/restitcher.h"
#include "support/simulated_scan.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <utility>

namespace korvix::testing {

// The scan's frames where the counts alone put them, at the nominal scale,
// as `placed` has them otherwise: what re-stitching must never do worse than.
inline stitching::Placement placedByCounts(const SimulatedScan& scan, stitching::Placement placed)
{
    stitching::CountsTrack track;
    for (std::size_t f = 0; f < scan.frames.size(); ++f) track.append(scan.frames[f], f);
    const stitching::Fit counted = stitching::fromCounts(track, stitching::Priors{});
    placed.x = counted.x, placed.y = counted.y;
    return placed;
}

// Where a placement puts frame k's top-left pixel's centre, the pixel the
// scan's truth follows: the frame turned as placed, about its centre.
inline sim::ViewPosition placedCorner(const stitching::Placement& placement, std::size_t k)
{
    const double angle = k < placement.angle.size() ? placement.angle[k] : 0.0;
    const double c = std::cos(angle), s = std::sin(angle), centre = stitching::side / 2.0, u = 0.5 - centre;
    return {placement.x[k] + centre + c * u - s * u, placement.y[k] + centre + s * u + c * u};
}

// How far frame k's top-left pixel is placed from where it truly was, each
// way, the first frame's taken as the truth.
inline std::pair<double, double> placedOff(const SimulatedScan& scan, const stitching::Placement& placement, std::size_t k)
{
    const sim::ViewPosition origin = scan.truth[placement.frames[0]], truth = scan.truth[placement.frames[k]];
    const sim::ViewPosition first = placedCorner(placement, 0), placed = placedCorner(placement, k);
    return {std::abs(placed.x - first.x - (truth.x - origin.x)), std::abs(placed.y - first.y - (truth.y - origin.y))};
}

// The largest distance of a placed frame from where it truly was, the
// first frame taken as the truth.
inline double worstError(const SimulatedScan& scan, const stitching::Placement& placement)
{
    double worst = 0;
    for (std::size_t k = 0; k < placement.frames.size(); ++k) {
        const auto [x, y] = placedOff(scan, placement, k);
        worst = std::max({worst, x, y});
    }
    return worst;
}

// The share of placed frames within `limit` pixels of where they truly were.
inline double shareWithin(const SimulatedScan& scan, const stitching::Placement& placement, double limit)
{
    std::size_t within = 0;
    for (std::size_t k = 0; k < placement.frames.size(); ++k) {
        const auto [x, y] = placedOff(scan, placement, k);
        if (x <= limit && y <= limit) ++within;
    }
    return double(within) / double(placement.frames.size());
}

}  // namespace korvix::testing
