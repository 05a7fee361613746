// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "stitching/counts_track.h"
#include "stitching/frame_matcher.h"
#include "stitching/placement_problem.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace korvix::stitching {

// Frames no match ties along an axis (blank paper where a sweep turns, a
// page too plain to match) are placed there by their counts alone, each
// off by its own count's error. Over a fraction of a second a hand moves
// smoothly, so a short run of them is better put on the smooth path (a
// cubic in time) through the frames either side that the pictures place,
// their own counts weighed in. Where that path does not fit the placed
// frames, or strays from the run's counts further than they can be off
// (the hand jolted there), the run is left as the counts put it.
struct SmoothRuns {
    std::size_t longestRun = 12;   // untied frames in a row, at most
    std::size_t anchors = 4;       // placed frames taken on each side
    double placedError = 0.15;     // how far a placed frame may be off, in pixels
    double worstFit = 0.3;         // the path's rms miss of the placed frames, at most, in pixels
    double worstStray = 2;         // the path's rms miss of the run's counts, at most, in their errors
};

// How far a match of consecutive frames is from what their counts say, in
// pixels, along each way it tells (one or two values); none across a silence.
void countsMisses(const CountsTrack& counts, const Fit& fit, const Match& m, std::vector<double>& out);

// A frame's own count error, in pixels, from how far consecutive frames'
// matches lie from their counts (two frames' errors each): robust, from
// their median. 0 where fewer than 20 are given.
double countsErrorFrom(std::vector<double>& misses);

class RunSmoother {
public:
    explicit RunSmoother(SmoothRuns chosen = {}) : settings(chosen) {}
    // Moves the short runs of untied frames wholly from frame `from` on
    // onto the smooth path, in `fit`; `matches` from `firstMatch` on must
    // hold every match that ties a frame from `from` less the anchors on.
    void smooth(const CountsTrack& counts, const std::vector<Match>& matches, std::size_t firstMatch,
                       std::size_t from, double countsError, Fit& fit);

    SmoothRuns settings;

private:
    std::vector<std::uint8_t> tied_;  // bit 0: across, bit 1: down; from `from` less the anchors
    std::vector<double> t_, v_, w_;
};

// The batch re-stitcher's use: every run, the counts' error measured from
// all the consecutive matches.
void smoothUntiedRuns(const CountsTrack& counts, const std::vector<Match>& matches, Fit& fit,
                      const SmoothRuns& settings = {});

}  // namespace korvix::stitching
